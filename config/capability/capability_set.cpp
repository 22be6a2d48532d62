/*
 * Decides whether a page call may run. OriginRule and AllowedCommandEntry test one grant against
 * the calling window, webview and origin. CapabilitySet::resolve_access applies the denied entries
 * of a command key before its allowed ones. check_acl turns that result into either a refusal text
 * or an admission carrying the split command parts. The set also hands out global and command
 * scopes, and its constructor gives each command scope id a converted-value cache of its own.
 */
#include "config/capability/capability_set.h"

#include <algorithm>

namespace config {

bool OriginRule::matches(const Origin& origin) const {
  // A rule without a URL pattern admits only Local calls; a rule with one admits only Remote calls
  // whose URL matches, so the two kinds never cross.
  if (!url_) return origin.kind == Origin::Kind::Local;
  return origin.kind == Origin::Kind::Remote && url_->matches(origin.url);
}

bool AllowedCommandEntry::admits(std::string_view window, std::string_view webview,
                                 const Origin& call_origin) const {
  if (!origin.matches(call_origin)) return false;
  const auto matches = [](std::string_view label) {
    return [label](const GlobPattern& pattern) { return pattern.matches(label); };
  };
  // Either list suffices: a matching webview pattern admits even when no window pattern matches.
  // An entry with both lists empty admits nothing.
  return std::any_of(webviews.begin(), webviews.end(), matches(webview)) ||
         std::any_of(windows.begin(), windows.end(), matches(window));
}

namespace {
constexpr std::string_view kFacilityPrefix = "plugin:";
}  // namespace

CommandParts split_command(std::string_view cmd) {
  // Examples: "plugin:fs|read|x" gives facility "fs" and name "read"; "plugin:fs" gives facility
  // "fs" and an empty name; "greet" gives a non-facility command named "greet".
  if (!cmd.starts_with(kFacilityPrefix)) return {false, {}, std::string(cmd)};
  std::string_view rest = cmd.substr(kFacilityPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, std::string(rest), {}};
  std::string_view name = rest.substr(bar + 1);
  name = name.substr(0, name.find('|'));
  return {true, std::string(rest.substr(0, bar)), std::string(name)};
}

CapabilitySet::CapabilitySet() : global_scope_cache_(std::make_unique<ConvertedScopeCache>()) {}

CapabilitySet::CapabilitySet(ManifestMap permission_manifests, CommandMap allowed_commands,
                             CommandMap denied_commands, CommandScopeMap command_scopes,
                             GlobalScopeMap global_scopes, bool has_app_permissions)
    : permission_manifests_(std::move(permission_manifests)),
      allowed_commands_(std::move(allowed_commands)),
      denied_commands_(std::move(denied_commands)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      global_scope_cache_(std::make_unique<ConvertedScopeCache>()),
      has_app_permissions_(has_app_permissions) {
  // Caches are made only here, so a scope id added to command_scopes_ in any other way has no
  // cache, and cached_command_scope returns nullptr for it.
  for (const auto& [id, scope] : command_scopes_)
    command_scope_cache_.emplace(id, std::make_unique<ConvertedScopeCache>());
}

CapabilitySet::CapabilitySet(CapabilitySet&&) noexcept = default;
CapabilitySet& CapabilitySet::operator=(CapabilitySet&&) noexcept = default;
CapabilitySet::~CapabilitySet() = default;

std::optional<std::vector<AllowedCommandEntry>> CapabilitySet::resolve_access(std::string_view key,
                                                                              std::string_view window,
                                                                              std::string_view webview,
                                                                              const Origin& origin) const {
  const auto admits = [&](const AllowedCommandEntry& entry) { return entry.admits(window, webview, origin); };
  // A denial refuses the calls it covers, whatever the allowed entries say.
  if (const auto denied = denied_commands_.find(key); denied != denied_commands_.end())
    if (std::any_of(denied->second.begin(), denied->second.end(), admits)) return std::nullopt;

  const auto allowed = allowed_commands_.find(key);
  if (allowed == allowed_commands_.end()) return std::nullopt;
  std::vector<AllowedCommandEntry> kept;
  std::copy_if(allowed->second.begin(), allowed->second.end(), std::back_inserter(kept), admits);
  // A key that is present but has no admitting entry is refused the same way as an absent key.
  if (kept.empty()) return std::nullopt;
  return kept;
}

const ScopeGrant& CapabilitySet::global_scope(std::string_view facility) const {
  // The function-local static lets a reference be returned even for a facility with no entry.
  static const ScopeGrant empty;
  const auto it = global_scopes_.find(facility);
  return it == global_scopes_.end() ? empty : it->second;
}

const ScopeGrant* CapabilitySet::command_scope(std::uint64_t scope_id) const {
  const auto it = command_scopes_.find(scope_id);
  return it == command_scopes_.end() ? nullptr : &it->second;
}

AclDecision check_acl(const CapabilitySet& set, std::string_view cmd, std::string_view window,
                      std::string_view webview, const Origin& origin) {
  auto entries = set.resolve_access(cmd, window, webview, origin);
  // An own command with no admitting entry passes when has_app_permissions is false. For example,
  // "greet" with no grant is admitted with entries absent, leaving the command's lookup to later
  // layers.
  if (!entries && (cmd.starts_with(kFacilityPrefix) || set.has_app_permissions()))
    return std::unexpected(not_allowed_by_acl_text(cmd));
  return AclAdmission{split_command(cmd), std::move(entries)};
}

std::string not_allowed_by_acl_text(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not allowed by ACL";
}
std::string plugin_not_found_text(std::string_view facility) {
  return "plugin " + std::string(facility) + " not found";
}
std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace config
