#pragma once
// The modules of the core that the capability set names as facility parts
// (app, event, image, menu, path, resources, tray, webview, window). They are
// found like facilities; the commands they serve come later, so for now each
// answers every call with "Command <C> not found".

#include <string_view>

#include "shell/app.h"

namespace shell {

Facility* core_module(std::string_view id);

// What a facility call under F reaches: a module of the core, else the
// facility registered under F, else nothing.
Facility* facility_or_module(const App& app, std::string_view id);

}  // namespace shell
