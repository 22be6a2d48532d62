#pragma once
// The nine modules of the host's core (app, event, image, menu, path,
// resources, tray, webview, window), registered as facilities under those
// identifiers. Plain C++: no GTK types.

#include <memory>
#include <string_view>
#include <vector>

#include "config/settings/version.h"
#include "shell/app.h"

namespace shell {

// The shell's own version, answered by `plugin:app|hostapp_version`: the
// program's, since the shell is built with it.
inline constexpr std::string_view SHELL_VERSION = config::PROGRAM_VERSION;

// The event through which the core tells the pages that one of their menu
// items (of a menu bar, a popup or a tray menu) was chosen; its payload is
// the item's id.
inline constexpr std::string_view MENU_EVENT = "hostapp://menu";

// One set of the nine modules, as each App makes its own. They share one
// resource table and one event bus, so create them together and use all of
// them.
std::vector<std::unique_ptr<Facility>> make_core_modules();

}  // namespace shell
