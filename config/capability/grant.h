#pragma once
// Resolution of a capability grant against the permission manifests.

#include <expected>
#include <string>
#include <vector>

#include "config/capability/capability_set.h"
#include "config/capability/manifest.h"

namespace config {

// Which windows, webviews and origin a grant covers, and the identifiers it
// grants: "<manifest key>:<permission or set>", with "default" for the
// manifest's default set ("core:default", "fs:allow-home-read").
struct CapabilityGrant {
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  OriginRule origin = OriginRule::local();
  std::vector<std::string> permissions;
};

// What a grant resolves to: the parts the CapabilitySet is made of.
struct ResolvedGrant {
  CommandMap allowed_commands;
  CommandMap denied_commands;
  CommandScopeMap command_scopes;
  GlobalScopeMap global_scopes;
};

// Each identifier is split at its last ":" into manifest key and name; sets
// expand into their members in order (a member without ":" in the same
// manifest). A permission reached adds its allowed commands as keys
// "plugin:<key without core:>|<command>" and its refused ones to the denied
// commands, with the grant's windows, webviews and origin. One without
// commands adds its scope lists to the facility's global scope (whose entry
// exists even when they are empty); one with both commands and scope values
// gives those entries a command scope of their own. Each permission counts
// once however often it is reached, and an identical entry is not added to a
// key twice. A missing manifest, default set, permission or set, an
// identifier without a manifest key, and a set that contains itself, directly
// or not, are errors naming the identifier.
std::expected<ResolvedGrant, std::string> resolve_grant(const ManifestMap& manifests,
                                                        const CapabilityGrant& grant);

// "core:app" -> "app", "fs" -> "fs": the facility part of a command key.
std::string_view facility_of_manifest(std::string_view manifest_key);

}  // namespace config
