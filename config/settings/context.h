#pragma once
// The whole compiled-in context the host is built from.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets/asset_table.h"
#include "config/capability/capability_set.h"
#include "config/settings/window_definition.h"

namespace config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
// major.minor.patch[-pre.release][+build.meta]; a clear error for bad input.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct IconImage {
  std::span<const std::uint8_t> rgba;  // 4 bytes a pixel (R, G, B, A), rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_object_prototype = false;
  bool csp_modification_disabled = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "brownfield";
  std::vector<std::string> inline_capabilities;
  std::optional<std::vector<std::pair<std::string, std::string>>> response_headers;
};

struct ApplicationSettings {
  std::optional<std::string> display_name;
  std::optional<std::string> executable_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  bool expose_host_bridge = false;
  std::string page_source;
  std::vector<std::string> bundle_icons;
  std::unordered_map<std::string, nlohmann::json> plugin_settings;
  bool tray_icon = false;
  // The host's two further switches; both off.
  bool enable_global_shortcuts = false;
  bool macos_private_api = false;
};

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct ApplicationContext {
  ApplicationSettings settings;
  PackageMetadata package_metadata;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconImage> default_window_icon;
  CapabilitySet capability_set;
  AssetTable asset_table;
  // Static script texts, injected into every page before its own scripts,
  // in the order core, dialog, fs, opener.
  std::optional<std::span<const std::string_view>> bridge_scripts;
};

ApplicationContext build_application_context();

}  // namespace config
