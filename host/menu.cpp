#include "host/menu.h"

#include <cstdio>
#include <cstdlib>

#include "host/terms.h"

namespace host {

AppMenuLayout app_menu_layout() {
  return {
      .file_text = "File",
      .exit_item = {.id = std::string(MENU_ID_FILE_EXIT), .text = "Esci", .enabled = true,
                    .accelerator = "CmdOrCtrl+Q"},
      .help_text = "Help",
      .license_item = {.id = std::string(MENU_ID_ABOUT_LICENSE), .text = "Licenza d'uso",
                       .enabled = true, .accelerator = std::nullopt},
  };
}

std::expected<void, std::string> install_app_menu(shell::App& app) {
  return install_app_menu_with(app, app_menu_layout());
}

// The steps run in this order and the first failure ends the hook; what was
// built so far is released with the locals.
std::expected<void, std::string> install_app_menu_with(shell::App& app, const AppMenuLayout& layout) {
  auto license = shell::create_menu_item(layout.license_item);
  if (!license) return std::unexpected(license.error());
  auto exit = shell::create_menu_item(layout.exit_item);
  if (!exit) return std::unexpected(exit.error());
  auto file = shell::create_submenu({.text = layout.file_text, .enabled = true, .items = {*exit}});
  if (!file) return std::unexpected(file.error());
  auto help = shell::create_submenu({.text = layout.help_text, .enabled = true, .items = {*license}});
  if (!help) return std::unexpected(help.error());
  auto bar = shell::create_menu_bar({*file, *help});
  if (!bar) return std::unexpected(bar.error());
  if (auto set = shell::set_app_menu(app, *bar); !set) return std::unexpected(set.error());
  shell::add_menu_listener(app, &handle_menu_event);
  return {};
}

void handle_menu_event_with(shell::MenuSelection selection, const MenuEventActions& actions) {
  // std::string_view's comparison checks the length before the bytes.
  const std::string_view id = selection.id;
  if (id == MENU_ID_FILE_EXIT) {
    actions.exit_process();
  } else if (id == MENU_ID_ABOUT_LICENSE) {
    actions.show_message({.message = std::string(TERMS_OF_USE_TEXT),
                          .title = "Licenza d'uso",
                          .kind = shell::MessageKind::Info,
                          .ok_label = std::nullopt,
                          .cancel_label = std::nullopt});
  }
}

void handle_menu_event(shell::App& app, shell::MenuSelection selection) {
  handle_menu_event_with(std::move(selection), {
      // Ends the process at once: buffered output is flushed, but no exit
      // handler or static destructor runs, so nothing races the threads that
      // are still at work (a save task waiting in its dialog is ended with
      // the process) and no window is closed first.
      .exit_process = [] {
        std::fflush(nullptr);
        std::_Exit(0);
      },
      // The answer is of no interest; the call returns when the dialog is closed.
      .show_message = [&app](const shell::MessageDialogOptions& options) {
        shell::show_message_dialog(app, options);
      },
  });
}

void handle_menu_event_once(shell::App& app, shell::MenuSelection selection) {
  handle_menu_event(app, std::move(selection));
}

}  // namespace host
