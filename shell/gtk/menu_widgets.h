#pragma once
// The widgets of a menu tree: menu bars in windows, popups and tray menus,
// with the one accelerator binding and the one activation path. Private to
// the shell: includes GTK.
//
// Every place that shows a tree gets widgets of its own, since one GTK widget
// cannot sit in two places; after the tree changed they are built anew.

#include <expected>
#include <string>

#include <gtk/gtk.h>

#include "shell/gtk/application.h"
#include "shell/logic/menu_model.h"

namespace shell {

struct KeyBinding {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// The toolkit's key and modifiers for an accelerator.
std::expected<KeyBinding, std::string> key_binding(const Accelerator& accelerator);
// Fails on the first accelerator of the tree that the toolkit cannot bind.
std::expected<void, std::string> check_key_bindings(const MenuNode& menu);

struct MenuWidgetContext {
  App* app = nullptr;        // the About item names the program from it; may be null
  Window* window = nullptr;  // predefined items act on it; may be null
  // The accelerators' group; null for menus without shortcuts (popups, trays).
  GtkAccelGroup* accelerators = nullptr;
  // Told of every item chosen except predefined ones, which act themselves;
  // a check item has taken its new state by then.
  MenuChoice on_choice;
};

// The items of a tree of kind Menu (or Submenu) as a menu bar, or as a
// GtkMenu for a popup or a tray icon. The result holds its own reference.
gobject_ptr<GtkWidget> build_menu_bar(const MenuNode& menu, const MenuWidgetContext& context);
gobject_ptr<GtkWidget> build_menu(const MenuNode& menu, const MenuWidgetContext& context);

// Shows menu in the window's bar in place of what the bar showed.
void show_window_menu(App* app, Window& window, WindowMenu menu);
// Builds the window's bar anew from the tree it shows.
void rebuild_window_menu(App* app, Window& window);

// Makes menu the application menu: every window that shows the application
// menu or no menu at all shows it; a window with a menu of its own keeps that.
void set_application_menu(App& app, WindowMenu menu);

}  // namespace shell
