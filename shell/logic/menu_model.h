#pragma once
// The one menu model: the program's menu bar and the page's menus are trees of
// the same nodes. Plain C++: no GTK types; the widgets are built from a tree
// by menu_widgets.h, anew whenever the tree changed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/logic/resource_table.h"
#include "shell/logic/rgba_image.h"

namespace shell {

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

// What a node is. A Menu is the root of a menu bar or of a popup's list and
// cannot go inside another menu; a Submenu and a Menu hold items.
enum class MenuKind { Menu, Submenu, Item, Check, Icon, Predefined };

// The native actions of predefined items; a Separator is a predefined item too.
enum class PredefinedAction {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, CloseWindow, Quit, About
};

// The page's names of the kinds ("Menu", "MenuItem", "Check" ...) and the
// names the page's errors use for them ("menu", "check menu item" ...).
std::string_view page_name(MenuKind kind);
std::string_view resource_kind(MenuKind kind);
std::optional<MenuKind> menu_kind_named(std::string_view page_name);

struct NamedAction {
  PredefinedAction action;
  std::string_view name;  // as the page names it: "SelectAll"
  std::string_view text;  // the item's text when the page gives none: "Select All"
};
std::optional<NamedAction> predefined_action_named(std::string_view name);
// Predefined items of other desktops that have no meaning here.
bool foreign_predefined_action(std::string_view name);

// The About item's details; what is missing comes from the program.
struct AboutDetails {
  std::optional<std::string> name, version, comments, copyright, website;
};

// One node. The page holds nodes by resource id, so a node is a resource; the
// program's own nodes simply never enter the table. A node stands in at most
// one container at a time, so a tree holds each node once and every walk over
// it visits each node once: a node shared by several containers would make the
// walks, and the widgets built from the tree, grow with the number of paths.
// A whole tree of kind Menu is a root and may be shown in several places.
struct MenuNode final : core::Resource {
  MenuKind type = MenuKind::Item;
  std::string id;  // delivered when the item is chosen
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const RgbaImage> icon;
  PredefinedAction action = PredefinedAction::Separator;
  AboutDetails about;
  std::vector<std::shared_ptr<MenuNode>> items;
  // The container the node stands in; empty while it stands in none, and
  // empty again once that container is gone.
  std::weak_ptr<MenuNode> parent;

  std::string_view kind() const override { return resource_kind(type); }
  bool container() const { return type == MenuKind::Menu || type == MenuKind::Submenu; }
  bool separator() const { return type == MenuKind::Predefined && action == PredefinedAction::Separator; }
};

// A tree nests at most this deep, which keeps every walk over it bounded
// whatever the page sends; the builders show nothing below it.
inline constexpr int MAX_MENU_DEPTH = 32;

// Whether node stands in a container.
bool menu_placed(const MenuNode& node);
// Puts items into container before position at (or at its end), as their
// container. Refuses, changing nothing, when one of them already stands in a
// container or comes twice in items; gives that item.
std::expected<void, std::shared_ptr<MenuNode>> menu_insert(const std::shared_ptr<MenuNode>& container, std::size_t at,
                                                           const std::vector<std::shared_ptr<MenuNode>>& items);
// Takes the item at index out of container (index < its size), free to be
// placed again.
std::shared_ptr<MenuNode> menu_take_out(MenuNode& container, std::size_t index);

// Whether wanted is container or lies anywhere below it.
bool menu_contains(const MenuNode& container, const MenuNode* wanted);
// How deep the tree below node goes (0 for a node without items).
int menu_depth(const MenuNode& node);
// The first item with this id, searched depth first through the submenus.
std::shared_ptr<MenuNode> find_menu_item(const MenuNode& container, std::string_view id);

}  // namespace shell
