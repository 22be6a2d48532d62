#include "shell/menu.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "shell/app_internal.h"
#include "shell/gobject_ptr.h"
#include "shell/task.h"

namespace shell {

// ---------------------------------------------------------------------------
// Accelerator syntax and labels (no GTK)

namespace {

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

enum class Modifier { Ctrl, Alt, Shift, Super };

struct NamedModifier {
  std::string_view name;
  Modifier modifier;
};
constexpr std::array MODIFIERS{
    NamedModifier{"cmd", Modifier::Super},       NamedModifier{"command", Modifier::Super},
    NamedModifier{"super", Modifier::Super},     NamedModifier{"ctrl", Modifier::Ctrl},
    NamedModifier{"control", Modifier::Ctrl},    NamedModifier{"cmdorctrl", Modifier::Ctrl},
    NamedModifier{"commandorcontrol", Modifier::Ctrl}, NamedModifier{"alt", Modifier::Alt},
    NamedModifier{"option", Modifier::Alt},      NamedModifier{"shift", Modifier::Shift},
};

struct NamedKey {
  std::string_view name;  // lower case
  std::string_view keysym;
};
// Keys with a name, and the punctuation keys by their character. Letters,
// digits and function keys are recognised by their form.
constexpr std::array NAMED_KEYS{
    NamedKey{"space", "space"},         NamedKey{"tab", "Tab"},
    NamedKey{"enter", "Return"},        NamedKey{"return", "Return"},
    NamedKey{"escape", "Escape"},       NamedKey{"esc", "Escape"},
    NamedKey{"backspace", "BackSpace"}, NamedKey{"delete", "Delete"},
    NamedKey{"del", "Delete"},          NamedKey{"insert", "Insert"},
    NamedKey{"home", "Home"},           NamedKey{"end", "End"},
    NamedKey{"pageup", "Page_Up"},      NamedKey{"pagedown", "Page_Down"},
    NamedKey{"up", "Up"},               NamedKey{"down", "Down"},
    NamedKey{"left", "Left"},           NamedKey{"right", "Right"},
    NamedKey{"arrowup", "Up"},          NamedKey{"arrowdown", "Down"},
    NamedKey{"arrowleft", "Left"},      NamedKey{"arrowright", "Right"},
    NamedKey{"printscreen", "Print"},   NamedKey{"pause", "Pause"},
    NamedKey{"plus", "plus"},           NamedKey{"minus", "minus"},
    NamedKey{"equal", "equal"},         NamedKey{"comma", "comma"},
    NamedKey{"period", "period"},       NamedKey{"slash", "slash"},
    NamedKey{"backslash", "backslash"}, NamedKey{"semicolon", "semicolon"},
    NamedKey{"quote", "apostrophe"},    NamedKey{"backquote", "grave"},
    NamedKey{"bracketleft", "bracketleft"}, NamedKey{"bracketright", "bracketright"},
    NamedKey{"-", "minus"},             NamedKey{"=", "equal"},
    NamedKey{",", "comma"},             NamedKey{".", "period"},
    NamedKey{"/", "slash"},             NamedKey{"\\", "backslash"},
    NamedKey{";", "semicolon"},         NamedKey{"'", "apostrophe"},
    NamedKey{"`", "grave"},             NamedKey{"[", "bracketleft"},
    NamedKey{"]", "bracketright"},
    NamedKey{"num0", "KP_0"},           NamedKey{"num1", "KP_1"},
    NamedKey{"num2", "KP_2"},           NamedKey{"num3", "KP_3"},
    NamedKey{"num4", "KP_4"},           NamedKey{"num5", "KP_5"},
    NamedKey{"num6", "KP_6"},           NamedKey{"num7", "KP_7"},
    NamedKey{"num8", "KP_8"},           NamedKey{"num9", "KP_9"},
    NamedKey{"numadd", "KP_Add"},       NamedKey{"numsubtract", "KP_Subtract"},
    NamedKey{"nummultiply", "KP_Multiply"}, NamedKey{"numdivide", "KP_Divide"},
    NamedKey{"numdecimal", "KP_Decimal"},   NamedKey{"numenter", "KP_Enter"},
};

std::optional<Modifier> find_modifier(std::string_view lowered) {
  for (const auto& m : MODIFIERS)
    if (m.name == lowered) return m.modifier;
  return std::nullopt;
}

std::optional<std::string> find_key(std::string_view lowered) {
  if (lowered.size() == 1) {
    char c = lowered.front();
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
  }
  // F1 to F24, written without a leading zero.
  if (lowered.size() >= 2 && lowered.size() <= 3 && lowered.front() == 'f' && lowered[1] != '0') {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(lowered.data() + 1, lowered.data() + lowered.size(), n);
    if (ec == std::errc() && end == lowered.data() + lowered.size() && n >= 1 && n <= 24)
      return "F" + std::to_string(n);
  }
  for (const auto& k : NAMED_KEYS)
    if (k.name == lowered) return std::string(k.keysym);
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto fail = [text](std::string reason) {
    return std::unexpected("invalid accelerator \"" + std::string(text) + "\": " + reason);
  };
  if (trim(text).empty()) return fail("it is empty");

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (std::ranges::any_of(parts, &std::string_view::empty))
    return fail("a part is empty (write the plus key as \"Plus\")");

  Accelerator accel;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = find_modifier(lower(parts[i]));
    if (!modifier) return fail("\"" + std::string(parts[i]) + "\" is not a modifier");
    bool& flag = *modifier == Modifier::Ctrl    ? accel.ctrl
                 : *modifier == Modifier::Alt   ? accel.alt
                 : *modifier == Modifier::Shift ? accel.shift
                                                : accel.super;
    if (flag) return fail("\"" + std::string(parts[i]) + "\" repeats a modifier");
    flag = true;
  }
  std::string last = lower(parts.back());
  if (find_modifier(last)) return fail("no key after \"" + std::string(parts.back()) + "\"");
  auto key = find_key(last);
  if (!key) return fail("unknown key \"" + std::string(parts.back()) + "\"");
  accel.key = std::move(*key);
  return accel;
}

std::string mnemonic_label(std::string_view text) {
  std::string out;
  bool marked = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&' && i + 1 < text.size()) {
      if (!marked) out += '_';
      marked = true;
    } else {
      out += c;
    }
  }
  if (marked) return out;
  // No marker: the first letter or digit (an ASCII one, or the first byte of
  // a character outside ASCII) becomes the mnemonic.
  auto first = std::ranges::find_if(out, [](char ch) {
    auto u = static_cast<unsigned char>(ch);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u >= 0xC0;
  });
  if (first != out.end()) out.insert(first, '_');
  return out;
}

// ---------------------------------------------------------------------------
// Items, submenus and the menu bar

std::expected<MenuItem, std::string> create_menu_item(const MenuItemSpec& spec) {
  MenuItemData data{spec.id, spec.text, spec.enabled, std::nullopt};
  if (spec.accelerator) {
    auto accel = parse_accelerator(*spec.accelerator);
    if (!accel) return std::unexpected(accel.error());
    data.accelerator = std::move(*accel);
  }
  return MenuItem(std::make_shared<const MenuItemData>(std::move(data)));
}

std::expected<Submenu, std::string> create_submenu(const SubmenuSpec& spec) {
  static std::atomic<unsigned> next_id{1};
  if (std::ranges::any_of(spec.items, [](const MenuItem& item) { return item.data() == nullptr; }))
    return std::unexpected("submenu \"" + spec.text + "\" holds a menu item that was moved from");
  SubmenuData data{"submenu-" + std::to_string(next_id++), spec.text, spec.enabled, spec.items};
  return Submenu(std::make_shared<const SubmenuData>(std::move(data)));
}

std::expected<Menu, std::string> create_menu_bar(const std::vector<Submenu>& submenus) {
  if (std::ranges::any_of(submenus, [](const Submenu& s) { return s.data() == nullptr; }))
    return std::unexpected(std::string("the menu bar holds a submenu that was moved from"));
  return Menu(std::make_shared<const MenuData>(MenuData{submenus}));
}

// ---------------------------------------------------------------------------
// Menu bars in windows, and the listeners

namespace {

// Sinks a new widget's floating reference into an owned one.
template <typename T>
gobject_ptr<T> sink(T* object) {
  return gobject_ptr<T>::adopt(static_cast<T*>(g_object_ref_sink(object)));
}

// A menu bar shown in one window.
struct ShownMenu {
  GtkWindow* window = nullptr;
  gobject_ptr<GtkWidget> bar;
  gobject_ptr<GtkAccelGroup> accel_group;
  int added_height = 0;
  bool app_menu = true;  // false for a menu of the window's own
  gulong destroy_handler = 0;
};

struct MenuState {
  std::mutex listeners_mutex;
  std::vector<MenuListener> listeners;
  // The rest is touched on the main thread only.
  std::optional<Menu> app_menu;
  std::vector<ShownMenu> shown;
  std::deque<std::string> pending;
  bool delivering = false;
};

// The menu state of each application; applications live for the process.
MenuState& state_of(App& app) {
  static std::mutex mutex;
  static std::unordered_map<const App*, std::unique_ptr<MenuState>> states;
  std::lock_guard lock(mutex);
  auto& state = states[&app];
  if (!state) state = std::make_unique<MenuState>();
  return *state;
}

// Delivers one choice to every listener. A choice made while a listener is
// still running (it may wait for a dialog in a nested main loop) queues up
// and is delivered once that listener has returned, in order.
void deliver(App& app, std::string id) {
  MenuState& state = state_of(app);
  state.pending.push_back(std::move(id));
  if (state.delivering) return;
  state.delivering = true;
  struct Reset {
    MenuState& state;
    ~Reset() { state.delivering = false; }
  } reset{state};
  while (!state.pending.empty()) {
    std::string next = std::move(state.pending.front());
    state.pending.pop_front();
    std::vector<MenuListener> listeners;
    {
      std::lock_guard lock(state.listeners_mutex);
      listeners = state.listeners;
    }
    for (const auto& listener : listeners) listener(app, MenuSelection{next});
  }
}

// A window that goes away takes its menu bar with it.
void on_window_destroy(GtkWidget* window, gpointer data) {
  MenuState& state = state_of(*static_cast<App*>(data));
  std::erase_if(state.shown, [window](const ShownMenu& entry) { return GTK_WIDGET(entry.window) == window; });
}

struct ItemTarget {
  App* app;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  deliver(*target->app, target->id);
}

struct KeyBinding {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

std::expected<KeyBinding, std::string> key_binding(const Accelerator& accel) {
  guint keyval = gdk_keyval_from_name(accel.key.c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0)
    return std::unexpected("the key \"" + accel.key + "\" is not known to the toolkit");
  int modifiers = 0;
  if (accel.ctrl) modifiers |= GDK_CONTROL_MASK;
  if (accel.alt) modifiers |= GDK_MOD1_MASK;
  if (accel.shift) modifiers |= GDK_SHIFT_MASK;
  if (accel.super) modifiers |= GDK_SUPER_MASK;
  return KeyBinding{gdk_keyval_to_lower(keyval), GdkModifierType(modifiers)};
}

// Checks what the toolkit could still refuse, before any window changes.
std::expected<void, std::string> check_realizable(const Menu& menu) {
  for (const Submenu& submenu : menu.data()->submenus)
    for (const MenuItem& item : submenu.data()->items)
      if (const auto& accel = item.data()->accelerator)
        if (auto binding = key_binding(*accel); !binding) return std::unexpected(binding.error());
  return {};
}

// Builds the widgets of menu for one window; its accelerators go into accel_group.
gobject_ptr<GtkWidget> build_menu_bar(App& app, const Menu& menu, GtkAccelGroup* accel_group) {
  auto bar = sink(gtk_menu_bar_new());
  for (const Submenu& submenu : menu.data()->submenus) {
    const SubmenuData& sub = *submenu.data();
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(mnemonic_label(sub.text).c_str());
    gtk_widget_set_name(top, sub.id.c_str());
    gtk_widget_set_sensitive(top, sub.enabled);
    GtkWidget* popup = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(popup), accel_group);
    for (const MenuItem& menu_item : sub.items) {
      const MenuItemData& item = *menu_item.data();
      GtkWidget* widget = gtk_menu_item_new_with_mnemonic(mnemonic_label(item.text).c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (item.accelerator) {
        // check_realizable has made sure that the binding exists.
        KeyBinding binding = *key_binding(*item.accelerator);
        gtk_widget_add_accelerator(widget, "activate", accel_group, binding.keyval, binding.modifiers,
                                   GTK_ACCEL_VISIBLE);
      }
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), new ItemTarget{&app, item.id},
                            [](gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); },
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), popup);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar.get()), top);
  }
  gtk_widget_show_all(bar.get());
  return bar;
}

// Puts the bar at the top of the window's box, in place of the bar the
// window shows now if there is one, and grows the window by the difference in
// height so that the content below keeps its size. Only the difference is
// applied, since the window's reported size lags behind a resize that the
// display has not carried out yet.
ShownMenu show_in_window(App& app, const Menu& menu, const Window& window, ShownMenu* replaced) {
  ShownMenu shown{window.window, {}, gobject_ptr<GtkAccelGroup>::adopt(gtk_accel_group_new()), 0, true};
  shown.bar = build_menu_bar(app, menu, shown.accel_group.get());
  int replaced_height = 0;
  if (replaced) {
    g_signal_handler_disconnect(replaced->window, replaced->destroy_handler);
    // Destroying the bar takes it out of the box and takes its popups with it.
    gtk_widget_destroy(replaced->bar.get());
    gtk_window_remove_accel_group(replaced->window, replaced->accel_group.get());
    replaced_height = replaced->added_height;
  }
  // The size before the new bar: measured first, since an unmapped window
  // reports the size its content asks for.
  int width = 0, height = 0;
  gtk_window_get_size(window.window, &width, &height);
  gtk_window_add_accel_group(window.window, shown.accel_group.get());
  gtk_box_pack_start(window.box, shown.bar.get(), FALSE, FALSE, 0);
  gtk_box_reorder_child(window.box, shown.bar.get(), 0);
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(shown.bar.get(), &minimum, &natural);
  if (natural != replaced_height)
    gtk_window_resize(window.window, width, std::max(1, height + natural - replaced_height));
  shown.added_height = natural;
  shown.destroy_handler = g_signal_connect(window.window, "destroy", G_CALLBACK(on_window_destroy), &app);
  return shown;
}

}  // namespace

std::expected<void, std::string> set_app_menu(App& app, const Menu& menu) {
  if (!menu.data()) return std::unexpected(std::string("the menu was moved from"));
  if (!on_main_thread())
    return std::unexpected(std::string("the application menu can only be set on the main thread"));
  if (auto ok = check_realizable(menu); !ok) return ok;

  // Windows that showed the earlier application menu get the new one in its
  // place; windows without a menu get it too; a window with a menu of its own
  // keeps that.
  MenuState& state = state_of(app);
  state.app_menu = menu;
  for (const auto& window : app.windows) {
    if (!window->alive() || !window->box) continue;
    auto entry = std::ranges::find(state.shown, window->window, &ShownMenu::window);
    if (entry == state.shown.end())
      state.shown.push_back(show_in_window(app, menu, *window, nullptr));
    else if (entry->app_menu)
      *entry = show_in_window(app, menu, *window, &*entry);
  }
  return {};
}

void add_menu_listener(App& app, MenuListener listener) {
  MenuState& state = state_of(app);
  std::lock_guard lock(state.listeners_mutex);
  state.listeners.push_back(std::move(listener));
}

}  // namespace shell
