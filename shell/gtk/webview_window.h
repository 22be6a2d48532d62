#pragma once
// Windows and their web views, made from the window definitions.

#include <expected>
#include <string>

#include "config/settings/window_definition.h"
#include "shell/gtk/application.h"

namespace shell {

// Creates the window and its web view from a definition (ready event, main
// thread). The error is a text for "Failed to setup app: ".
std::expected<Window*, std::string> create_window(App& app, const config::WindowDefinition& def);

}  // namespace shell
