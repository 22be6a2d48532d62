#pragma once
// Native menus: items, submenus, the menu bar, the application menu and the
// application-wide menu listeners. Plain C++: no GTK types.
//
// Items, submenus and menu bars are nodes of the menu model (menu_model.h),
// checked when they are created and not changed after.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/logic/menu_model.h"

namespace shell {

class App;

struct MenuItemSpec {
  std::string id;  // delivered to the listeners when the item is chosen
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

// A created menu item, submenu or menu bar: a handle to its node. Copies
// share the one node.
class MenuHandle {
 public:
  const MenuNode* data() const { return node_.get(); }
  const std::shared_ptr<MenuNode>& node() const { return node_; }

 protected:
  explicit MenuHandle(std::shared_ptr<MenuNode> node) : node_(std::move(node)) {}

 private:
  std::shared_ptr<MenuNode> node_;
};

class MenuItem : public MenuHandle {
 private:
  friend std::expected<MenuItem, std::string> create_menu_item(const MenuItemSpec& spec);
  using MenuHandle::MenuHandle;
};

// A submenu of the menu bar. The shell gives it an id of its own.
struct SubmenuSpec {
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
};

class Submenu : public MenuHandle {
 private:
  friend std::expected<Submenu, std::string> create_submenu(const SubmenuSpec& spec);
  using MenuHandle::MenuHandle;
};

// A menu bar: a node of kind Menu holding the submenus in order.
class Menu : public MenuHandle {
 private:
  friend std::expected<Menu, std::string> create_menu_bar(const std::vector<Submenu>& submenus);
  using MenuHandle::MenuHandle;
};

// Fails on a malformed accelerator.
std::expected<MenuItem, std::string> create_menu_item(const MenuItemSpec& spec);
// Fails on an item that was moved from, or that already stands in a submenu
// (this one included: an item goes into one submenu once).
std::expected<Submenu, std::string> create_submenu(const SubmenuSpec& spec);
// Fails on a submenu that was moved from, or that already stands in a menu bar.
std::expected<Menu, std::string> create_menu_bar(const std::vector<Submenu>& submenus);

// Makes menu the application menu, on the main thread (elsewhere it is
// refused). The windows that showed an earlier application menu show the new
// one in its place, and every window without a menu shows it too: a menu bar
// at the top of the window's content, its accelerators active in that window.
// The window grows or shrinks by the change in the bar's height, so the web
// view keeps its size. Fails, changing nothing, when a key of an accelerator
// is unknown to the toolkit.
std::expected<void, std::string> set_app_menu(App& app, const Menu& menu);

// The event a listener gets when a menu item is chosen.
struct MenuSelection {
  std::string id;
};

// Called on the main thread for every choice of any menu item of the
// application, with its own copy of the selection. A choice made while a
// listener is still busy with an earlier one (a dialog it waits for) is
// delivered after that listener returns.
using MenuListener = std::function<void(App&, MenuSelection)>;

// Adds a listener for the life of the application; callable from any thread.
void add_menu_listener(App& app, MenuListener listener);

}  // namespace shell
