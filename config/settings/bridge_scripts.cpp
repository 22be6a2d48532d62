#include "config/settings/bridge_scripts.h"

#include <array>

// The scripts themselves are core.js (with core_namespaces.js), dialog.js,
// fs.js and opener.js beside this file; the build makes them constants here.
#include "bridge_scripts.inc"

namespace config {

namespace {

constexpr std::array<std::string_view, 4> kScripts{scripts::kCoreScript, scripts::kDialogScript, scripts::kFsScript,
                                                   scripts::kOpenerScript};

}  // namespace

std::span<const std::string_view> bridge_scripts() { return kScripts; }

}  // namespace config
