#include "host/menu.h"

namespace host {

// Placeholder until the menu lands.
std::expected<void, std::string> install_app_menu(shell::App&) { return {}; }

}  // namespace host
