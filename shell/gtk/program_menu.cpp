/*
 * Builds menu trees of shared MenuNode objects from item, submenu and menu bar specs, installs a
 * menu bar as the application menu, and hands each chosen item's id to the registered listeners. A
 * choice is queued in App::Menus, then delivered by the outermost deliver call. The listener list
 * is guarded by its own mutex.
 */
#include "shell/menu.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "shell/gtk/application.h"
#include "shell/gtk/menu_widgets.h"
#include "shell/task.h"

namespace shell {

// ---------------------------------------------------------------------------
// Items, submenus and the menu bar

std::expected<MenuItem, std::string> create_menu_item(const MenuItemSpec& spec) {
  auto node = std::make_shared<MenuNode>();
  node->type = MenuKind::Item;
  node->id = spec.id;
  node->text = spec.text;
  node->enabled = spec.enabled;
  if (spec.accelerator) {
    // A bad accelerator returns the parser's own error, and no item is made.
    auto accel = parse_accelerator(*spec.accelerator);
    if (!accel) return std::unexpected(accel.error());
    node->accelerator = std::move(*accel);
  }
  return MenuItem(std::move(node));
}

std::expected<Submenu, std::string> create_submenu(const SubmenuSpec& spec) {
  // Atomic, so concurrent calls get distinct ids: the first submenu is "submenu-1", the next
  // "submenu-2".
  static std::atomic<unsigned> next_id{1};
  // A moved-from item has no data. It is refused here, before the counter is advanced.
  if (std::ranges::any_of(spec.items, [](const MenuItem& item) { return item.data() == nullptr; }))
    return std::unexpected("submenu \"" + spec.text + "\" holds a menu item that was moved from");
  auto node = std::make_shared<MenuNode>();
  node->type = MenuKind::Submenu;
  node->id = "submenu-" + std::to_string(next_id++);
  node->text = spec.text;
  node->enabled = spec.enabled;
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const MenuItem& item : spec.items) items.push_back(item.node());
  if (!menu_insert(node, 0, items))
    return std::unexpected("submenu \"" + spec.text + "\" holds a menu item that is already in a submenu");
  return Submenu(std::move(node));
}

std::expected<Menu, std::string> create_menu_bar(const std::vector<Submenu>& submenus) {
  if (std::ranges::any_of(submenus, [](const Submenu& s) { return s.data() == nullptr; }))
    return std::unexpected(std::string("the menu bar holds a submenu that was moved from"));
  auto node = std::make_shared<MenuNode>();
  node->type = MenuKind::Menu;
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const Submenu& submenu : submenus) items.push_back(submenu.node());
  if (!menu_insert(node, 0, items))
    return std::unexpected(std::string("the menu bar holds a submenu that is already in a menu bar"));
  return Menu(std::move(node));
}

// ---------------------------------------------------------------------------
// The application menu and the listeners

namespace {

// Delivers one choice to every listener. A choice made while a listener is
// still running (it may wait for a dialog in a nested main loop) queues up
// and is delivered once that listener has returned, in order.
void deliver(App& app, std::string id) {
  App::Menus& menus = app.menus;
  // The id is queued before the flag is checked, so a nested call only adds to the queue that the
  // running loop drains.
  menus.pending.push_back(std::move(id));
  if (menus.delivering) return;
  menus.delivering = true;
  // Clears the flag on every exit, including when a listener throws, so later choices are not left
  // queued.
  struct Reset {
    App::Menus& menus;
    ~Reset() { menus.delivering = false; }
  } reset{menus};
  while (!menus.pending.empty()) {
    std::string next = std::move(menus.pending.front());
    menus.pending.pop_front();
    std::vector<MenuListener> listeners;
    {
      std::lock_guard lock(menus.listeners_mutex);
      listeners = menus.listeners;
    }
    for (const auto& listener : listeners) listener(app, MenuSelection{next});
  }
}

}  // namespace

std::expected<void, std::string> set_app_menu(App& app, const Menu& menu) {
  if (!menu.data()) return std::unexpected(std::string("the menu was moved from"));
  if (!on_main_thread())
    return std::unexpected(std::string("the application menu can only be set on the main thread"));
  // What the toolkit could still refuse is checked before any window changes.
  if (auto ok = check_key_bindings(*menu.data()); !ok) return ok;
  // The callback keeps a reference to app, so app must outlive the installed menu.
  set_application_menu(app, {.menu = menu.node(),
                             .on_choice = [&app](const std::shared_ptr<MenuNode>& item) { deliver(app, item->id); },
                             .app_menu = true});
  return {};
}

void add_menu_listener(App& app, MenuListener listener) {
  // This is the mutex deliver takes while it copies the list.
  std::lock_guard lock(app.menus.listeners_mutex);
  app.menus.listeners.push_back(std::move(listener));
}

}  // namespace shell
