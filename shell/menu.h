#pragma once
// Native menus: items, submenus, the menu bar, the application menu and the
// application-wide menu listeners. Plain C++: no GTK types.
//
// Items, submenus and menu bars are immutable descriptions, checked when they
// are created. Every window that shows a menu gets GTK widgets of its own
// built from the description, since one GTK widget cannot sit in two windows.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class App;

// A keyboard shortcut in the shell's accelerator syntax: modifiers and one
// key joined by "+", for example "CmdOrCtrl+Q", "Shift+Alt+F4", "Ctrl+Plus".
// Parts are compared without regard to case and may be surrounded by spaces;
// the key comes last. Cmd/Command/Super is the Super key here,
// CmdOrCtrl/CommandOrControl is Ctrl, Option is Alt.
struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // the key's X keysym name: "q", "F5", "Page_Up", "plus"
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Refuses a malformed accelerator with an error that names it.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// A label in the shell's syntax, where "&" marks the mnemonic letter and "&&"
// is a literal "&", in GTK's mnemonic syntax. A label without a marker gets
// its first letter or digit as mnemonic, as a native menu does.
std::string mnemonic_label(std::string_view text);

struct MenuItemSpec {
  std::string id;  // delivered to the listeners when the item is chosen
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct MenuItemData;
struct SubmenuData;
struct MenuData;

// A created menu item. Copies share the one description.
class MenuItem {
 public:
  const MenuItemData* data() const { return data_.get(); }

 private:
  friend std::expected<MenuItem, std::string> create_menu_item(const MenuItemSpec& spec);
  explicit MenuItem(std::shared_ptr<const MenuItemData> data) : data_(std::move(data)) {}
  std::shared_ptr<const MenuItemData> data_;
};

// A submenu of the menu bar. The shell gives it an id of its own.
struct SubmenuSpec {
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
};

class Submenu {
 public:
  const SubmenuData* data() const { return data_.get(); }

 private:
  friend std::expected<Submenu, std::string> create_submenu(const SubmenuSpec& spec);
  explicit Submenu(std::shared_ptr<const SubmenuData> data) : data_(std::move(data)) {}
  std::shared_ptr<const SubmenuData> data_;
};

// A menu bar: submenus in order.
class Menu {
 public:
  const MenuData* data() const { return data_.get(); }

 private:
  friend std::expected<Menu, std::string> create_menu_bar(const std::vector<Submenu>& submenus);
  explicit Menu(std::shared_ptr<const MenuData> data) : data_(std::move(data)) {}
  std::shared_ptr<const MenuData> data_;
};

// The plain C++ view of a created item, submenu and menu bar.
struct MenuItemData {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
};
struct SubmenuData {
  std::string id;
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
};
struct MenuData {
  std::vector<Submenu> submenus;
};

// Fails on a malformed accelerator.
std::expected<MenuItem, std::string> create_menu_item(const MenuItemSpec& spec);
// Fails on an item that was moved from.
std::expected<Submenu, std::string> create_submenu(const SubmenuSpec& spec);
// Fails on a submenu that was moved from.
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
