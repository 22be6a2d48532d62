// The menu module: menus that the page builds, held in the resource table,
// shown as a window's menu bar, as the application menu or as a popup, and
// used by tray icons. Choosing one of their items sends MENU_EVENT to the
// pages with the item's id.
//
// A menu is a tree of the menu model that the page can change at any time;
// whatever shows it builds its widgets from the tree and builds them anew
// after a change. Kinds, as the page names them: "Menu" (a menu bar or a
// popup's list; it cannot go inside another menu), "Submenu", "MenuItem",
// "Check", "Icon" (an item with an image) and "Predefined" (an item with a
// native action, or a separator).

#include <algorithm>
#include <unordered_set>

#include "shell/gtk/menu_widgets.h"
#include "shell/modules/core.h"
#include "shell/modules/core_state.h"

namespace shell::core {

// What the module keeps of the menus it showed: the page's last application
// menu (the answer of the next set_as_app_menu) and whether a rebuild of the
// shown widgets is due.
struct MenuBars {
  // The menu last set as the application menu. page_menu_in compares a window's application-menu
  // bar with it to tell whether that bar still shows a page menu.
  std::shared_ptr<MenuNode> app_menu;
  // Set by schedule_rebuild and cleared when the idle rebuild starts, so any number of changes
  // within one turn of the main loop lead to a single rebuild.
  bool rebuild_pending = false;
};

namespace {

using Node = std::shared_ptr<MenuNode>;

// The accelerator syntax, and a key the toolkit can bind.
std::expected<Accelerator, std::string> page_accelerator(std::string_view text) {
  // A text that parses but names a key the toolkit cannot bind is refused here, so a node never
  // keeps an accelerator that its widgets could not install.
  auto accelerator = parse_accelerator(text);
  if (!accelerator) return std::unexpected(accelerator.error());
  if (!key_binding(*accelerator))
    return std::unexpected("invalid accelerator \"" + std::string(text) + "\": the key is not known to the toolkit");
  return accelerator;
}

// ---- reading the page's descriptions

std::expected<MenuKind, std::string> kind_named(std::string_view name) {
  // The names come from the page, and an unknown one gets an error that lists the six kinds.
  if (auto kind = menu_kind_named(name)) return *kind;
  return std::unexpected("unknown menu item kind \"" + std::string(name) +
                         "\": expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
}

// An item that the page refers to: its rid, or [rid, kind], or {rid}.
std::optional<ResourceId> reference(const Json& value) {
  // A bare number is taken when it is unsigned or a positive signed integer; as an array's first
  // element or under rid it must be a positive integer. [7, "MenuItem"] and {"rid": 7} both give
  // 7. Any other value gives nothing, which callers read as "not a reference".
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() > 0))
    return static_cast<ResourceId>(value.get<std::int64_t>());
  if (value.is_array() && !value.empty() && value[0].is_number_integer() && value[0].get<std::int64_t>() > 0)
    return static_cast<ResourceId>(value[0].get<std::int64_t>());
  if (value.is_object() && value.contains("rid") && value["rid"].is_number_integer() &&
      value["rid"].get<std::int64_t>() > 0)
    return static_cast<ResourceId>(value["rid"].get<std::int64_t>());
  return std::nullopt;
}

// The options of a new item, read key by key; a missing or null key is absent.
struct Options {
  const Json& json;

  const Json* find(const char* key) const {
    // A non-object options value, a missing key and a null key all count as absent, so callers
    // fall back to their defaults for each.
    if (!json.is_object() || !json.contains(key) || json[key].is_null()) return nullptr;
    return &json[key];
  }
  std::expected<std::optional<std::string>, std::string> text(const char* key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    // A present value of another type is an error that names the key and what was found.
    if (!value->is_string()) return std::unexpected(std::string("`") + key + "` must be a string, got " + describe_value(*value));
    return value->get<std::string>();
  }
  std::expected<bool, std::string> flag(const char* key, bool fallback) const {
    const Json* value = find(key);
    if (!value) return fallback;
    if (!value->is_boolean()) return std::unexpected(std::string("`") + key + "` must be a boolean, got " + describe_value(*value));
    return value->get<bool>();
  }
};

AboutDetails about_details(const Json& about) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    // Keys that are missing or not strings are left empty rather than refused, and an about value
    // that is not an object gives all five empty.
    if (about.is_object() && about.contains(key) && about[key].is_string()) return about[key].get<std::string>();
    return std::nullopt;
  };
  return {text("name"), text("version"), text("comments"), text("copyright"), text("website")};
}

// A node that already stands in a menu goes into no other: the page takes it
// out first.
std::string already_placed(const CoreState& state, const MenuNode& node) {
  auto rid = state.resources.id_of(&node);
  // The rid is left out of the text when the node has none in the table yet, as with a node made
  // earlier in the same call and not yet committed.
  return std::string(node.kind()) + (rid ? " " + std::to_string(*rid) : std::string()) +
         " is already in a menu: remove it from there first";
}

// Builds the nodes of one call. The nodes it creates enter the resource table
// only when the call succeeds (commit), so that a refused call leaves neither
// new nodes behind nor existing ones placed in them.
struct Builder {
  CoreState& state;
  // Nodes are listed in the order they were finished. Children come before their parent, since
  // create records a node only after reading its items.
  std::vector<std::pair<Node, std::optional<std::string>>> created{};  // with the id the page gave

  // Every created node gets a resource id, so that it can be reached later
  // (`items`, `get`), and the default id that goes with it.
  void commit() {
    // Because children were recorded first, they reach the table before their parent, so a new
    // Menu gets its rid after those of the new items inside it.
    for (auto& [node, id] : created) {
      ResourceId rid = state.resources.add(node);
      // A node without a page id gets one from its rid: rid 12 gives "hostapp-menu-item-12".
      node->id = id.value_or("hostapp-menu-item-" + std::to_string(rid));
    }
    created.clear();
  }

  std::expected<Node, std::string> existing(ResourceId rid) const {
    auto node = state.resources.get_as<MenuNode>(rid, "menu item");
    if (!node) return node;
    // An existing Menu cannot become an item; nodes of every other kind can be placed.
    if ((*node)->type == MenuKind::Menu) return std::unexpected("menu " + std::to_string(rid) + " cannot go inside another menu");
    return node;
  }

  // An item of an `items` list: a reference, or the options of a new item,
  // whose kind is named by `kind` or follows from its options.
  std::expected<Node, std::string> item(const Json& value, int depth) {
    // A reference is tried first, so a value like 7 or [7, "Check"] names an existing node rather
    // than being read as options.
    if (auto rid = reference(value)) return existing(*rid);
    if (!value.is_object())
      return std::unexpected("expected a menu item (its rid, or the options of a new one), got " + describe_value(value));
    // With no kind key, the first matching key decides: items makes a Submenu, then item a
    // Predefined, then checked a Check, then icon an Icon, and otherwise a plain MenuItem.
    // {"items": [], "checked": true} is therefore a Submenu.
    MenuKind kind = MenuKind::Item;
    if (auto k = value.find("kind"); k != value.end()) {
      if (!k->is_string()) return std::unexpected("a menu item's `kind` must be a string, got " + describe_value(*k));
      auto named = kind_named(k->get<std::string>());
      if (!named) return std::unexpected(named.error());
      kind = *named;
    } else if (value.contains("items")) {
      kind = MenuKind::Submenu;
    } else if (value.contains("item")) {
      kind = MenuKind::Predefined;
    } else if (value.contains("checked")) {
      kind = MenuKind::Check;
    } else if (value.contains("icon")) {
      kind = MenuKind::Icon;
    }
    // A Menu is refused here when named by kind, just as an existing one is refused when
    // referenced.
    if (kind == MenuKind::Menu) return std::unexpected(std::string("a Menu cannot go inside another menu"));
    return create(kind, value, depth);
  }

  // A new node of kind from its options.
  std::expected<Node, std::string> create(MenuKind kind, const Json& json, int depth) {
    // Depth is checked before anything is read, so an over-deep tree fails at the first node past
    // the limit without building its children.
    if (depth > MAX_MENU_DEPTH) return std::unexpected("menus nest at most " + std::to_string(MAX_MENU_DEPTH) + " deep");
    // Null options are allowed and give a node with default text and state; menu_new passes null
    // when the call has no options.
    if (!json.is_null() && !json.is_object())
      return std::unexpected("expected the options of a " + std::string(page_name(kind)) + ", got " + describe_value(json));
    const Options options{json};
    auto node = std::make_shared<MenuNode>();
    node->type = kind;
    auto id = options.text("id");
    if (!id) return std::unexpected(id.error());
    // Labels are read before the predefined item so that its default text applies only when the
    // page gave no text.
    auto given_text = read_labels(*node, options);
    if (!given_text) return std::unexpected(given_text.error());
    if (auto icon = read_icon(*node, options); !icon) return std::unexpected(icon.error());
    if (auto predefined = read_predefined(*node, options, *given_text); !predefined)
      return std::unexpected(predefined.error());
    if (auto items = read_items(node, options, depth); !items) return std::unexpected(items.error());
    // A node is recorded only after all its options and children were read. When a later sibling
    // fails, children already made stay recorded, but the builder is then dropped without commit.
    created.emplace_back(node, std::move(*id));
    return node;
  }

  // Text, state and accelerator; tells whether the options gave a text.
  static std::expected<bool, std::string> read_labels(MenuNode& node, const Options& options) {
    auto text = options.text("text");
    if (!text) return std::unexpected(text.error());
    auto enabled = options.flag("enabled", true);
    if (!enabled) return std::unexpected(enabled.error());
    auto checked = options.flag("checked", false);
    if (!checked) return std::unexpected(checked.error());
    auto accelerator = options.text("accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    // Without an accelerator the node's one is left as made; a given one must pass
    // page_accelerator.
    if (*accelerator) {
      auto parsed = page_accelerator(**accelerator);
      if (!parsed) return std::unexpected(parsed.error());
      node.accelerator = std::move(*parsed);
    }
    // Every kind gets text, enabled and checked set here, defaulting to "", true and false.
    node.text = text->value_or("");
    node.enabled = *enabled;
    node.checked = *checked;
    return text->has_value();
  }

  std::expected<void, std::string> read_icon(MenuNode& node, const Options& options) const {
    // Only an Icon reads its icon key; on other kinds the key is ignored.
    const Json* icon = node.type == MenuKind::Icon ? options.find("icon") : nullptr;
    if (!icon) return {};
    auto rid = reference(*icon);
    if (!rid) return std::unexpected("`icon` must be the rid of an image, got " + describe_value(*icon));
    // The icon must name an image that is already in the resource table.
    auto image = state.resources.get_as<Image>(*rid, "image");
    if (!image) return std::unexpected(image.error());
    node.icon = *image;
    return {};
  }

  static std::expected<void, std::string> read_predefined(MenuNode& node, const Options& options, bool given_text) {
    if (node.type != MenuKind::Predefined) return {};
    const Json* item = options.json.is_object() && options.json.contains("item") ? &options.json["item"] : nullptr;
    std::string name;
    // item is either a name such as "Copy", or an object with exactly one key, that name, whose
    // value gives the About details, as in {"About": {"name": "App"}}.
    if (item && item->is_string()) {
      name = item->get<std::string>();
    } else if (item && item->is_object() && item->size() == 1) {
      name = item->begin().key();
      node.about = about_details(item->begin().value());
    } else {
      return std::unexpected(std::string("a Predefined item needs `item`: Separator, Copy, Cut, Paste, SelectAll, "
                                         "Undo, Redo, Minimize, Maximize, Fullscreen, CloseWindow, Quit or About"));
    }
    auto action = predefined_action_named(name);
    if (!action) {
      // A name known on another platform gets its own message, so the page can tell an unsupported
      // item from a misspelt one.
      if (foreign_predefined_action(name)) return std::unexpected("the predefined item " + name + " is not supported on this platform");
      return std::unexpected("unknown predefined item \"" + name + "\"");
    }
    node.action = action->action;
    // {"item": "Copy"} without text takes the action's own text, while {"item": "Copy", "text":
    // "Copy it"} keeps the page's text.
    if (!given_text) node.text = std::string(action->text);
    return {};
  }

  std::expected<void, std::string> read_items(const Node& node, const Options& options, int depth) {
    // items is read only for nodes whose container() is true; on other kinds the key is ignored.
    const Json* items = node->container() ? options.find("items") : nullptr;
    if (!items) return {};
    if (!items->is_array()) return std::unexpected("`items` must be an array, got " + describe_value(*items));
    std::vector<Node> children;
    for (const Json& value : *items) {
      // Each child sits one level deeper, so the depth test in create counts from this node.
      auto child = item(value, depth + 1);
      if (!child) return std::unexpected(child.error());
      children.push_back(std::move(*child));
    }
    // The children go in at position 0 of the new, empty node. An error names the child that
    // already stands in another menu.
    if (auto placed = menu_insert(node, 0, children); !placed) return std::unexpected(already_placed(state, *placed.error()));
    return {};
  }
};

Json reference_json(CoreState& state, const Node& node) {
  auto rid = state.resources.id_of(node.get());
  // rid is null for a node that is not in the resource table.
  return Json{{"rid", rid ? Json(*rid) : Json(nullptr)}, {"id", node->id}, {"kind", page_name(node->type)}};
}

// ---- showing the page's menus

MenuBars& bars_of(CoreState& state) {
  if (!state.menu_bars) state.menu_bars = std::make_shared<MenuBars>();
  return *state.menu_bars;
}

void schedule_rebuild(CoreState& state);

// A chosen item of a page menu goes to the pages; a check item's new state
// shows wherever else the item is shown.
MenuChoice page_choice(CoreState& state) {
  // The callback holds the state weakly, so a menu widget that outlives the state does nothing
  // when chosen.
  return [weak = state.weak_from_this()](const Node& item) {
    auto held = weak.lock();
    if (!held) return;
    // The rebuild is queued before the event goes out and runs only after this signal has
    // finished.
    if (item->type == MenuKind::Check) schedule_rebuild(*held);
    emit_event(*held, MENU_EVENT, EventTarget{}, item->id);
  };
}

// The page menu the window's bar shows, if it shows one: a menu of the
// window's own, or the application menu while that is the page's.
Node page_menu_in(CoreState& state, const Window& window) {
  if (!window.menu) return nullptr;
  // A bar showing the application menu counts only while that menu is still the page's; once the
  // page has set another one, this window's bar is neither reported nor rebuilt here.
  if (!window.menu->app_menu || window.menu->menu == bars_of(state).app_menu) return window.menu->menu;
  return nullptr;
}

gboolean rebuild_bars(gpointer data) {
  // Takes back ownership of the weak pointer handed to g_idle_add, so it is freed on every path,
  // including when the state is already gone.
  std::unique_ptr<std::weak_ptr<CoreState>> weak(static_cast<std::weak_ptr<CoreState>*>(data));
  auto held = weak->lock();
  if (!held) return G_SOURCE_REMOVE;
  CoreState& state = *held;
  // Cleared first so that a change made during the rebuild schedules another rebuild rather than
  // being lost.
  bars_of(state).rebuild_pending = false;
  if (state.app)
    for (const auto& window : state.app->windows)
      if (window->alive() && page_menu_in(state, *window)) rebuild_window_menu(state.app, *window);
  for (auto& observer : state.menu_observers) observer();
  // Returning G_SOURCE_REMOVE makes the idle source run once.
  return G_SOURCE_REMOVE;
}

// Widgets are built anew after the current signal has finished, never while
// one of them is still emitting.
void schedule_rebuild(CoreState& state) {
  MenuBars& bars = bars_of(state);
  if (bars.rebuild_pending) return;
  bars.rebuild_pending = true;
  // A heap copy of a weak pointer rides through g_idle_add, and rebuild_bars frees it.
  g_idle_add(rebuild_bars, new std::weak_ptr<CoreState>(state.weak_from_this()));
}

// ---- commands

std::expected<Node, std::string> node_arg(const Call& call, std::string_view key = "rid") {
  auto rid = call.args.u32(key);
  if (!rid) return std::unexpected(rid.error());
  auto node = call.state.resources.get_as<MenuNode>(*rid, "menu item");
  // The table's error is wrapped with the argument name so the page sees which key was wrong.
  if (!node) return std::unexpected(call.args.error(key, node.error()));
  return node;
}

std::expected<Node, std::string> container_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  if (!(*node)->container())
    return std::unexpected(call.args.error("rid", "resource " + std::to_string(*call.args.u32("rid")) + " is a " +
                                                      std::string((*node)->kind()) + ", not a menu or a submenu"));
  return node;
}

// The items to put into container. An item is refused as soon as it comes a
// second time or is found in another menu, before any walk over its subtree,
// so that the walks below visit each node of the call about once.
std::expected<std::vector<Node>, std::string> items_arg(const Call& call, Builder& builder, const Node& container) {
  const Json* value = call.args.find("items");
  if (!value) return std::unexpected(call.args.error("items", "missing required key items"));
  // A single item may be given without a list: {"rid": 7} is read as [{"rid": 7}].
  Json list = value->is_array() ? *value : Json::array({*value});
  // New items nest one level below the container, so their depth test starts from its depth.
  const int depth = menu_depth(*container);
  std::vector<Node> items;
  std::unordered_set<const MenuNode*> taken;
  for (const Json& entry : list) {
    auto item = builder.item(entry, depth + 1);
    if (!item) return std::unexpected(call.args.error("items", item.error()));
    // Each item goes through the checks in turn: a repeat within this call, the container itself
    // inside the item, a node already in another menu, and a subtree too deep for its new place.
    if (taken.contains(item->get())) return std::unexpected(call.args.error("items", already_placed(call.state, **item)));
    if (menu_contains(**item, container.get()))
      return std::unexpected(call.args.error("items", "a submenu cannot go inside itself"));
    if (menu_placed(**item)) return std::unexpected(call.args.error("items", already_placed(call.state, **item)));
    if (menu_depth(**item) + 1 > MAX_MENU_DEPTH)
      return std::unexpected(call.args.error("items", "menus nest at most " + std::to_string(MAX_MENU_DEPTH) + " deep"));
    taken.insert(item->get());
    items.push_back(std::move(*item));
  }
  return items;
}

// Every command that alters a node ends here, so the widgets that show it are rebuilt on the next
// idle turn.
Result changed(Call& call, Json answer = nullptr) {
  schedule_rebuild(call.state);
  return answer;
}

Result menu_new(Call& call) {
  auto kind_text = call.args.string("kind");
  if (!kind_text) return std::unexpected(kind_text.error());
  auto kind = kind_named(*kind_text);
  if (!kind) return std::unexpected(call.args.error("kind", kind.error()));
  const Json* options = call.args.find("options");
  Builder builder{call.state};
  // The kind is given separately here, so new can make a Menu, which no items list accepts.
  // Missing options become null, which create accepts.
  auto node = builder.create(*kind, options ? *options : Json(), 0);
  if (!node) return std::unexpected(call.args.error("options", node.error()));
  builder.commit();
  // The answer is [rid, id]; id_of has a value here because commit has just added the node.
  return Json::array({*call.state.resources.id_of(node->get()), (*node)->id});
}

Result insert_items(Call& call, std::optional<std::size_t> position) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  Builder builder{call.state};
  auto items = items_arg(call, builder, *container);
  if (!items) return std::unexpected(items.error());
  // Without a position the items go at the end; prepend passes 0.
  std::size_t at = position.value_or((*container)->items.size());
  if (auto placed = menu_insert(*container, at, *items); !placed)
    return std::unexpected(call.args.error("items", already_placed(call.state, *placed.error())));
  // Nodes are committed only after the insertion succeeded, so a refused call adds nothing to the
  // resource table.
  builder.commit();
  return changed(call);
}

Result append(Call& call) { return insert_items(call, std::nullopt); }
Result prepend(Call& call) { return insert_items(call, 0); }
Result insert(Call& call) {
  auto position = call.args.u32("position");
  if (!position) return std::unexpected(position.error());
  return insert_items(call, *position);
}

Result remove(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  const Json* item = call.args.find("item");
  auto rid = item ? reference(*item) : std::nullopt;
  if (!rid) return std::unexpected(call.args.error("item", "expected the rid of a menu item"));
  auto node = call.state.resources.get_as<MenuNode>(*rid, "menu item");
  if (!node) return std::unexpected(call.args.error("item", node.error()));
  auto& list = (*container)->items;
  // The item is looked for by identity among the container's direct items only, so an item inside
  // a nested submenu is not found here.
  auto found = std::ranges::find(list, *node);
  if (found == list.end())
    return std::unexpected(call.args.error("item", "item " + std::to_string(*rid) + " is not in this menu"));
  menu_take_out(**container, static_cast<std::size_t>(found - list.begin()));
  return changed(call);
}

Result remove_at(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto position = call.args.u32("position");
  if (!position) return std::unexpected(position.error());
  auto& list = (*container)->items;
  // A position past the end answers null, with no error and no rebuild.
  if (*position >= list.size()) return nullptr;
  Node removed = menu_take_out(**container, *position);
  // The removed node is not taken out of the resource table here, so the answer still carries its
  // rid.
  return changed(call, reference_json(call.state, removed));
}

Result items(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  Json list = Json::array();
  // Only direct items are listed, each as {rid, id, kind}.
  for (const auto& item : (*container)->items) list.push_back(reference_json(call.state, item));
  return list;
}

Result get(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto id = call.args.string("id");
  if (!id) return std::unexpected(id.error());
  Node found = find_menu_item(**container, *id);
  // The lookup goes by the page's id string, and the answer is null when nothing under the
  // container matches.
  return found ? reference_json(call.state, found) : Json(nullptr);
}

// The popup's widgets stay until it is dismissed and its item, if one was
// chosen, has been activated (which comes after the dismissal).
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
  // Destruction waits for an idle turn because an item's activation arrives after deactivate;
  // destroying the menu at once would drop it before its choice is handled.
  g_idle_add([](gpointer p) -> gboolean {
    // Adopts the reference that popup released from menu, so that reference ends here.
    auto popup = gobject_ptr<GtkWidget>::adopt(GTK_WIDGET(p));  // the reference the popup held
    gtk_widget_destroy(popup.get());
    return G_SOURCE_REMOVE;
  }, menu);
}

Result popup(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET((*window)->window));
  // A window that is not realized or not mapped has no place for the menu to appear, so the call
  // fails.
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET((*window)->window)))
    return std::unexpected("window \"" + (*window)->label + "\" is not shown");
  // Reading rid again cannot fail, since container_arg has already read it.
  auto menu = build_page_menu(call.state, *call.args.u32("rid"), *window);
  if (!menu) return std::unexpected(menu.error());

  // A 1 x 1 rectangle at the point: with north-west gravity on both sides, the menu's top-left
  // corner sits on it.
  GdkRectangle at{0, 0, 1, 1};
  if (const Json* position = call.args.find("at")) {
    if (!position->is_object() || !position->contains("x") || !position->contains("y") || !(*position)["x"].is_number() ||
        !(*position)["y"].is_number())
      return std::unexpected(call.args.error("at", "expected {x, y} in logical pixels of the window, got " + describe_value(*position)));
    // Fractions are cut toward zero, so {x: 10.7, y: 3.2} opens the menu at 10, 3.
    at.x = static_cast<int>((*position)["x"].get<double>());
    at.y = static_cast<int>((*position)["y"].get<double>());
  } else {
    // Without at, the pointer's current position within the window is used; if no pointer is
    // found, the menu opens at 0, 0.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
  }
  GtkWidget* widget = menu->release();  // owned by the popup until it is dismissed
  gtk_menu_attach_to_widget(GTK_MENU(widget), GTK_WIDGET((*window)->window), nullptr);
  g_signal_connect(widget, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  gtk_widget_show_all(widget);
  gtk_menu_popup_at_rect(GTK_MENU(widget), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return nullptr;
}

Result create_default(Call& call) {
  // Without an application the name is empty and the last item reads "About ".
  std::string name = call.app ? call.app->context.package_metadata.name : std::string();
  auto predefined = [](std::string_view item) { return Json{{"kind", "Predefined"}, {"item", item}}; };
  Json options{{"items", Json::array({
      Json{{"kind", "Submenu"}, {"text", "File"}, {"items", Json::array({predefined("CloseWindow"), predefined("Quit")})}},
      Json{{"kind", "Submenu"}, {"text", "Edit"}, {"items", Json::array({predefined("Undo"), predefined("Redo"),
                                                                          predefined("Separator"), predefined("Cut"),
                                                                          predefined("Copy"), predefined("Paste"),
                                                                          predefined("SelectAll")})}},
      Json{{"kind", "Submenu"}, {"text", "View"}, {"items", Json::array({predefined("Fullscreen")})}},
      Json{{"kind", "Submenu"}, {"text", "Window"}, {"items", Json::array({predefined("Minimize"), predefined("Maximize"),
                                                                            predefined("Separator"), predefined("CloseWindow")})}},
      Json{{"kind", "Submenu"}, {"text", "Help"},
           {"items", Json::array({Json{{"kind", "Predefined"}, {"item", "About"}, {"text", "About " + name}}})}},
  })}};
  Builder builder{call.state};
  // The default menu goes through the same Builder as a page's options, so it is checked and
  // committed exactly like a menu made by new.
  auto node = builder.create(MenuKind::Menu, options, 0);
  if (!node) return std::unexpected(node.error());
  builder.commit();
  return Json::array({*call.state.resources.id_of(node->get()), (*node)->id});
}

std::expected<Node, std::string> menu_bar_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  // Only a Menu can be shown as a bar.
  if ((*node)->type != MenuKind::Menu)
    return std::unexpected(call.args.error("rid", "a menu bar is made from a Menu, not from a " + std::string((*node)->kind())));
  return node;
}

Json previous(CoreState& state, const Node& node) {
  // Null when no menu was shown; otherwise [rid, id], with rid null if the node is not in the
  // table.
  if (!node) return nullptr;
  auto rid = state.resources.id_of(node.get());
  return Json::array({rid ? Json(*rid) : Json(nullptr), node->id});
}

Result set_as_app_menu(Call& call) {
  auto menu = menu_bar_arg(call);
  if (!menu) return std::unexpected(menu.error());
  if (!call.app) return std::unexpected(std::string("no application"));
  // The new application menu is recorded before it is shown, so page_menu_in already counts the
  // windows showing it as showing the page's menu.
  Node before = std::exchange(bars_of(call.state).app_menu, *menu);
  set_application_menu(*call.app, {.menu = *menu, .on_choice = page_choice(call.state), .app_menu = true});
  return previous(call.state, before);
}

Result set_as_window_menu(Call& call) {
  auto menu = menu_bar_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  // The window's current page menu is read before the new one replaces it, so the answer is the
  // menu that was shown before.
  Node before = page_menu_in(call.state, **window);
  show_window_menu(call.app, **window, {.menu = *menu, .on_choice = page_choice(call.state), .app_menu = false});
  return previous(call.state, before);
}

Result not_on_this_platform(Call& call) {
  return std::unexpected("menu command " + call.args.command() + " is not supported on this platform");
}

std::expected<Node, std::string> labelled_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  // Every kind except Menu carries text, state and icon fields that these commands read and set.
  if ((*node)->type == MenuKind::Menu) return std::unexpected(call.args.error("rid", "a menu has no text, state or icon of its own"));
  return node;
}

Result text(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return std::unexpected(node.error());
  return (*node)->text;
}

Result set_text(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return std::unexpected(node.error());
  auto text = call.args.string("text");
  if (!text) return std::unexpected(text.error());
  (*node)->text = std::move(*text);
  return changed(call);
}

Result is_enabled(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return std::unexpected(node.error());
  return (*node)->enabled;
}

Result set_enabled(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return std::unexpected(node.error());
  auto enabled = call.args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  (*node)->enabled = *enabled;
  return changed(call);
}

Result set_accelerator(Call& call) {
  auto node = labelled_arg(call);
  if (!node) return std::unexpected(node.error());
  // Submenu and Predefined nodes are refused, whatever accelerator is given.
  if ((*node)->type == MenuKind::Submenu || (*node)->type == MenuKind::Predefined)
    return std::unexpected(call.args.error("rid", "a " + std::string((*node)->kind()) + " has no accelerator"));
  // An absent accelerator clears the node's one; a present one must pass page_accelerator.
  auto accelerator = call.args.optional_string("accelerator");
  if (!accelerator) return std::unexpected(accelerator.error());
  std::optional<Accelerator> parsed;
  if (*accelerator) {
    auto read = page_accelerator(**accelerator);
    if (!read) return std::unexpected(call.args.error("accelerator", read.error()));
    parsed = std::move(*read);
  }
  (*node)->accelerator = std::move(parsed);
  return changed(call);
}

std::expected<Node, std::string> check_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  // Only Check items have a checked state that the page can read or set.
  if ((*node)->type != MenuKind::Check)
    return std::unexpected(call.args.error("rid", "a " + std::string((*node)->kind()) + " cannot be checked"));
  return node;
}

Result is_checked(Call& call) {
  auto node = check_arg(call);
  if (!node) return std::unexpected(node.error());
  return (*node)->checked;
}

Result set_checked(Call& call) {
  auto node = check_arg(call);
  if (!node) return std::unexpected(node.error());
  auto checked = call.args.boolean("checked");
  if (!checked) return std::unexpected(checked.error());
  (*node)->checked = *checked;
  return changed(call);
}

Result set_icon(Call& call) {
  auto node = node_arg(call);
  if (!node) return std::unexpected(node.error());
  if ((*node)->type != MenuKind::Icon)
    return std::unexpected(call.args.error("rid", "a " + std::string((*node)->kind()) + " has no icon"));
  const Json* icon = call.args.find("icon");
  // A call without icon clears the node's icon.
  if (!icon) {
    (*node)->icon = nullptr;
    return changed(call);
  }
  auto rid = reference(*icon);
  // A value that is not a reference is refused, and so is a reference to anything but an image.
  if (!rid) return std::unexpected(call.args.error("icon", "expected the rid of an image or null"));
  auto image = call.state.resources.get_as<Image>(*rid, "image");
  if (!image) return std::unexpected(call.args.error("icon", image.error()));
  (*node)->icon = *image;
  return changed(call);
}

// Two commands served on other platforms answer with an error here rather than being reported as
// unknown.
constexpr Command kCommands[] = {
    {"append", append},
    {"create_default", create_default},
    {"get", get},
    {"insert", insert},
    {"is_checked", is_checked},
    {"is_enabled", is_enabled},
    {"items", items},
    {"new", menu_new},
    {"popup", popup},
    {"prepend", prepend},
    {"remove", remove},
    {"remove_at", remove_at},
    {"set_accelerator", set_accelerator},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_help_menu_for_nsapp", not_on_this_platform},
    {"set_as_window_menu", set_as_window_menu},
    {"set_as_windows_menu_for_nsapp", not_on_this_platform},
    {"set_checked", set_checked},
    {"set_enabled", set_enabled},
    {"set_icon", set_icon},
    {"set_text", set_text},
    {"text", text},
};

}  // namespace

std::expected<gobject_ptr<GtkWidget>, std::string> build_page_menu(CoreState& state, ResourceId rid, Window* window) {
  auto node = state.resources.get_as<MenuNode>(rid, "menu");
  if (!node) return std::unexpected(node.error());
  // Only nodes whose container() is true can be built into a menu widget.
  if (!(*node)->container())
    return std::unexpected("resource " + std::to_string(rid) + " is a " + std::string((*node)->kind()) +
                           ", not a menu or a submenu");
  // The built menu gets no accelerator group, and its choices go through page_choice just like
  // those of the bars.
  return build_menu(**node, {.app = state.app, .window = window, .accelerators = nullptr, .on_choice = page_choice(state)});
}

std::unique_ptr<Facility> make_menu_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("menu", kCommands, std::move(state));
}

}  // namespace shell::core
