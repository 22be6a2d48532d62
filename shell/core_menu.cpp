// The menu module: menus that the page builds, held in the resource table,
// shown as a window's menu bar, as the application menu or as a popup, and
// used by tray icons. Choosing one of their items sends MENU_EVENT to the
// pages with the item's id.
//
// A menu is a description that the page can change at any time; whatever
// shows it builds its widgets from the description and builds them anew after
// a change. Kinds, as the page names them: "Menu" (a menu bar or a popup's
// list; it cannot go inside another menu), "Submenu", "MenuItem", "Check",
// "Icon" (an item with an image) and "Predefined" (an item with a native
// action, or a separator).

#include <algorithm>
#include <array>

#include "shell/core_internal.h"
#include "shell/core_modules.h"
#include "shell/menu.h"

namespace shell::core {

namespace {

// The order must match kKinds, because kind_name indexes that table by the enum's value.
enum class Kind { Menu, Submenu, Normal, Check, Icon, Predefined };

struct KindName {
  Kind kind;
  std::string_view page_name;
  std::string_view resource_kind;
};
// page_name is what the page writes in `kind` and what reference_json answers. resource_kind is
// what MenuNode::kind gives and what error texts quote, as in "a menu item cannot be checked".
constexpr std::array<KindName, 6> kKinds{{
    {Kind::Menu, "Menu", "menu"},
    {Kind::Submenu, "Submenu", "submenu"},
    {Kind::Normal, "MenuItem", "menu item"},
    {Kind::Check, "Check", "check menu item"},
    {Kind::Icon, "Icon", "icon menu item"},
    {Kind::Predefined, "Predefined", "predefined menu item"},
}};

const KindName& kind_name(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The actions a Predefined item can carry. Separator is also MenuNode::action's default, which is
// read only for Predefined items.
enum class Action { Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, CloseWindow, Quit, About };

struct ActionName {
  Action action;
  std::string_view name;
  std::string_view text;
};
// Looked up by name when a Predefined item is read. `text` is the label the item gets when the
// page gives none; a separator shows no label, so its text is empty.
constexpr std::array<ActionName, 13> kActions{{
    {Action::Separator, "Separator", ""},
    {Action::Copy, "Copy", "Copy"},
    {Action::Cut, "Cut", "Cut"},
    {Action::Paste, "Paste", "Paste"},
    {Action::SelectAll, "SelectAll", "Select All"},
    {Action::Undo, "Undo", "Undo"},
    {Action::Redo, "Redo", "Redo"},
    {Action::Minimize, "Minimize", "Minimize"},
    {Action::Maximize, "Maximize", "Maximize"},
    {Action::Fullscreen, "Fullscreen", "Toggle Full Screen"},
    {Action::CloseWindow, "CloseWindow", "Close Window"},
    {Action::Quit, "Quit", "Quit"},
    {Action::About, "About", "About"},
}};
// Items of other desktops that have no meaning here.
constexpr std::array<std::string_view, 5> kForeignActions{"Hide", "HideOthers", "ShowAll", "Services", "BringAllToFront"};

// One menu, submenu or item described by the page and held in the resource table. Every menu that
// lists the node shares it, so one node can appear in several places, and a change to it shows in
// all of them after the next rebuild.
struct MenuNode final : Resource {
  Kind type = Kind::Normal;
  // The page's own id, or "hostapp-menu-item-<rid>" when none was given. This is what MENU_EVENT
  // carries and what `get` searches for.
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::shared_ptr<Image> icon;
  Action action = Action::Separator;
  Json about;  // the About item's details: name, version, comments, copyright, website, authors
  // Filled only for Menu and Submenu nodes; the order is the order shown.
  std::vector<std::shared_ptr<MenuNode>> items;

  std::string_view kind() const override { return kind_name(type).resource_kind; }
  bool container() const { return type == Kind::Menu || type == Kind::Submenu; }
};

using Node = std::shared_ptr<MenuNode>;

// A menu tree nests at most this deep, which keeps the builders' recursion
// bounded whatever the page sends.
constexpr int kMaxDepth = 32;

// Whether `wanted` is `container` itself or lies anywhere below it. This refuses an item that
// would end up containing its own new parent. Past kMaxDepth levels the search stops and answers
// false.
bool contains(const MenuNode& container, const MenuNode* wanted, int depth = 0) {
  if (&container == wanted) return true;
  if (depth > kMaxDepth) return false;
  return std::ranges::any_of(container.items, [&](const Node& item) { return contains(*item, wanted, depth + 1); });
}

// Counts the levels below a node: 0 for an item with no children, 1 for a submenu of plain items,
// 2 when one of those items is itself a submenu with items. Recursion stops just past kMaxDepth.
int depth_of(const MenuNode& node, int depth = 0) {
  int deepest = depth;
  if (depth > kMaxDepth) return depth;
  for (const auto& item : node.items) deepest = std::max(deepest, depth_of(*item, depth + 1));
  return deepest;
}

// ---- accelerators, in the shell's syntax ("CmdOrCtrl+Shift+Q")

struct Binding {
  // An accelerator as the toolkit binds it: a key value and a modifier mask.
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// Parses the shell's syntax, then turns the key name into a toolkit key value and the flags into
// modifier masks. A key the toolkit does not know is refused here, so an accelerator that was
// accepted converts again later. The key value is lowered, so "Shift+Q" binds q with the Shift
// mask.
std::expected<Binding, std::string> parse_accelerator(std::string_view text) {
  auto accelerator = shell::parse_accelerator(text);
  if (!accelerator) return std::unexpected(accelerator.error());
  guint key = gdk_keyval_from_name(accelerator->key.c_str());
  if (key == 0 || key == GDK_KEY_VoidSymbol)
    return std::unexpected("invalid accelerator \"" + std::string(text) + "\": the key is not known to the toolkit");
  int modifiers = 0;
  if (accelerator->ctrl) modifiers |= GDK_CONTROL_MASK;
  if (accelerator->alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator->shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator->super) modifiers |= GDK_SUPER_MASK;
  return Binding{gdk_keyval_to_lower(key), GdkModifierType(modifiers)};
}

// ---- reading the page's descriptions

std::expected<Kind, std::string> kind_named(std::string_view name) {
  // Names match exactly, case included, so "menuitem" is refused.
  for (const auto& k : kKinds)
    if (k.page_name == name) return k.kind;
  return std::unexpected("unknown menu item kind \"" + std::string(name) +
                         "\": expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
}

// Reads the page's descriptions into MenuNodes, adding every new node to the state's resource
// table.
struct Builder {
  CoreState& state;

  // An item that the page refers to: its rid, or [rid, kind], or {rid}.
  std::optional<ResourceId> reference(const Json& value) const {
    // Three forms are accepted: 7, [7, "Check"] and {"rid": 7}; the kind in the array form is not
    // checked. Anything else, including a string, is not a reference, and item reads it as options
    // instead.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() > 0))
      return static_cast<ResourceId>(value.get<std::int64_t>());
    if (value.is_array() && !value.empty() && value[0].is_number_integer() && value[0].get<std::int64_t>() > 0)
      return static_cast<ResourceId>(value[0].get<std::int64_t>());
    if (value.is_object() && value.contains("rid") && value["rid"].is_number_integer() &&
        value["rid"].get<std::int64_t>() > 0)
      return static_cast<ResourceId>(value["rid"].get<std::int64_t>());
    return std::nullopt;
  }

  std::expected<Node, std::string> existing(ResourceId rid) const {
    auto node = state.resources.get_as<MenuNode>(rid, "menu item");
    if (!node) return node;
    // A Menu may only be a root (a menu bar or a popup's list), so a reference to one as a child
    // is refused.
    if ((*node)->type == Kind::Menu) return std::unexpected("menu " + std::to_string(rid) + " cannot go inside another menu");
    return node;
  }

  // An item of an `items` list: a reference, or the options of a new item,
  // whose kind is named by `kind` or follows from its options.
  std::expected<Node, std::string> item(const Json& value, int depth) {
    if (auto rid = reference(value)) return existing(*rid);
    if (!value.is_object())
      return std::unexpected("expected a menu item (its rid, or the options of a new one), got " + describe_value(value));
    Kind kind = Kind::Normal;
    // Without `kind`, the first of these keys that is present decides: `items` makes a Submenu,
    // `item` a Predefined, `checked` a Check and `icon` an Icon; none of them makes a MenuItem. So
    // {"checked": false, "icon": 3} reads as a Check.
    if (auto k = value.find("kind"); k != value.end()) {
      if (!k->is_string()) return std::unexpected("a menu item's `kind` must be a string, got " + describe_value(*k));
      auto named = kind_named(k->get<std::string>());
      if (!named) return std::unexpected(named.error());
      kind = *named;
    } else if (value.contains("items")) {
      kind = Kind::Submenu;
    } else if (value.contains("item")) {
      kind = Kind::Predefined;
    } else if (value.contains("checked")) {
      kind = Kind::Check;
    } else if (value.contains("icon")) {
      kind = Kind::Icon;
    }
    if (kind == Kind::Menu) return std::unexpected(std::string("a Menu cannot go inside another menu"));
    return create(kind, value, depth);
  }

  std::expected<Node, std::string> create(Kind kind, const Json& options, int depth) {
    // The root is at depth 0, and each nested `items` list adds one, so a child at depth 33 is
    // refused.
    if (depth > kMaxDepth) return std::unexpected("menus nest at most " + std::to_string(kMaxDepth) + " deep");
    // Null options stand for none; menu_new passes null when the page sent no `options`.
    if (!options.is_null() && !options.is_object())
      return std::unexpected("expected the options of a " + std::string(kind_name(kind).page_name) + ", got " +
                             describe_value(options));
    auto node = std::make_shared<MenuNode>();
    node->type = kind;
    // Absent and null keys read as not given, while a value of the wrong type is an error rather
    // than being ignored.
    auto text_of = [&](const char* key) -> std::expected<std::optional<std::string>, std::string> {
      if (!options.is_object() || !options.contains(key) || options[key].is_null()) return std::nullopt;
      if (!options[key].is_string()) return std::unexpected(std::string("`") + key + "` must be a string, got " + describe_value(options[key]));
      return options[key].get<std::string>();
    };
    auto bool_of = [&](const char* key, bool fallback) -> std::expected<bool, std::string> {
      if (!options.is_object() || !options.contains(key) || options[key].is_null()) return fallback;
      if (!options[key].is_boolean()) return std::unexpected(std::string("`") + key + "` must be a boolean, got " + describe_value(options[key]));
      return options[key].get<bool>();
    };

    // Any failure returns before this node goes into the resource table, although children read
    // before the failure have already been added there.
    auto id = text_of("id");
    if (!id) return std::unexpected(id.error());
    auto text = text_of("text");
    if (!text) return std::unexpected(text.error());
    auto enabled = bool_of("enabled", true);
    if (!enabled) return std::unexpected(enabled.error());
    auto checked = bool_of("checked", false);
    if (!checked) return std::unexpected(checked.error());
    auto accelerator = text_of("accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    // The accelerator is only checked here. Its text is what gets stored, and item_widget parses
    // it again each time it builds the widget.
    if (*accelerator) {
      if (auto parsed = parse_accelerator(**accelerator); !parsed) return std::unexpected(parsed.error());
    }
    node->text = text->value_or("");
    node->enabled = *enabled;
    node->checked = *checked;
    node->accelerator = *accelerator;

    // Only Icon items take an image; other kinds ignore an `icon` option.
    if (kind == Kind::Icon && options.is_object() && options.contains("icon") && !options["icon"].is_null()) {
      auto rid = reference(options["icon"]);
      if (!rid) return std::unexpected("`icon` must be the rid of an image, got " + describe_value(options["icon"]));
      auto image = state.resources.get_as<Image>(*rid, "image");
      if (!image) return std::unexpected(image.error());
      node->icon = *image;
    }
    if (kind == Kind::Predefined) {
      // `item` is either the action's name ("Copy") or an object with a single key that names the
      // action and whose value holds the details, as in {"About": {"name": ..., "version": ...}}.
      // The details are kept whatever the action is, but only About reads them.
      const Json* item = options.is_object() && options.contains("item") ? &options["item"] : nullptr;
      std::string name;
      if (item && item->is_string()) {
        name = item->get<std::string>();
      } else if (item && item->is_object() && item->size() == 1) {
        name = item->begin().key();
        node->about = item->begin().value();
      } else {
        return std::unexpected(std::string("a Predefined item needs `item`: Separator, Copy, Cut, Paste, SelectAll, "
                                           "Undo, Redo, Minimize, Maximize, Fullscreen, CloseWindow, Quit or About"));
      }
      auto found = std::ranges::find(kActions, name, &ActionName::name);
      if (found == kActions.end()) {
        // A name from another desktop gets its own message, so the page can tell an unsupported
        // item from a misspelt one.
        if (std::ranges::find(kForeignActions, name) != kForeignActions.end())
          return std::unexpected("the predefined item " + name + " is not supported on this platform");
        return std::unexpected("unknown predefined item \"" + name + "\"");
      }
      node->action = found->action;
      // A text from the page wins; otherwise the action's default label is used, for example
      // "Select All" for SelectAll.
      if (!*text) node->text = std::string(found->text);
    }
    if (node->container() && options.is_object() && options.contains("items") && !options["items"].is_null()) {
      if (!options["items"].is_array()) return std::unexpected("`items` must be an array, got " + describe_value(options["items"]));
      // Each child is read one level deeper, either by reference or as a new item, in the order
      // listed.
      for (const Json& value : options["items"]) {
        auto child = item(value, depth + 1);
        if (!child) return std::unexpected(child.error());
        node->items.push_back(std::move(*child));
      }
    }
    // Every item the page described gets a resource id, so that it can be
    // reached later (`items`, `get`).
    ResourceId rid = state.resources.add(node);
    // The generated id needs the rid, so it is set only after the node has been added.
    node->id = id->value_or("hostapp-menu-item-" + std::to_string(rid));
    return node;
  }
};

// The page's view of one node: {rid, id, kind}. rid is null once the node is no longer in the
// resource table.
Json reference_json(CoreState& state, const Node& node) {
  auto rid = state.resources.id_of(node.get());
  return Json{{"rid", rid ? Json(*rid) : Json(nullptr)}, {"id", node->id}, {"kind", kind_name(node->type).page_name}};
}

// ---- widgets

struct ItemTarget {
  // Handler data for one item widget, freed together with its signal connection. The node is held
  // weakly, so a widget left over after its node has gone does nothing; window is where Predefined
  // actions act.
  CoreState* state;
  std::weak_ptr<MenuNode> node;
  Window* window;
};

void schedule_rebuild(CoreState& state);

void run_action(CoreState& state, const MenuNode& node, Window* window) {
  // The web view and the window are used only while the window is alive. Otherwise the editing and
  // window actions do nothing, while Quit and About still work.
  WebKitWebView* view = window && window->alive() ? window->webview->view : nullptr;
  const char* editing = nullptr;
  switch (node.action) {
    case Action::Copy: editing = WEBKIT_EDITING_COMMAND_COPY; break;
    case Action::Cut: editing = WEBKIT_EDITING_COMMAND_CUT; break;
    case Action::Paste: editing = WEBKIT_EDITING_COMMAND_PASTE; break;
    case Action::SelectAll: editing = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    case Action::Undo: editing = WEBKIT_EDITING_COMMAND_UNDO; break;
    case Action::Redo: editing = WEBKIT_EDITING_COMMAND_REDO; break;
    default: break;
  }
  // The editing actions act on the page in that window's web view, not on the toolkit's own
  // widgets.
  if (editing) {
    if (view) webkit_web_view_execute_editing_command(view, editing);
    return;
  }
  GtkWindow* w = window && window->alive() ? window->window : nullptr;
  switch (node.action) {
    case Action::Minimize:
      if (w) gtk_window_iconify(w);
      break;
    case Action::Maximize:
      // Maximize and Fullscreen toggle: each reads the current state and switches to the other
      // one.
      if (w) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
      break;
    case Action::Fullscreen:
      if (w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // When the window has no GdkWindow yet, it counts as not full screen, so the action makes
        // it full screen.
        bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
        full ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
      }
      break;
    case Action::CloseWindow:
      if (w) gtk_window_close(w);
      break;
    // Quits the toolkit's main loop directly, without closing the windows first.
    case Action::Quit: gtk_main_quit(); break;
    case Action::About: {
      GtkWidget* dialog = gtk_about_dialog_new();
      // Each About field comes from the item's details when it is a string there, and otherwise
      // from the fallback: the program name and version come from the application's context, and
      // the other fields are left unset. So {"About": {"version": "2"}} shows the package name
      // with version 2.
      auto text = [&](const char* key, std::string fallback) {
        return node.about.is_object() && node.about.contains(key) && node.about[key].is_string()
                   ? node.about[key].get<std::string>()
                   : fallback;
      };
      std::string name = state.app ? state.app->context.package_metadata.name : std::string();
      std::string version = state.app ? state.app->context.settings.version.value_or("") : std::string();
      GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
      gtk_about_dialog_set_program_name(about, text("name", name).c_str());
      gtk_about_dialog_set_version(about, text("version", version).c_str());
      if (auto comments = text("comments", ""); !comments.empty()) gtk_about_dialog_set_comments(about, comments.c_str());
      if (auto copyright = text("copyright", ""); !copyright.empty()) gtk_about_dialog_set_copyright(about, copyright.c_str());
      if (auto website = text("website", ""); !website.empty()) gtk_about_dialog_set_website(about, website.c_str());
      if (w) gtk_window_set_transient_for(GTK_WINDOW(dialog), w);
      // The dialog destroys itself on any response, including its close button.
      g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(dialog);
      break;
    }
    default: break;
  }
}

// This runs inside the widget's own signal, so it only changes the description and queues a
// rebuild; it never destroys widgets here.
void on_item_activate(GtkMenuItem* widget, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  Node node = target->node.lock();
  if (!node) return;
  CoreState& state = *target->state;
  if (node->type == Kind::Check) {
    // A Check item takes the state its widget now shows, and the queued rebuild carries that state
    // to every other widget that shows the same node.
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    schedule_rebuild(state);  // other places that show the item
  }
  if (node->type == Kind::Predefined) {
    run_action(state, *node, target->window);
    return;
  }
  // All other kinds send MENU_EVENT to the pages with the node's id; Predefined items never send
  // it.
  emit_event(state, MENU_EVENT, EventTarget{}, node->id);
}

// The widget for an item's label. An Icon item with no image falls back to a plain labelled item.
GtkWidget* labelled_item(const MenuNode& node) {
  if (node.type == Kind::Check) {
    GtkWidget* item = gtk_check_menu_item_new_with_mnemonic(mnemonic_label(node.text).c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    return item;
  }
  if (node.type == Kind::Icon && node.icon) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (auto pixbuf = pixbuf_of(*node.icon)) {
      // Images are scaled to 16 by 16 whatever their size; an image that yields no pixbuf leaves
      // only the label.
      int size = 16;
      auto scaled = gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
      gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
    }
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_label(node.text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Linking the label to the item lets it show the accelerator later added to the item.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
  }
  return gtk_menu_item_new_with_mnemonic(mnemonic_label(node.text).c_str());
}

void populate(CoreState& state, GtkMenuShell* shell, const MenuNode& container, GtkAccelGroup* accel, Window* window,
              int depth = 0);

// Builds one node's widget, recursing through populate for a submenu at depth + 1.
GtkWidget* item_widget(CoreState& state, const Node& node, GtkAccelGroup* accel, Window* window, int depth) {
  if (node->type == Kind::Predefined && node->action == Action::Separator) return gtk_separator_menu_item_new();
  GtkWidget* item = labelled_item(*node);
  gtk_widget_set_sensitive(item, node->enabled);
  // A submenu's own item takes no accelerator and sends no event. Its menu shares the accel group,
  // so its children's shortcuts still work from the window.
  if (node->type == Kind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accel) gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
    populate(state, GTK_MENU_SHELL(submenu), *node, accel, window, depth + 1);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  // Shortcuts are bound only where an accel group is given, which means menu bars; build_page_menu
  // passes none. A text that no longer parses is skipped.
  if (node->accelerator && accel) {
    if (auto binding = parse_accelerator(*node->accelerator))
      gtk_widget_add_accelerator(item, "activate", accel, binding->key, binding->modifiers, GTK_ACCEL_VISIBLE);
  }
  // The destroy notify frees the ItemTarget when the handler is disconnected, which happens when
  // the widget is destroyed.
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemTarget{&state, node, window},
                        [](gpointer p, GClosure*) { delete static_cast<ItemTarget*>(p); }, GConnectFlags{});
  return item;
}

// Menus put together from several descriptions may nest deeper than one
// description can; what lies below kMaxDepth is not shown.
void populate(CoreState& state, GtkMenuShell* shell, const MenuNode& container, GtkAccelGroup* accel, Window* window,
              int depth) {
  if (depth > kMaxDepth) return;
  for (const auto& item : container.items) gtk_menu_shell_append(shell, item_widget(state, item, accel, window, depth));
}

}  // namespace

// ---- menu bars in windows

// A page menu shown as the menu bar of one window. Other menu bars of the
// window (the host's application menu) are hidden while it shows, which
// also turns their shortcuts off.
struct ShownBar {
  Window* window = nullptr;
  // Holds its own reference, sunk in show_bar, so removing the bar from the window's box does not
  // destroy it.
  gobject_ptr<GtkWidget> bar;
  // Replaced on every fill_bar, so shortcuts of items that are gone stop working.
  gobject_ptr<GtkAccelGroup> accel;
  Node root;
  // Marks a bar that shows the application menu rather than the window's own menu; set_as_app_menu
  // replaces only these.
  bool app_menu = false;
  // The window's bars that were visible before this one showed, each referenced so that take_down
  // can show it again.
  std::vector<gobject_ptr<GtkWidget>> hidden;
};

// One per state, shared by all windows: the application menu, every bar that is shown, and whether
// a rebuild is already queued.
struct MenuBars {
  Node app_menu;
  std::vector<ShownBar> shown;
  // Coalesces changes: however many changes come before the idle callback runs, they cause one
  // rebuild.
  bool rebuild_pending = false;
};

namespace {

MenuBars& bars_of(CoreState& state) {
  // Created on first use, so a state that never shows a bar never holds one.
  if (!state.menu_bars) state.menu_bars = std::make_shared<MenuBars>();
  return *state.menu_bars;
}

// The height the toolkit would give the widget, used to measure bars as they are added and
// removed.
int natural_height(GtkWidget* widget) {
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(widget, &minimum, &natural);
  return natural;
}

// Grows or shrinks the window by what was added above the web view, so that
// the web view keeps its size.
void resize_by(Window& w, int delta) {
  if (delta == 0) return;
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  // For example, a 28-pixel page bar that replaces a 24-pixel host bar grows an 800×600 window to
  // 800×604. The height never drops below 1.
  gtk_window_resize(w.window, width, std::max(1, height + delta));
}

// Rebuilds the bar's items from the current description. The old accel group comes off the window
// before a new one goes on.
void fill_bar(CoreState& state, ShownBar& shown) {
  gtk_container_foreach(GTK_CONTAINER(shown.bar.get()), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
                        nullptr);
  if (shown.accel) gtk_window_remove_accel_group(shown.window->window, shown.accel.get());
  shown.accel = gobject_ptr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(shown.window->window, shown.accel.get());
  populate(state, GTK_MENU_SHELL(shown.bar.get()), *shown.root, shown.accel.get(), shown.window);
  gtk_widget_show_all(shown.bar.get());
}

void take_down(ShownBar& shown) {
  // A window that is no longer alive has no widgets left to change.
  if (!shown.window->alive()) return;
  // Measured while the bar is still packed, before it is removed.
  int before = natural_height(shown.bar.get());
  int restored = 0;
  gtk_container_remove(GTK_CONTAINER(shown.window->box), shown.bar.get());
  if (shown.accel) gtk_window_remove_accel_group(shown.window->window, shown.accel.get());
  // Each hidden bar is shown again and measured, so the window shrinks or grows by the difference;
  // the caller removes the entry from MenuBars.
  for (auto& bar : shown.hidden) {
    gtk_widget_show(bar.get());
    restored += natural_height(bar.get());
  }
  resize_by(*shown.window, restored - before);
}

// Shows root as the first child of the window's box. Every visible menu bar already there is
// hidden and kept, so take_down can show it again.
void show_bar(CoreState& state, Window& w, Node root, bool app_menu) {
  MenuBars& bars = bars_of(state);
  ShownBar shown;
  shown.window = &w;
  shown.root = std::move(root);
  shown.app_menu = app_menu;
  // The sunk reference belongs to the bar from the start, independent of the box.
  shown.bar = gobject_ptr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())));
  int hidden_height = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.box));
  for (GList* c = children; c; c = c->next) {
    auto* child = GTK_WIDGET(c->data);
    if (GTK_IS_MENU_BAR(child) && gtk_widget_get_visible(child)) {
      hidden_height += natural_height(child);
      gtk_widget_hide(child);
      shown.hidden.push_back(gobject_ptr<GtkWidget>::ref(child));
    }
  }
  g_list_free(children);
  fill_bar(state, shown);
  gtk_box_pack_start(w.box, shown.bar.get(), FALSE, FALSE, 0);
  // Packed and then moved to position 0, so the bar sits above the web view.
  gtk_box_reorder_child(w.box, shown.bar.get(), 0);
  resize_by(w, natural_height(shown.bar.get()) - hidden_height);
  bars.shown.push_back(std::move(shown));
}

gboolean rebuild_bars(gpointer data) {
  // The idle callback owns the heap weak pointer, and the unique_ptr frees it on every return
  // path.
  std::unique_ptr<std::weak_ptr<CoreState>> weak(static_cast<std::weak_ptr<CoreState>*>(data));
  auto held = weak->lock();
  // A state destroyed before idle time makes the callback do nothing.
  if (!held) return G_SOURCE_REMOVE;
  CoreState& state = *held;
  MenuBars& bars = bars_of(state);
  // Cleared first, so a change made by an observer queues another rebuild instead of being lost.
  bars.rebuild_pending = false;
  // Bars of closed windows are dropped before any filling happens.
  std::erase_if(bars.shown, [](const ShownBar& s) { return !s.window->alive(); });
  for (auto& shown : bars.shown) fill_bar(state, shown);
  // Observers kept in the state rebuild whatever else shows these descriptions.
  for (auto& observer : state.menu_observers) observer();
  return G_SOURCE_REMOVE;
}

// Widgets are built anew after the current signal has finished, never while
// one of them is still emitting.
void schedule_rebuild(CoreState& state) {
  MenuBars& bars = bars_of(state);
  if (bars.rebuild_pending) return;
  bars.rebuild_pending = true;
  // The weak pointer keeps the callback from touching a state destroyed before it runs.
  g_idle_add(rebuild_bars, new std::weak_ptr<CoreState>(state.weak_from_this()));
}

// ---- commands

std::expected<Node, std::string> node_arg(const Call& call, std::string_view key = "rid") {
  // The rid is read as an unsigned 32-bit integer and looked up as a MenuNode; a failed lookup is
  // wrapped with the key.
  auto rid = call.args.u32(key);
  if (!rid) return std::unexpected(rid.error());
  auto node = call.state.resources.get_as<MenuNode>(*rid, "menu item");
  if (!node) return std::unexpected(call.args.error(key, node.error()));
  return node;
}

// Accepts only a Menu or a Submenu.
std::expected<Node, std::string> container_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  if (!(*node)->container())
    return std::unexpected(call.args.error("rid", "resource " + std::to_string(*call.args.u32("rid")) + " is a " +
                                                      std::string((*node)->kind()) + ", not a menu or a submenu"));
  return node;
}

// Reads `items` and builds every entry before the caller touches the container, so a bad entry
// leaves the list unchanged. An entry that is or holds the container, or that has 32 or more
// levels below it, is refused.
std::expected<std::vector<Node>, std::string> items_arg(const Call& call, const Node& container) {
  const Json* value = call.args.find("items");
  if (!value) return std::unexpected(call.args.error("items", "missing required key items"));
  // A single entry is read as a one-item list, so "items": 5 means [5].
  Json list = value->is_array() ? *value : Json::array({*value});
  Builder builder{call.state};
  std::vector<Node> items;
  for (const Json& entry : list) {
    auto item = builder.item(entry, depth_of(*container) + 1);
    if (!item) return std::unexpected(call.args.error("items", item.error()));
    if (contains(**item, container.get()))
      return std::unexpected(call.args.error("items", "a submenu cannot go inside itself"));
    if (depth_of(**item) + 1 > kMaxDepth)
      return std::unexpected(call.args.error("items", "menus nest at most " + std::to_string(kMaxDepth) + " deep"));
    items.push_back(std::move(*item));
  }
  return items;
}

// Every command that changes a description ends here, so the widgets are rebuilt once the main
// loop is idle. answer is passed through, null by default.
Result changed(Call& call, Json answer = nullptr) {
  schedule_rebuild(call.state);
  return answer;
}

// `kind` may name any kind, Menu included. The answer is [rid, id].
Result menu_new(Call& call) {
  auto kind_text = call.args.string("kind");
  if (!kind_text) return std::unexpected(kind_text.error());
  auto kind = kind_named(*kind_text);
  if (!kind) return std::unexpected(call.args.error("kind", kind.error()));
  const Json* options = call.args.find("options");
  auto node = Builder{call.state}.create(*kind, options ? *options : Json(), 0);
  if (!node) return std::unexpected(call.args.error("options", node.error()));
  // create always adds the node to the table, so id_of finds it.
  return Json::array({*call.state.resources.id_of(node->get()), (*node)->id});
}

Result insert_items(Call& call, std::optional<std::size_t> position) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto items = items_arg(call, *container);
  if (!items) return std::unexpected(items.error());
  auto& list = (*container)->items;
  // The position is clamped: 10 in a list of 3 inserts at 3, and no position appends.
  std::size_t at = std::min(position.value_or(list.size()), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
  return changed(call);
}

Result append(Call& call) { return insert_items(call, std::nullopt); }
Result prepend(Call& call) { return insert_items(call, 0); }
Result insert(Call& call) {
  auto position = call.args.u32("position");
  if (!position) return std::unexpected(position.error());
  return insert_items(call, *position);
}

// Removes the item from this container only; it stays in the resource table and in any other menu
// that lists it.
Result remove(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  const Json* item = call.args.find("item");
  auto rid = item ? Builder{call.state}.reference(*item) : std::nullopt;
  if (!rid) return std::unexpected(call.args.error("item", "expected the rid of a menu item"));
  auto node = call.state.resources.get_as<MenuNode>(*rid, "menu item");
  if (!node) return std::unexpected(call.args.error("item", node.error()));
  auto& list = (*container)->items;
  // Compared by node rather than by id, so only the first occurrence of that node goes.
  auto found = std::ranges::find(list, *node);
  if (found == list.end())
    return std::unexpected(call.args.error("item", "item " + std::to_string(*rid) + " is not in this menu"));
  list.erase(found);
  return changed(call);
}

Result remove_at(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto position = call.args.u32("position");
  if (!position) return std::unexpected(position.error());
  auto& list = (*container)->items;
  // An index past the end answers null and changes nothing, so no rebuild is queued.
  if (*position >= list.size()) return nullptr;
  Node removed = list[*position];
  list.erase(list.begin() + *position);
  return changed(call, reference_json(call.state, removed));
}

Result items(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  Json list = Json::array();
  for (const auto& item : (*container)->items) list.push_back(reference_json(call.state, item));
  return list;
}

// Depth-first, with each item compared before its children. For [A (a submenu holding "x"), B
// ("x")], A's child is found first.
Node find_by_id(const MenuNode& container, const std::string& id, int depth = 0) {
  if (depth > kMaxDepth) return nullptr;
  for (const auto& item : container.items) {
    if (item->id == id) return item;
    if (item->container())
      if (Node found = find_by_id(*item, id, depth + 1)) return found;
  }
  return nullptr;
}

Result get(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto id = call.args.string("id");
  if (!id) return std::unexpected(id.error());
  Node found = find_by_id(**container, *id);
  // null when nothing below the container has that id; the container's own id is never compared.
  return found ? reference_json(call.state, found) : Json(nullptr);
}

// The popup's widgets stay until it is dismissed and its item, if one was
// chosen, has been activated (which comes after the dismissal).
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
  g_idle_add([](gpointer p) -> gboolean {
    gtk_widget_destroy(GTK_WIDGET(p));
    g_object_unref(p);
    return G_SOURCE_REMOVE;
  }, menu);
}

Result popup(Call& call) {
  auto container = container_arg(call);
  if (!container) return std::unexpected(container.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET((*window)->window));
  // A popup needs the window's GdkWindow and a mapped window to position against.
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET((*window)->window)))
    return std::unexpected("window \"" + (*window)->label + "\" is not shown");
  // container_arg has already read the rid, so reading it again here cannot fail.
  auto menu = build_page_menu(call.state, *call.args.u32("rid"), *window);
  if (!menu) return std::unexpected(menu.error());

  // A 1×1 rectangle at the point, with both gravities north-west, puts the menu's top-left corner
  // on that point.
  GdkRectangle at{0, 0, 1, 1};
  if (const Json* position = call.args.find("at")) {
    if (!position->is_object() || !position->contains("x") || !position->contains("y") || !(*position)["x"].is_number() ||
        !(*position)["y"].is_number())
      return std::unexpected(call.args.error("at", "expected {x, y} in logical pixels of the window, got " + describe_value(*position)));
    // Logical pixels are truncated toward zero, so 10.7 becomes 10.
    at.x = static_cast<int>((*position)["x"].get<double>());
    at.y = static_cast<int>((*position)["y"].get<double>());
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
    // Without `at`, the menu opens at the pointer's position in the window. With no pointer
    // device, the rectangle stays at 0,0.
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
  }
  GtkWidget* widget = menu->release();  // owned by the popup until it is dismissed
  gtk_menu_attach_to_widget(GTK_MENU(widget), GTK_WIDGET((*window)->window), nullptr);
  // Tearing down is deferred to the deactivate handler, which also drops the reference released
  // above.
  g_signal_connect(widget, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  gtk_widget_show_all(widget);
  gtk_menu_popup_at_rect(GTK_MENU(widget), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return nullptr;
}

// Builds the standard File, Edit, View, Window and Help menu from the Predefined actions, with the
// Help item titled after the package name. The answer is [rid, id], as for `new`, and the menu
// shows nowhere until it is set as a menu.
Result create_default(Call& call) {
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
  auto node = Builder{call.state}.create(Kind::Menu, options, 0);
  if (!node) return std::unexpected(node.error());
  return Json::array({*call.state.resources.id_of(node->get()), (*node)->id});
}

std::expected<Node, std::string> menu_bar_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  if ((*node)->type != Kind::Menu)
    return std::unexpected(call.args.error("rid", "a menu bar is made from a Menu, not from a " + std::string((*node)->kind())));
  return node;
}

// null when nothing was replaced; otherwise [rid, id], with rid null if the node has left the
// table.
Json previous(CoreState& state, const Node& node) {
  if (!node) return nullptr;
  auto rid = state.resources.id_of(node.get());
  return Json::array({rid ? Json(*rid) : Json(nullptr), node->id});
}

// The new application menu replaces the bars that showed the old one and appears on every live
// window that has no menu of its own; windows that have one keep it. The answer is the previous
// application menu.
Result set_as_app_menu(Call& call) {
  auto menu = menu_bar_arg(call);
  if (!menu) return std::unexpected(menu.error());
  if (!call.app) return std::unexpected(std::string("no application"));
  MenuBars& bars = bars_of(call.state);
  Node before = std::exchange(bars.app_menu, *menu);
  for (auto& shown : bars.shown)
    if (shown.app_menu) take_down(shown);
  // Drops the bars just taken down and those of closed windows, so the loop below sees only
  // windows that show their own menu.
  std::erase_if(bars.shown, [](const ShownBar& s) { return s.app_menu || !s.window->alive(); });
  for (const auto& w : call.app->windows) {
    if (!w->alive()) continue;
    bool own = std::ranges::any_of(bars.shown, [&](const ShownBar& s) { return s.window == w.get(); });
    if (!own) show_bar(call.state, *w, *menu, true);
  }
  return previous(call.state, before);
}

// Whatever the window showed, its own menu or the application menu, is taken down and replaced.
// The answer reports that menu.
Result set_as_window_menu(Call& call) {
  auto menu = menu_bar_arg(call);
  if (!menu) return std::unexpected(menu.error());
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  MenuBars& bars = bars_of(call.state);
  Node before;
  for (auto& shown : bars.shown)
    if (shown.window == *window) {
      before = shown.root;
      take_down(shown);
    }
  std::erase_if(bars.shown, [&](const ShownBar& s) { return s.window == *window; });
  show_bar(call.state, **window, *menu, false);
  return previous(call.state, before);
}

// Answers the two commands named for another desktop's menus.
Result not_on_this_platform(Call& call) {
  return std::unexpected("menu command " + call.args.command() + " is not supported on this platform");
}

std::expected<Node, std::string> labelled_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  // A Menu only lists items, so the text, state and accelerator commands refuse it.
  if ((*node)->type == Kind::Menu) return std::unexpected(call.args.error("rid", "a menu has no text, state or icon of its own"));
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
  if ((*node)->type == Kind::Submenu || (*node)->type == Kind::Predefined)
    return std::unexpected(call.args.error("rid", "a " + std::string((*node)->kind()) + " has no accelerator"));
  // An absent or null accelerator clears it. A text is checked before it is stored, so item_widget
  // can bind it later.
  auto accelerator = call.args.optional_string("accelerator");
  if (!accelerator) return std::unexpected(accelerator.error());
  if (*accelerator)
    if (auto parsed = parse_accelerator(**accelerator); !parsed)
      return std::unexpected(call.args.error("accelerator", parsed.error()));
  (*node)->accelerator = *accelerator;
  return changed(call);
}

std::expected<Node, std::string> check_arg(const Call& call) {
  auto node = node_arg(call);
  if (!node) return node;
  if ((*node)->type != Kind::Check)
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

// Icon items only. An absent or null `icon` clears the image, and the item then shows as a plain
// labelled item.
Result set_icon(Call& call) {
  auto node = node_arg(call);
  if (!node) return std::unexpected(node.error());
  if ((*node)->type != Kind::Icon)
    return std::unexpected(call.args.error("rid", "a " + std::string((*node)->kind()) + " has no icon"));
  const Json* icon = call.args.find("icon");
  if (!icon) {
    (*node)->icon = nullptr;
    return changed(call);
  }
  auto rid = Builder{call.state}.reference(*icon);
  if (!rid) return std::unexpected(call.args.error("icon", "expected the rid of an image or null"));
  auto image = call.state.resources.get_as<Image>(*rid, "image");
  if (!image) return std::unexpected(call.args.error("icon", image.error()));
  (*node)->icon = *image;
  return changed(call);
}

// Command names as the page sends them, each mapped to its handler.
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

// Builds the widgets of a Menu or Submenu as a standalone GtkMenu, owned by the returned pointer.
// No accel group is passed, so its items bind no shortcuts; window is where their Predefined
// actions act.
std::expected<gobject_ptr<GtkWidget>, std::string> build_page_menu(CoreState& state, ResourceId rid, Window* window) {
  auto node = state.resources.get_as<MenuNode>(rid, "menu");
  if (!node) return std::unexpected(node.error());
  if (!(*node)->container())
    return std::unexpected("resource " + std::to_string(rid) + " is a " + std::string((*node)->kind()) +
                           ", not a menu or a submenu");
  // Sinking the floating reference leaves the caller a plain reference, which popup later
  // releases.
  auto menu = gobject_ptr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  populate(state, GTK_MENU_SHELL(menu.get()), **node, nullptr, window);
  gtk_widget_show_all(menu.get());
  return menu;
}

std::unique_ptr<Facility> make_menu_module(std::shared_ptr<CoreState> state) {
  // The module answers the commands in kCommands under "menu" and shares the state with the other
  // core modules.
  return std::make_unique<Module>("menu", kCommands, std::move(state));
}

}  // namespace shell::core
