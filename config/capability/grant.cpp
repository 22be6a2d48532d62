/*
 * Resolves a capability grant against the permission manifests into allowed and denied command
 * maps, command scopes and global scopes. resolve_grant builds a one-shot Resolver, and run walks
 * the grant's identifiers in order. resolve splits each identifier into a manifest key and a name,
 * then either applies a permission or expands a set, recursing into the set's members with that
 * set's manifest as the default. reached_ and open_sets_ are shared across the whole walk: the
 * first makes each permission and each finished set count once, the second detects cycles. The
 * first error ends the walk and is returned.
 */
#include "config/capability/grant.h"

#include <algorithm>
#include <set>

namespace config {
namespace {

constexpr std::string_view kCorePrefix = "core:";

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

class Resolver {
 public:
  Resolver(const ManifestMap& manifests, const CapabilityGrant& grant) : manifests_(manifests), grant_(grant) {}

  std::expected<ResolvedGrant, std::string> run() {
    for (const std::string& identifier : grant_.permissions)
      if (auto done = resolve(identifier, {}); !done) return std::unexpected(done.error());
    // out_ is moved out, so a Resolver gives a meaningful result only once.
    return std::move(out_);
  }

 private:
  using Step = std::expected<void, std::string>;

  // Resolves one identifier; `within` is the manifest of the set that names
  // it, empty at the top of the grant.
  Step resolve(std::string_view identifier, std::string_view within) {
    // The split is at the last colon. For example, "core:app:default" gives key "core:app" and
    // name "default", and its commands later become "plugin:app|…".
    const auto colon = identifier.rfind(':');
    std::string_view key = within;
    std::string_view name = identifier;
    if (colon != std::string_view::npos) {
      key = identifier.substr(0, colon);
      name = identifier.substr(colon + 1);
    } else if (within.empty()) {
      return std::unexpected("permission " + in_quotes(identifier) + " names no manifest");
    }
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end())
      return std::unexpected("manifest " + in_quotes(key) + " of permission " + in_quotes(identifier) + " not found");
    // reached_ and the cycle check use the qualified form. A permission named bare inside a set
    // and fully qualified in the grant therefore counts once.
    const std::string qualified = std::string(key) + ":" + std::string(name);

    // "default" is checked before the permission table, so a permission literally named "default"
    // can never be reached.
    if (name == "default") {
      if (!manifest->second.default_set)
        return std::unexpected("manifest " + in_quotes(key) + " has no default set");
      return expand(key, qualified, *manifest->second.default_set);
    }
    // Permissions are searched before sets, so a name present in both resolves to the permission.
    if (const auto permission = manifest->second.permissions.find(name);
        permission != manifest->second.permissions.end()) {
      apply(key, qualified, permission->second);
      return {};
    }
    if (const auto set = manifest->second.permission_sets.find(name); set != manifest->second.permission_sets.end())
      return expand(key, qualified, set->second);
    return std::unexpected("permission or set " + in_quotes(name) + " not found in manifest " + in_quotes(key));
  }

  Step expand(std::string_view key, const std::string& qualified, const PermissionSetDef& set) {
    // A set that is still open means it contains itself. The chain is printed from that set's
    // first opening, for example "fs:a > fs:b > fs:a".
    if (const auto open = std::find(open_sets_.begin(), open_sets_.end(), qualified); open != open_sets_.end()) {
      std::string chain;
      for (auto it = open; it != open_sets_.end(); ++it) chain += *it + " > ";
      return std::unexpected("permission set " + in_quotes(qualified) + " contains itself (" + chain + qualified +
                             ")");
    }
    // The set is marked reached only after all its members succeed. A set reached again while it
    // is still expanding is therefore caught above as a cycle, not skipped here.
    if (reached_.contains(qualified)) return {};
    open_sets_.push_back(qualified);
    for (const std::string& member : set.members)
      if (auto done = resolve(member, key); !done) return done;
    open_sets_.pop_back();
    reached_.insert(qualified);
    return {};
  }

  void apply(std::string_view key, const std::string& qualified, const PermissionDef& permission) {
    // insert returns false when the permission was already applied, which makes repeated reaches
    // do nothing.
    if (!reached_.insert(qualified).second) return;
    const std::string facility(facility_of_manifest(key));
    const auto& commands = permission.commands;
    // no_values outlives both references taken to it below, so an absent scope list reads as
    // empty.
    const std::vector<ScopeValue> no_values;
    const auto& scope_allow = permission.scope.allow ? *permission.scope.allow : no_values;
    const auto& scope_deny = permission.scope.deny ? *permission.scope.deny : no_values;

    // A permission without commands feeds the facility's global scope. operator[] creates that
    // entry even when both lists are empty.
    if (commands.allow.empty() && commands.deny.empty()) {
      ScopeGrant& scope = out_.global_scopes[facility];
      scope.allow.insert(scope.allow.end(), scope_allow.begin(), scope_allow.end());
      scope.deny.insert(scope.deny.end(), scope_deny.begin(), scope_deny.end());
      return;
    }
    AllowedCommandEntry entry{.scope_id = std::nullopt,
                              .windows = grant_.windows,
                              .webviews = grant_.webviews,
                              .origin = grant_.origin};
    if (!scope_allow.empty() || !scope_deny.empty()) {
      // Scope ids start at 1 and rise in the order permissions are applied. All commands of one
      // permission share its id.
      entry.scope_id = next_scope_id_++;
      out_.command_scopes.emplace(*entry.scope_id, ScopeGrant{scope_allow, scope_deny});
    }
    for (const std::string& command : commands.allow) add(out_.allowed_commands, facility, command, entry);
    for (const std::string& command : commands.deny) add(out_.denied_commands, facility, command, entry);
  }

  static void add(CommandMap& map, std::string_view facility, std::string_view command,
                  const AllowedCommandEntry& entry) {
    // For example, facility "fs" and command "read_file" give the key "plugin:fs|read_file".
    // operator[] creates the list if the key is new.
    auto& entries = map["plugin:" + std::string(facility) + "|" + std::string(command)];
    // Whole entries are compared. The same command reached through two permissions without scopes
    // gives one entry, while different scope ids keep both.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  }

  const ManifestMap& manifests_;
  const CapabilityGrant& grant_;
  ResolvedGrant out_;
  std::set<std::string, std::less<>> reached_;  // permissions and fully expanded sets
  std::vector<std::string> open_sets_;          // sets being expanded, outermost first
  // Incremented each time a permission with scope values is applied.
  std::uint64_t next_scope_id_ = 1;
};

}  // namespace

std::string_view facility_of_manifest(std::string_view manifest_key) {
  // Only a leading "core:" is removed. The result is a view into the argument, so it is valid only
  // while that text lives.
  if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
  return manifest_key;
}

std::expected<ResolvedGrant, std::string> resolve_grant(const ManifestMap& manifests,
                                                        const CapabilityGrant& grant) {
  return Resolver(manifests, grant).run();
}

}  // namespace config
