#pragma once
// The one table in which the core's objects that the page holds by id live:
// images, menus and their items, tray icons. Plain C++: no GTK types.
//
// The page gets a resource id (rid) when it creates an object and hands it
// back to use the object; `close` takes the object out of the table. An id
// is never given out twice, so a closed id stays unknown for good.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace shell::core {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // What the resource is, as the page's errors name it ("image", "menu").
  virtual std::string_view kind() const = 0;
  // Called when the resource leaves the table (closed, or the table ends).
  virtual void on_close() {}
};

class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable();

  ResourceId add(std::shared_ptr<Resource> resource);

  std::expected<std::shared_ptr<Resource>, std::string> get(ResourceId rid) const;

  // The resource as T; an error when the id is unknown or names another kind.
  template <typename T>
  std::expected<std::shared_ptr<T>, std::string> get_as(ResourceId rid, std::string_view wanted) const {
    auto found = get(rid);
    if (!found) return std::unexpected(found.error());
    if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
    return std::unexpected("resource " + std::to_string(rid) + " is " + article((*found)->kind()) + ", not " +
                           article(wanted));
  }

  // Takes the resource out of the table and lets it release what it holds.
  std::expected<void, std::string> close(ResourceId rid);

  // The id under which resource is held, if it is.
  std::optional<ResourceId> id_of(const Resource* resource) const;

 private:
  static std::string article(std::string_view kind);

  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
  ResourceId next_ = 1;
};

}  // namespace shell::core
