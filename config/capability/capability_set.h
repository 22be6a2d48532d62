#pragma once
// The compiled capability set: which facility and core commands a page may
// call, from which window or webview and from which origin, and the scope
// values facilities apply to the calls they accept. Also the command check
// that the host's page-call handler applies to every call.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "config/capability/glob.h"
#include "config/capability/manifest.h"
#include "config/capability/scope_value.h"

namespace config {

// Where a call comes from: a page on the application's own origin (Local) or
// a page at another URL (Remote, carrying that URL).
struct Origin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // the calling page's URL for Remote
};

// Which origin an allowed command admits: Local admits local calls; Remote
// admits remote calls whose page URL matches its pattern. No other pairing.
class OriginRule {
 public:
  static OriginRule local() { return OriginRule(); }
  static OriginRule remote(GlobPattern url) { return OriginRule(std::move(url)); }

  bool is_local() const { return !url_.has_value(); }
  const std::optional<GlobPattern>& url_pattern() const { return url_; }
  bool matches(const Origin& origin) const;

  friend bool operator==(const OriginRule&, const OriginRule&) = default;

 private:
  OriginRule() = default;
  explicit OriginRule(GlobPattern url) : url_(std::move(url)) {}
  std::optional<GlobPattern> url_;
};

// One grant of one command key.
struct AllowedCommandEntry {
  std::optional<std::uint64_t> scope_id;  // key into command_scopes
  std::vector<GlobPattern> windows;       // over window labels
  std::vector<GlobPattern> webviews;      // over webview labels
  OriginRule origin = OriginRule::local();

  // The origin matches, and a webview pattern matches the webview label or a
  // window pattern the window label.
  bool admits(std::string_view window, std::string_view webview, const Origin& call_origin) const;

  friend bool operator==(const AllowedCommandEntry&, const AllowedCommandEntry&) = default;
};

using CommandMap = std::map<std::string, std::vector<AllowedCommandEntry>, std::less<>>;
using CommandScopeMap = std::map<std::uint64_t, ScopeGrant>;
using GlobalScopeMap = std::map<std::string, ScopeGrant, std::less<>>;

// How a command text splits: "plugin:<facility>|<name>[|...]" is a facility
// command; anything else is one of the program's own (name = the whole text).
struct CommandParts {
  bool is_facility = false;
  std::string facility;
  std::string name;
};
CommandParts split_command(std::string_view cmd);

// The key under which the program's own commands would find a global scope.
inline constexpr std::string_view kAppAclKey = "__app-acl__";

// Facility values converted from scope values, kept per converted type so
// that each facility converts its scope once. Safe to use from any thread.
class ConvertedScopeCache {
 public:
  // The value stored for (T, key), made by convert() on first use. convert
  // runs without the cache's lock held; when two threads race, the first
  // stored value wins and both get it.
  template <class T, class Convert>
  std::shared_ptr<const T> get_or_make(std::string_view key, Convert&& convert) const {
    const Slot slot{std::type_index(typeid(T)), std::string(key)};
    {
      std::lock_guard lock(mutex_);
      if (auto it = values_.find(slot); it != values_.end()) return std::static_pointer_cast<const T>(it->second);
    }
    std::shared_ptr<const void> made = std::make_shared<const T>(convert());
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.emplace(slot, std::move(made));
    return std::static_pointer_cast<const T>(it->second);
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return values_.empty();
  }

 private:
  using Slot = std::pair<std::type_index, std::string>;
  mutable std::mutex mutex_;
  mutable std::map<Slot, std::shared_ptr<const void>> values_;
};

class CapabilitySet {
 public:
  // An empty set that admits nothing.
  CapabilitySet();
  CapabilitySet(ManifestMap permission_manifests, CommandMap allowed_commands, CommandMap denied_commands,
                CommandScopeMap command_scopes, GlobalScopeMap global_scopes, bool has_app_permissions);
  CapabilitySet(CapabilitySet&&) noexcept;
  CapabilitySet& operator=(CapabilitySet&&) noexcept;
  ~CapabilitySet();

  // The entries of key that admit a call from this window, webview and
  // origin, in list order; none when no entry does or when a denied entry
  // for the key matches the call. The caller holds the set's lock.
  std::optional<std::vector<AllowedCommandEntry>> resolve_access(std::string_view key, std::string_view window,
                                                                 std::string_view webview,
                                                                 const Origin& origin) const;
  // Whether the program's own commands are checked like facility commands.
  bool has_app_permissions() const { return has_app_permissions_; }

  // The scope a facility applies to all its commands; both lists empty for
  // kAppAclKey or a facility without an entry.
  const ScopeGrant& global_scope(std::string_view facility) const;
  // The scope under an entry's scope id, if the set has it.
  const ScopeGrant* command_scope(std::uint64_t scope_id) const;

  // A facility's global scope converted to its own type T, converted once by
  // convert(const ScopeGrant&) and kept for later calls.
  template <class T, class Convert>
  std::shared_ptr<const T> cached_global_scope(std::string_view facility, Convert&& convert) const {
    return global_scope_cache_->get_or_make<T>(facility, [&] { return convert(global_scope(facility)); });
  }
  // The same for a command scope; nullptr when the set has no such scope.
  template <class T, class Convert>
  std::shared_ptr<const T> cached_command_scope(std::uint64_t scope_id, Convert&& convert) const {
    const auto it = command_scope_cache_.find(scope_id);
    if (it == command_scope_cache_.end()) return nullptr;
    return it->second->get_or_make<T>({}, [&] { return convert(*command_scope(scope_id)); });
  }

  const ManifestMap& permission_manifests() const { return permission_manifests_; }
  const CommandMap& allowed_commands() const { return allowed_commands_; }
  const CommandMap& denied_commands() const { return denied_commands_; }
  const CommandScopeMap& command_scopes() const { return command_scopes_; }
  const GlobalScopeMap& global_scopes() const { return global_scopes_; }
  const ConvertedScopeCache& global_scope_cache() const { return *global_scope_cache_; }

 private:
  ManifestMap permission_manifests_;
  CommandMap allowed_commands_;
  CommandMap denied_commands_;
  CommandScopeMap command_scopes_;
  GlobalScopeMap global_scopes_;
  // The caches sit behind pointers so that the set stays movable.
  std::map<std::uint64_t, std::unique_ptr<ConvertedScopeCache>> command_scope_cache_;
  std::unique_ptr<ConvertedScopeCache> global_scope_cache_;
  bool has_app_permissions_ = false;
};

// The command check of one page call (after the host has checked the bridge
// key and determined the origin): a refusal text, or admission with the
// admitting entries (none for an own command) and the split parts. A facility
// command, or any command when has_app_permissions is set, is refused unless
// some entry admits it. The caller holds the set's lock.
struct AclAdmission {
  CommandParts parts;
  std::optional<std::vector<AllowedCommandEntry>> entries;
};
using AclDecision = std::expected<AclAdmission, std::string>;
AclDecision check_acl(const CapabilitySet& set, std::string_view cmd, std::string_view window,
                      std::string_view webview, const Origin& origin);

// The refusal texts, shared by every layer that refuses a call.
std::string not_allowed_by_acl_text(std::string_view cmd);    // "Command <cmd> not allowed by ACL"
std::string plugin_not_found_text(std::string_view facility);  // "plugin <F> not found"
std::string command_not_found_text(std::string_view name);     // "Command <C> not found"

// The program's compiled capability set: the 13 manifests and the resolved
// grant (104 allowed keys for window "main" from the local origin, the "fs"
// and "opener" global scopes).
CapabilitySet build_capability_set();

}  // namespace config
