#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/dialog.h"
#include "shell/menu.h"

namespace host {

// The ids of the program's two menu items.
inline constexpr std::string_view MENU_ID_FILE_EXIT = "file_exit";
inline constexpr std::string_view MENU_ID_ABOUT_LICENSE = "about_license";

// The menu bar's content: "File" holding the exit item, "Help" holding the
// terms item.
struct AppMenuLayout {
  std::string file_text;
  shell::MenuItemSpec exit_item;
  std::string help_text;
  shell::MenuItemSpec license_item;
};
AppMenuLayout app_menu_layout();

// The setup hook: builds the menu bar, makes it the application menu and
// registers handle_menu_event. The first failing step's error is returned.
std::expected<void, std::string> install_app_menu(shell::App& app);
std::expected<void, std::string> install_app_menu_with(shell::App& app, const AppMenuLayout& layout);

// The application-wide menu listener: "file_exit" ends the process with exit
// code 0, "about_license" shows the terms of use and waits until the dialog is
// closed; any other id does nothing.
void handle_menu_event(shell::App& app, shell::MenuSelection selection);
// The by-value entry of the same listener.
void handle_menu_event_once(shell::App& app, shell::MenuSelection selection);

// What the listener does for its two ids; tests replace them.
struct MenuEventActions {
  std::function<void()> exit_process;
  std::function<void(const shell::MessageDialogOptions&)> show_message;
};
void handle_menu_event_with(shell::MenuSelection selection, const MenuEventActions& actions);

}  // namespace host
