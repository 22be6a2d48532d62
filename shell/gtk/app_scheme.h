#pragma once
// The application's own URI scheme, served from the compiled asset table.

#include <webkit2/webkit2.h>

namespace shell {

class App;

// Registers the application's scheme on a web context and marks it secure and
// CORS-enabled.
void register_app_scheme(App& app, WebKitWebContext* context);

}  // namespace shell
