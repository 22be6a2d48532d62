/*
 * Turns a menu tree into GTK widgets and sends item activations back to the program. build_into
 * sinks a fresh shell and fills it through populate and item_widget, which recurse into submenus;
 * every activatable item gets a handler holding an ItemTarget. Activation runs through
 * on_item_activate, which records a check item's new state, then either runs a predefined action
 * itself or calls the one MenuChoice shared by the whole build. key_binding is the single
 * translation from Accelerator to toolkit key, used both by check_key_bindings before building and
 * when items are bound. The window functions keep the shown tree in window.menu so the bar can
 * later be rebuilt from it.
 */
#include "shell/gtk/menu_widgets.h"

#include <webkit2/webkit2.h>

#include "shell/gtk/pixbuf.h"
#include "shell/gtk/signal_connect.h"

namespace shell {

std::expected<KeyBinding, std::string> key_binding(const Accelerator& accelerator) {
  // The key is looked up by its toolkit name; the keyval is lowered so that, for example, "S" with
  // shift binds to s plus the shift mask.
  guint keyval = gdk_keyval_from_name(accelerator.key.c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0)
    return std::unexpected("the key \"" + accelerator.key + "\" is not known to the toolkit");
  int modifiers = 0;
  if (accelerator.ctrl) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  return KeyBinding{gdk_keyval_to_lower(keyval), GdkModifierType(modifiers)};
}

namespace {

std::expected<void, std::string> check_below(const MenuNode& node, int depth) {
  // Nodes deeper than MAX_MENU_DEPTH are not checked and count as fine, since they are not built.
  if (depth > MAX_MENU_DEPTH) return {};
  if (node.accelerator)
    if (auto binding = key_binding(*node.accelerator); !binding) return std::unexpected(binding.error());
  for (const auto& item : node.items)
    if (auto ok = check_below(*item, depth + 1); !ok) return ok;
  return {};
}

// ---- the actions of predefined items

const char* editing_command(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedAction::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedAction::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedAction::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case PredefinedAction::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedAction::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    default: return nullptr;
  }
}

// Fields the about details leave unset fall back to the package name and settings version; with a
// null app those fallbacks are empty strings.
void show_about(const App* app, const AboutDetails& about, GtkWindow* owner) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* box = GTK_ABOUT_DIALOG(dialog);
  std::string name = app ? app->context.package_metadata.name : std::string();
  std::string version = app ? app->context.settings.version.value_or("") : std::string();
  gtk_about_dialog_set_program_name(box, about.name.value_or(name).c_str());
  gtk_about_dialog_set_version(box, about.version.value_or(version).c_str());
  if (about.comments && !about.comments->empty()) gtk_about_dialog_set_comments(box, about.comments->c_str());
  if (about.copyright && !about.copyright->empty()) gtk_about_dialog_set_copyright(box, about.copyright->c_str());
  if (about.website && !about.website->empty()) gtk_about_dialog_set_website(box, about.website->c_str());
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
  // Every response, closing included, destroys the dialog; nothing else holds or frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void run_predefined(const App* app, Window* window, const MenuNode& node) {
  // Editing commands need a live window's web view; the other actions skip a missing window,
  // except Quit and About, which still run (About then has no owner).
  bool shown = window && window->alive();
  if (const char* editing = editing_command(node.action)) {
    if (shown) webkit_web_view_execute_editing_command(window->webview->view, editing);
    return;
  }
  GtkWindow* w = shown ? window->window : nullptr;
  switch (node.action) {
    case PredefinedAction::Minimize:
      if (w) gtk_window_iconify(w);
      break;
    case PredefinedAction::Maximize:
      // Toggles: a maximized window is restored, any other is maximized.
      if (w) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
      break;
    case PredefinedAction::Fullscreen:
      if (w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // Without a GdkWindow (not yet realized) the window counts as not fullscreen, so the
        // action enters fullscreen.
        bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
        full ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
      }
      break;
    case PredefinedAction::CloseWindow:
      if (w) gtk_window_close(w);
      break;
    case PredefinedAction::Quit: gtk_main_quit(); break;
    case PredefinedAction::About: show_about(app, node.about, w); break;
    default: break;
  }
}

// ---- activation: the one path from a widget to whoever hears the menu

struct ItemTarget {
  // Weak, so an activation arriving after the node left the tree does nothing.
  std::weak_ptr<MenuNode> node;
  const App* app;
  Window* window;
  // One callback copy shared by all items of a build rather than one per item.
  std::shared_ptr<const MenuChoice> on_choice;
};

void on_item_activate(GtkMenuItem* widget, const ItemTarget& target) {
  auto node = target.node.lock();
  if (!node) return;
  // GTK has already toggled the widget here, so the node takes the state the user just chose
  // before any callback sees it.
  if (node->type == MenuKind::Check) node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  if (node->type == MenuKind::Predefined) {
    run_predefined(target.app, target.window, *node);
    return;
  }
  // An empty MenuChoice is skipped, so building with no listener is allowed.
  if (*target.on_choice) (*target.on_choice)(node);
}

// ---- widgets

struct Building {
  const MenuWidgetContext& context;
  std::shared_ptr<const MenuChoice> on_choice;
};

GtkWidget* labelled_item(const MenuNode& node) {
  const std::string label = mnemonic_label(node.text);
  if (node.type == MenuKind::Check) {
    GtkWidget* item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    return item;
  }
  // An Icon item without an icon falls through to a plain labelled item; a pixbuf that fails to
  // convert leaves just the label.
  if (node.type == MenuKind::Icon && node.icon) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (auto pixbuf = rgba_pixbuf(*node.icon)) {
      constexpr int size = 16;
      // Adopted, as scale_simple returns a new reference; the image widget takes its own.
      auto scaled = gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
      gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
    }
    GtkWidget* text = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(text), label.c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    // Lets the label show the accelerator later added to the item.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(text), item);
    gtk_box_pack_end(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
  }
  return gtk_menu_item_new_with_mnemonic(label.c_str());
}

void populate(const Building& building, GtkMenuShell* shell, const MenuNode& container, int depth);

GtkWidget* item_widget(const Building& building, const std::shared_ptr<MenuNode>& node, int depth) {
  if (node->separator()) return gtk_separator_menu_item_new();
  GtkAccelGroup* accelerators = building.context.accelerators;
  GtkWidget* item = labelled_item(*node);
  gtk_widget_set_sensitive(item, node->enabled);
  if (node->type == MenuKind::Submenu) {
    // Submenu items get neither an accelerator nor an activate handler; their children share the
    // parent's accelerator group.
    gtk_widget_set_name(item, node->id.c_str());
    GtkWidget* submenu = gtk_menu_new();
    if (accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    populate(building, GTK_MENU_SHELL(submenu), *node, depth + 1);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (node->accelerator && accelerators)
    if (auto binding = key_binding(*node->accelerator))
      gtk_widget_add_accelerator(item, "activate", accelerators, binding->keyval, binding->modifiers, GTK_ACCEL_VISIBLE);
  connect(item, "activate",
          [target = ItemTarget{node, building.context.app, building.context.window, building.on_choice}](
              GtkMenuItem* widget) { on_item_activate(widget, target); });
  return item;
}

// Trees put together from several descriptions may nest deeper than one
// description can; what lies below MAX_MENU_DEPTH is not shown.
void populate(const Building& building, GtkMenuShell* shell, const MenuNode& container, int depth) {
  if (depth > MAX_MENU_DEPTH) return;
  for (const auto& item : container.items) gtk_menu_shell_append(shell, item_widget(building, item, depth));
}

gobject_ptr<GtkWidget> build_into(GtkWidget* shell, const MenuNode& menu, const MenuWidgetContext& context) {
  // Sinking the floating reference means the returned pointer owns the shell even though nothing
  // has parented it yet.
  auto owned = gobject_ptr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(shell)));
  populate({context, std::make_shared<const MenuChoice>(context.on_choice)}, GTK_MENU_SHELL(shell), menu, 0);
  gtk_widget_show_all(shell);
  return owned;
}

}  // namespace

std::expected<void, std::string> check_key_bindings(const MenuNode& menu) { return check_below(menu, 0); }

gobject_ptr<GtkWidget> build_menu_bar(const MenuNode& menu, const MenuWidgetContext& context) {
  return build_into(gtk_menu_bar_new(), menu, context);
}

gobject_ptr<GtkWidget> build_menu(const MenuNode& menu, const MenuWidgetContext& context) {
  return build_into(gtk_menu_new(), menu, context);
}

void show_window_menu(App* app, Window& window, WindowMenu menu) {
  // A destroyed window, one without a box, or an empty tree leaves the bar unchanged.
  if (!window.alive() || !window.box || !menu.menu) return;
  // A new accelerator group for each bar, handed to the window together with it, so the old bar's
  // shortcuts go with the old bar.
  auto accelerators = gobject_ptr<GtkAccelGroup>::adopt(gtk_accel_group_new());
  auto bar = build_menu_bar(*menu.menu, {app, &window, accelerators.get(), menu.on_choice});
  window.menu = std::move(menu);
  window.set_menu_bar(std::move(bar), std::move(accelerators));
}

void rebuild_window_menu(App* app, Window& window) {
  // Passes a copy, since show_window_menu moves its argument into window.menu.
  if (window.menu) show_window_menu(app, window, *window.menu);
}

void set_application_menu(App& app, WindowMenu menu) {
  // The flag lets later calls tell windows showing the application menu from those with menus of
  // their own.
  menu.app_menu = true;
  app.menus.app_menu = menu;
  for (const auto& window : app.windows)
    if (!window->menu || window->menu->app_menu) show_window_menu(&app, *window, menu);
}

}  // namespace shell
