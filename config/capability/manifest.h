#pragma once
// Permission manifests: each command group of the host (the core and its
// modules) and each facility names its permissions and sets of permissions.
// A capability grant lists identifiers that are resolved against them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/capability/scope_value.h"

namespace config {

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  friend bool operator==(const PermissionCommands&, const PermissionCommands&) = default;
};

// An absent list differs from an empty one.
struct PermissionScope {
  std::optional<std::vector<ScopeValue>> allow;
  std::optional<std::vector<ScopeValue>> deny;
  friend bool operator==(const PermissionScope&, const PermissionScope&) = default;
};

struct PermissionDef {
  std::string identifier;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::string> description;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;
  friend bool operator==(const PermissionDef&, const PermissionDef&) = default;
};

struct PermissionSetDef {
  std::string identifier;
  std::string description;
  // A member without ":" names a permission or set of the same manifest;
  // "key:identifier" names one of the manifest under key.
  std::vector<std::string> members;
  friend bool operator==(const PermissionSetDef&, const PermissionSetDef&) = default;
};

struct PermissionManifest {
  std::optional<PermissionSetDef> default_set;
  std::map<std::string, PermissionDef, std::less<>> permissions;
  std::map<std::string, PermissionSetDef, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Manifests by key: "core", "core:<module>", or a facility's identifier.
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The 13 manifests of the core, its nine modules and the dialog, file-system
// and link-opener facilities, built from the constant tables.
ManifestMap build_permission_manifests();

}  // namespace config
