#pragma once
#include <expected>
#include <string>

namespace shell {
class App;
}

namespace host {

// The setup hook: builds the menu bar and registers the menu listener.
std::expected<void, std::string> install_app_menu(shell::App& app);

}  // namespace host
