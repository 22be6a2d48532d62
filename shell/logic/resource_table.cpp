/*
 * Keeps the page's objects in a map from ids to shared pointers, guarded by one mutex for add,
 * get, close and id_of. Ids count up from 1 and are never reused.
 */
#include "shell/logic/resource_table.h"


namespace shell::core {

ResourceTable::~ResourceTable() {
  // The destructor takes no lock and calls on_close for every resource still held.
  for (auto& [rid, resource] : resources_) resource->on_close();
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  ResourceId rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::get(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  if (it == resources_.end())
    return std::unexpected("resource id " + std::to_string(rid) + " not found: it was closed or never created");
  return it->second;
}

std::expected<void, std::string> ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> closed;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end())
      return std::unexpected("resource id " + std::to_string(rid) + " not found: it was closed or never created");
    // The pointer is moved out before the erase so that the resource outlives its entry until
    // on_close has run.
    closed = std::move(it->second);
    resources_.erase(it);
  }
  // Outside the lock: closing a tray icon or a menu may touch other resources.
  closed->on_close();
  return {};
}

std::optional<ResourceId> ResourceTable::id_of(const Resource* resource) const {
  std::lock_guard lock(mutex_);
  // A linear scan comparing raw pointers; it costs one step per held resource.
  for (const auto& [rid, held] : resources_)
    if (held.get() == resource) return rid;
  return std::nullopt;
}

std::string ResourceTable::article(std::string_view kind) {
  // Only a lowercase leading vowel counts: "image" gives "an image" and "menu" gives "a menu".
  bool vowel = !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

}  // namespace shell::core
