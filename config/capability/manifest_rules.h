#pragma once
// Rules shared by the manifest builders. Internal to config/capability.

#include <span>
#include <string>
#include <string_view>

#include "config/capability/manifest.h"

namespace config::manifest_rules {

// "set_title_bar_style" -> "set-title-bar-style": every "_" becomes "-".
std::string dashed(std::string_view command);

// A permission with nothing but its identifier.
PermissionDef permission(std::string identifier);

// The pair of permissions of one command: "allow-<dashed>" allowing it and
// "deny-<dashed>" refusing it.
void add_command_pair(PermissionManifest& manifest, std::string_view command);

PermissionSetDef make_set(std::string_view identifier, std::span<const std::string_view> members);

// The file-system facility's manifest: 136 permissions, 151 sets and its
// default set.
PermissionManifest fs_manifest();

}  // namespace config::manifest_rules
