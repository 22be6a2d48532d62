/*
 * Tests the shell's menu layer in two halves: first the pure parts (accelerator parsing, mnemonic
 * labels, creating item, submenu and bar handles), then real GTK menu bars in windows on a private
 * display. Parsing turns text such as "CmdOrCtrl+Q" into an Accelerator of modifier flags plus a
 * toolkit key name, or into one error naming the text and the reason. The window tests build App
 * objects laid out as the shell lays them out, install menus with set_app_menu or
 * show_window_menu, and read back what GTK shows by walking widgets and accelerator closures. Key
 * presses go through the window's accelerator groups, and settle pumps the main loop so that
 * deliveries are finished before assertions run. Each window test first needs gtk_ready and
 * record_main_thread, because set_app_menu refuses calls from any other thread.
 */
#include "shell/menu.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/menu.h"
#include "shell/gtk/application.h"
#include "shell/gtk/menu_widgets.h"
#include "test_display.h"

namespace {

using shell::Accelerator;
using shell::parse_accelerator;

// Argument order follows the aggregate order of Accelerator (ctrl, alt, shift, super, key), so
// keys("s", true, false, true) is the expectation for Ctrl+Shift+S.
Accelerator keys(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
  return Accelerator{ctrl, alt, shift, super, std::move(key)};
}

// The table covers the modifier aliases (CmdOrCtrl and CommandOrControl set ctrl, Cmd sets super,
// Option sets alt), case and spaces around parts being ignored, single letters being lowercased,
// and punctuation or named keys becoming GDK keysym names such as "minus", "Page_Down" or "KP_5".
TEST(ParseAccelerator, ReadsModifiersAndKeys) {
  const struct {
    const char* text;
    Accelerator expected;
  } cases[] = {
      {"CmdOrCtrl+Q", keys("q", true)},
      {"CommandOrControl+Shift+S", keys("s", true, false, true)},
      {"Cmd+Q", keys("q", false, false, false, true)},
      {"Super+Ctrl+Alt+Shift+Z", keys("z", true, true, true, true)},
      {"Super+Tab", keys("Tab", false, false, false, true)},
      {"Control+Alt+Delete", keys("Delete", true, true)},
      {"Option+F4", keys("F4", false, true)},
      {" ctrl + SHIFT + z ", keys("z", true, false, true)},
      {"Q", keys("q")},
      {"Alt+0", keys("0", false, true)},
      {"F1", keys("F1")},
      {"Shift+F24", keys("F24", false, false, true)},
      {"Ctrl+Plus", keys("plus", true)},
      {"Ctrl+-", keys("minus", true)},
      {"Ctrl+=", keys("equal", true)},
      {"Ctrl+,", keys("comma", true)},
      {"Ctrl+/", keys("slash", true)},
      {"Ctrl+\\", keys("backslash", true)},
      {"Ctrl+[", keys("bracketleft", true)},
      {"Shift+PageDown", keys("Page_Down", false, false, true)},
      {"Enter", keys("Return")},
      {"Esc", keys("Escape")},
      {"Space", keys("space")},
      {"Backspace", keys("BackSpace")},
      {"Alt+ArrowUp", keys("Up", false, true)},
      {"Ctrl+Num5", keys("KP_5", true)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // ASSERT stops at the first case that fails to parse, printing the parser's own error next to
    // the text.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text << " gave key " << parsed->key;
  }
}

// Every error is the whole text, quoted after "invalid accelerator", followed by one reason. For
// example, "Ctrl++" splits into "Ctrl", "" and "", so it fails on an empty part before any key is
// looked at; "CmdOrCtrl+Control" names ctrl twice.
TEST(ParseAccelerator, RefusesMalformedTextWithAnErrorNamingIt) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "it is empty"},
      {"  ", "it is empty"},
      {"Ctrl+", "a part is empty (write the plus key as \"Plus\")"},
      {"Ctrl++", "a part is empty (write the plus key as \"Plus\")"},
      {"+Q", "a part is empty (write the plus key as \"Plus\")"},
      {"Ctrl", "no key after \"Ctrl\""},
      {"Ctrl+Shift", "no key after \"Shift\""},
      {"Ctrl+Foo", "unknown key \"Foo\""},
      {"F0", "unknown key \"F0\""},
      {"F25", "unknown key \"F25\""},
      {"F01", "unknown key \"F01\""},
      {"Ctrl+QQ", "unknown key \"QQ\""},
      {"Q+Ctrl", "\"Q\" is not a modifier"},
      {"Ctrl+A+B", "\"A\" is not a modifier"},
      {"Hyper+Q", "\"Hyper\" is not a modifier"},
      {"CmdOrCtrl+Control+Q", "\"Control\" repeats a modifier"},
      {"Command+Super+Q", "\"Super\" repeats a modifier"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), "invalid accelerator \"" + std::string(c.text) + "\": " + c.reason);
  }
}

// Every key the syntax accepts must be one the toolkit knows, or the menu
// could not be shown.
TEST(ParseAccelerator, EveryKeyIsAKeysymOfTheToolkit) {
  // Aliases ("Esc", "Del", "ArrowUp") and the single-character punctuation forms are listed as
  // well, since each maps to its own keysym name.
  std::vector<std::string> names = {
      "Space", "Tab", "Enter", "Return", "Escape", "Esc", "Backspace", "Delete", "Del", "Insert",
      "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "ArrowUp", "ArrowDown",
      "ArrowLeft", "ArrowRight", "PrintScreen", "Pause", "Plus", "Minus", "Equal", "Comma",
      "Period", "Slash", "Backslash", "Semicolon", "Quote", "Backquote", "BracketLeft",
      "BracketRight", "-", "=", ",", ".", "/", "\\", ";", "'", "`", "[", "]", "NumAdd",
      "NumSubtract", "NumMultiply", "NumDivide", "NumDecimal", "NumEnter"};
  // emplace_back(1, c) builds a one-character string, so this adds "A" through "Z".
  for (char c = 'A'; c <= 'Z'; ++c) names.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) {
    names.emplace_back(1, c);
    // Gives "Num0" to "Num9", which the parser turns into "KP_0" to "KP_9".
    names.push_back(std::string("Num") + c);
  }
  for (int n = 1; n <= 24; ++n) names.push_back("F" + std::to_string(n));
  for (const auto& name : names) {
    auto parsed = parse_accelerator("Ctrl+" + name);
    ASSERT_TRUE(parsed) << name << ": " << parsed.error();
    // gdk_keyval_from_name returns GDK_KEY_VoidSymbol for a name GTK does not know, so this
    // catches a parser mapping to a name that could never be bound.
    guint keyval = gdk_keyval_from_name(parsed->key.c_str());
    EXPECT_NE(keyval, static_cast<guint>(GDK_KEY_VoidSymbol)) << name << " -> " << parsed->key;
  }
}

// An "&" marks the next character, and only the first such mark counts ("&Save &As" gives "_Save
// As"); "&&" is a literal "&"; existing underscores are doubled so GTK shows them; with no mark,
// the first letter or digit gets the mnemonic ("... 2 more" gives "... _2 more"); a trailing "&"
// stays literal; text with no letter or digit is left unchanged.
TEST(MnemonicLabel, MarksTheMnemonicAndKeepsUnderscores) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"File", "_File"},
      {"Licenza d'uso", "_Licenza d'uso"},
      {"Save &As", "Save _As"},
      {"&Save &As", "_Save As"},
      {"Fish && Chips", "_Fish & Chips"},
      {"R&&D &Tools", "R&D _Tools"},
      {"file_exit", "_file__exit"},
      {"_x", "___x"},
      {"... 2 more", "... _2 more"},
      {"A&", "_A&"},
      {"--", "--"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::mnemonic_label(c.text), c.expected) << c.text;
}

// Handles keep the id, enabled flag and parsed accelerator they were given, and a bad accelerator
// fails with the parser's exact message.
TEST(MenuCreation, KeepsWhatItIsGivenAndRefusesWhatCannotBeBuilt) {
  auto item = shell::create_menu_item({.id = "file_exit", .text = "Esci", .enabled = false,
                                       .accelerator = "CmdOrCtrl+Q"});
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->data()->id, "file_exit");
  EXPECT_FALSE(item->data()->enabled);
  EXPECT_EQ(item->data()->accelerator, keys("q", true));

  auto bad = shell::create_menu_item({.id = "x", .text = "X", .enabled = true, .accelerator = "Ctrl+Nope"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\"");

  auto file = shell::create_submenu({.text = "File", .enabled = true, .items = {*item}});
  auto help = shell::create_submenu({.text = "Help", .enabled = true, .items = {}});
  ASSERT_TRUE(file && help);
  // Submenus are created without an id, so the two ids here come from the shell.
  EXPECT_NE(file->data()->id, help->data()->id) << "the shell gives each submenu an id of its own";
  auto bar = shell::create_menu_bar({*file, *help});
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->data()->items.size(), 2u);
  EXPECT_EQ(bar->data()->items[0]->text, "File");

  // The item handle was already placed in File, so putting it into another submenu must fail.
  EXPECT_FALSE(shell::create_submenu({.text = "Edit", .enabled = true, .items = {*item}})) << "the item is in File";
  auto license = shell::create_menu_item({.id = "about_license", .text = "Licenza d'uso", .enabled = true, .accelerator = {}});
  // The same item twice in one submenu is refused.
  EXPECT_FALSE(shell::create_submenu({.text = "Help", .enabled = true, .items = {*license, *license}}));
  EXPECT_FALSE(shell::create_menu_bar({*help})) << "Help is in the bar";

  // moved is left moved-from, while taken holds a copy of the item already placed in File; a
  // submenu built from both must not be created, and the same holds for the submenu handles below.
  shell::MenuItem moved = *item;
  shell::MenuItem taken = std::move(moved);
  EXPECT_FALSE(shell::create_submenu({.text = "Edit", .enabled = true, .items = {taken, moved}}));
  shell::Submenu moved_submenu = *file;
  shell::Submenu taken_submenu = std::move(moved_submenu);
  EXPECT_FALSE(shell::create_menu_bar({taken_submenu, moved_submenu}));
}

// ---------------------------------------------------------------------------
// Menu bars in real windows, on a private display

// A private display, started for the first test that needs one.
bool gtk_ready() {
  // The function-local static is initialised once, on the first call, so the display is started
  // and GTK initialised only once; later calls return the cached result, including a failure.
  // gtk_init_check reports a failure instead of exiting.
  static const bool ready = test_display::ensure() && gtk_init_check(nullptr, nullptr);
  return ready;
}

// Non-blocking iterations drain whatever is pending and then return, so this never waits for new
// events.
void settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Runs the main loop until done() holds or two seconds have passed.
template <typename F>
bool settle_until(F done) {
  // g_get_monotonic_time is in microseconds, so the deadline is two seconds from now.
  const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    settle();
    // Sleeping 5 ms between passes avoids spinning while the display server answers, for example
    // with a resize.
    g_usleep(5000);
  }
  // Checked once more so that the result reflects the state after the last pass, even when the
  // deadline ended the loop.
  return done();
}

// The content is the last child of the box, because the menu bar is packed in front of it.
GtkWidget* content_of(const shell::Window& window) {
  // gtk_container_get_children returns a new list that the caller frees; the widgets in it are not
  // owned by the list.
  GList* list = gtk_container_get_children(GTK_CONTAINER(window.box));
  GtkWidget* last = GTK_WIDGET(g_list_last(list)->data);
  g_list_free(list);
  return last;
}

// An application with windows laid out as the shell lays them out: a box
// under the window, the content in it. Applications live for the rest of the
// process, as in the program.
shell::App& app_with_windows(int count) {
  // Applications are kept in a static vector so that windows and listeners that GTK callbacks
  // refer to stay alive after each test ends.
  static std::vector<std::unique_ptr<shell::App>> apps;
  auto& app = *apps.emplace_back(std::make_unique<shell::App>());
  for (int i = 0; i < count; ++i) {
    auto window = std::make_unique<shell::Window>();
    window->label = "window-" + std::to_string(i);
    window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    window->box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    GtkWidget* content = gtk_drawing_area_new();
    // The 400 × 300 request is what the later tests check the content keeps when a bar is added or
    // replaced.
    gtk_widget_set_size_request(content, 400, 300);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->box));
    gtk_box_pack_start(window->box, content, TRUE, TRUE, 0);
    gtk_widget_show_all(GTK_WIDGET(window->window));
    app.windows.push_back(std::move(window));
  }
  // Lets the windows be mapped and sized before the test starts.
  settle();
  return app;
}

// Copies the children into a vector so that callers can index and iterate without freeing a GList.
std::vector<GtkWidget*> children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(container));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

// What a window's menu bar shows: each entry "Label", "Label (off)",
// "Label [Ctrl+Q]", nested as the submenus' items.
struct ShownEntry {
  std::string text;
  std::vector<std::string> items;
  // The defaulted equality lets EXPECT_EQ compare whole bars, and operator<< lets gtest print them
  // when they differ.
  friend bool operator==(const ShownEntry&, const ShownEntry&) = default;
};
std::ostream& operator<<(std::ostream& os, const ShownEntry& e) {
  os << e.text << " {";
  for (const auto& i : e.items) os << " " << i << ";";
  return os << " }";
}

// The label text has no mnemonic underscore, so "&File" reads "File"; " (off)" is added for an
// insensitive item, then one bracketed accelerator for each closure bound to it.
std::string describe_item(GtkWidget* item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  std::string text = gtk_label_get_text(GTK_LABEL(label));
  if (!gtk_widget_get_sensitive(item)) text += " (off)";
  // The accelerators connected to the item, as its accelerator label shows them.
  GList* closures = gtk_widget_list_accel_closures(item);
  for (GList* l = closures; l; l = l->next) {
    auto* closure = static_cast<GClosure*>(l->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    // The captureless lambda converts to the plain function pointer gtk_accel_group_find needs,
    // and matches the one key bound to this exact closure in its group.
    GtkAccelKey* key = gtk_accel_group_find(
        group, [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean { return c == wanted; }, closure);
    if (!key) continue;
    // gtk_accelerator_get_label returns newly allocated text such as "Ctrl+Q", which is held in
    // shell::gchar_ptr here.
    shell::gchar_ptr accel(gtk_accelerator_get_label(key->accel_key, key->accel_mods));
    text += " [" + std::string(accel.get()) + "]";
  }
  g_list_free(closures);
  return text;
}

// The menu bars at the top of the window's box (normally one).
std::vector<std::vector<ShownEntry>> menu_bars(const shell::Window& window) {
  // Every menu bar in the box is collected, so a test would see it if an old bar had been left
  // beside a new one.
  std::vector<std::vector<ShownEntry>> bars;
  for (GtkWidget* child : children(GTK_WIDGET(window.box))) {
    if (!GTK_IS_MENU_BAR(child)) continue;
    EXPECT_EQ(children(GTK_WIDGET(window.box)).front(), child) << "the menu bar comes first";
    auto& bar = bars.emplace_back();
    for (GtkWidget* top : children(child)) {
      ShownEntry entry{describe_item(top), {}};
      // A top-level item without a submenu keeps an empty item list.
      if (GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)))
        for (GtkWidget* item : children(popup)) entry.items.push_back(describe_item(item));
      bar.push_back(entry);
    }
  }
  return bars;
}

// Each submenu spec receives its item handles before the submenu is created. The results are
// dereferenced unchecked, so the layouts given here must all be valid.
shell::Menu make_menu(std::vector<std::pair<shell::SubmenuSpec, std::vector<shell::MenuItemSpec>>> layout) {
  std::vector<shell::Submenu> submenus;
  for (auto& [submenu, items] : layout) {
    for (const auto& spec : items) submenu.items.push_back(*shell::create_menu_item(spec));
    submenus.push_back(*shell::create_submenu(submenu));
  }
  return *shell::create_menu_bar(submenus);
}

bool press(const shell::Window& window, guint key, GdkModifierType mods) {
  // Returns true only when an accelerator group on the window handled the key, which is how tests
  // see that a disabled item or a removed bar does nothing.
  bool handled = gtk_accel_groups_activate(G_OBJECT(window.window), key, mods);
  // Settling afterwards lets a queued delivery run before press returns.
  settle();
  return handled;
}

class MenuInWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test is skipped, not failed, when no display could be started.
    if (!gtk_ready()) GTEST_SKIP() << "no display could be started";
    // Marks this thread as the main one, which set_app_menu checks.
    shell::record_main_thread();
  }
};

// Both windows must show the same bar, with the disabled states and accelerator labels, yet built
// from widgets of their own.
TEST_F(MenuInWindows, EveryWindowShowsTheBarWithItsLabelsStatesAndAccelerators) {
  shell::App& app = app_with_windows(2);
  auto menu = make_menu({
      {{.text = "&File", .enabled = true, .items = {}},
       {{.id = "quit", .text = "Esci", .enabled = true, .accelerator = "CmdOrCtrl+Q"},
        {.id = "off", .text = "Spento", .enabled = false, .accelerator = "Shift+F5"}}},
      {{.text = "Help", .enabled = false, .items = {}},
       {{.id = "terms", .text = "Licenza d'uso", .enabled = true, .accelerator = std::nullopt}}},
  });
  ASSERT_TRUE(shell::set_app_menu(app, menu));

  // The outer vector holds one bar, the inner one its two top-level entries.
  const std::vector<std::vector<ShownEntry>> expected = {{
      {"File", {"Esci [Ctrl+Q]", "Spento (off) [Shift+F5]"}},
      {"Help (off)", {"Licenza d'uso"}},
  }};
  for (const auto& window : app.windows) EXPECT_EQ(menu_bars(*window), expected);
  EXPECT_NE(children(GTK_WIDGET(app.windows[0]->box)).front(), children(GTK_WIDGET(app.windows[1]->box)).front())
      << "each window has widgets of its own";
}

// Listeners are called in the order they were added, each with the chosen item's id. Ctrl+D on a
// disabled item and a plain Q are not handled, so only the Ctrl+Q press and the mouse-style
// activation of "plain" are reported.
TEST_F(MenuInWindows, ChoicesReachEveryListenerWithTheItemId) {
  shell::App& app = app_with_windows(1);
  auto menu = make_menu({{{.text = "File", .enabled = true, .items = {}},
                          {{.id = "file_exit", .text = "Esci", .enabled = true, .accelerator = "CmdOrCtrl+Q"},
                           {.id = "off", .text = "Off", .enabled = false, .accelerator = "Ctrl+D"},
                           {.id = "plain", .text = "Plain", .enabled = true, .accelerator = std::nullopt}}}});
  ASSERT_TRUE(shell::set_app_menu(app, menu));
  std::vector<std::string> first, second;
  shell::add_menu_listener(app, [&](shell::App& a, shell::MenuSelection s) {
    EXPECT_EQ(&a, &app);
    first.push_back(s.id);
  });
  shell::add_menu_listener(app, [&](shell::App&, shell::MenuSelection s) { second.push_back(s.id); });

  const shell::Window& window = *app.windows[0];
  EXPECT_TRUE(press(window, GDK_KEY_q, GDK_CONTROL_MASK));
  EXPECT_FALSE(press(window, GDK_KEY_d, GDK_CONTROL_MASK)) << "a disabled item's accelerator does nothing";
  EXPECT_FALSE(press(window, GDK_KEY_q, GdkModifierType(0)));
  GtkWidget* bar = children(GTK_WIDGET(window.box)).front();
  GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(children(bar).front()));
  // The last item of the File popup is "plain", which has no accelerator, so this shows the
  // activation path taken without keys.
  gtk_widget_activate(children(popup).back());
  settle();
  EXPECT_EQ(first, (std::vector<std::string>{"file_exit", "plain"}));
  EXPECT_EQ(second, first);
}

// A listener may wait in a dialog with a nested main loop; a choice made
// meanwhile is delivered after it, not inside it.
TEST_F(MenuInWindows, AChoiceMadeWhileAListenerIsBusyIsDeliveredAfterIt) {
  shell::App& app = app_with_windows(1);
  auto menu = make_menu({{{.text = "File", .enabled = true, .items = {}},
                          {{.id = "a", .text = "A", .enabled = true, .accelerator = "Ctrl+A"},
                           {.id = "b", .text = "B", .enabled = true, .accelerator = "Ctrl+B"}}}});
  ASSERT_TRUE(shell::set_app_menu(app, menu));
  std::vector<std::string> seen;
  shell::add_menu_listener(app, [&](shell::App&, shell::MenuSelection s) {
    seen.push_back("begin " + s.id);
    if (s.id == "a") press(*app.windows[0], GDK_KEY_b, GDK_CONTROL_MASK);
    seen.push_back("end " + s.id);
  });
  press(*app.windows[0], GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin a", "end a", "begin b", "end b"}));
}

// The listener added before either menu receives choices from the new one, and the window keeps
// exactly one accelerator group.
TEST_F(MenuInWindows, ANewApplicationMenuReplacesTheOldOneInItsWindows) {
  shell::App& app = app_with_windows(1);
  const shell::Window& window = *app.windows[0];
  std::vector<std::string> seen;
  shell::add_menu_listener(app, [&](shell::App&, shell::MenuSelection s) { seen.push_back(s.id); });
  ASSERT_TRUE(shell::set_app_menu(app, make_menu({{{.text = "Old", .enabled = true, .items = {}},
                                                    {{.id = "old", .text = "Old item", .enabled = true,
                                                      .accelerator = "Ctrl+O"}}}})));
  // The window grows by the bar, so the content keeps its 400 × 300.
  const auto content_keeps_its_size = [&] { return gtk_widget_get_allocated_height(content_of(window)) == 300; };
  // The window must grow past 300 pixels high while the content stays at 300, showing the bar was
  // added above it.
  EXPECT_TRUE(settle_until([&] {
    int width = 0, height = 0;
    gtk_window_get_size(window.window, &width, &height);
    return height > 300 && content_keeps_its_size();
  }));
  ASSERT_TRUE(shell::set_app_menu(app, make_menu({{{.text = "New", .enabled = true, .items = {}},
                                                    {{.id = "new", .text = "New item", .enabled = true,
                                                      .accelerator = "Ctrl+N"}}}})));
  EXPECT_EQ(menu_bars(window), (std::vector<std::vector<ShownEntry>>{{{"New", {"New item [Ctrl+N]"}}}}));
  EXPECT_EQ(g_slist_length(gtk_accel_groups_from_object(G_OBJECT(window.window))), 1u);
  EXPECT_FALSE(press(window, GDK_KEY_o, GDK_CONTROL_MASK)) << "the old accelerators are gone";
  EXPECT_TRUE(press(window, GDK_KEY_n, GDK_CONTROL_MASK));
  EXPECT_EQ(seen, std::vector<std::string>{"new"});
  // After the swap the content must settle back at 300, so the old bar's height was given back.
  EXPECT_TRUE(settle_until(content_keeps_its_size)) << "the window shrank by the old bar and grew by the new one";
}

TEST_F(MenuInWindows, SettingTheMenuOffTheMainThreadIsRefused) {
  shell::App& app = app_with_windows(1);
  auto menu = make_menu({{{.text = "File", .enabled = true, .items = {}}, {}}});
  std::expected<void, std::string> result;
  // The thread is joined before result is read, so the write is complete.
  std::thread([&] { result = shell::set_app_menu(app, menu); }).join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the application menu can only be set on the main thread");
  // The refused call leaves no bar behind in the window.
  EXPECT_TRUE(menu_bars(*app.windows[0]).empty());
}

TEST_F(MenuInWindows, TheProgramsMenuIsFileWithEsciThenHelpWithLicenzaDuso) {
  shell::App& app = app_with_windows(1);
  // host::install_app_menu builds and installs the program's own menu, whose shown form is
  // asserted below.
  ASSERT_TRUE(host::install_app_menu(app));
  EXPECT_EQ(menu_bars(*app.windows[0]), (std::vector<std::vector<ShownEntry>>{{
                                             {"File", {"Esci [Ctrl+Q]"}},
                                             {"Help", {"Licenza d'uso"}},
                                         }}));
}

// One bad accelerator in the layout from host::app_menu_layout makes the whole installation fail
// with the parser's message, and no bar appears.
TEST_F(MenuInWindows, AFailingStepEndsTheSetupBeforeAnythingIsShown) {
  shell::App& app = app_with_windows(1);
  host::AppMenuLayout layout = host::app_menu_layout();
  layout.exit_item.accelerator = "CmdOrCtrl+Foo";
  auto result = host::install_app_menu_with(app, layout);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid accelerator \"CmdOrCtrl+Foo\": unknown key \"Foo\"");
  EXPECT_TRUE(menu_bars(*app.windows[0]).empty());
}

// A tree as the page builds it: nodes made directly, without the handles.
std::shared_ptr<shell::MenuNode> node(shell::MenuKind type, std::string id, std::string text,
                                      std::vector<std::shared_ptr<shell::MenuNode>> items = {}) {
  // Only the type, id, text and children are set; any other field keeps MenuNode's default unless
  // the caller sets it afterwards.
  auto n = std::make_shared<shell::MenuNode>();
  n->type = type;
  n->id = std::move(id);
  n->text = std::move(text);
  n->items = std::move(items);
  return n;
}

// The program's bar and a page's bar share the one place at the top of the
// window: the page's takes the program's place with its shortcuts, and a new
// application menu leaves a window's own menu alone.
TEST_F(MenuInWindows, AWindowsOwnMenuTakesThePlaceOfTheApplicationMenu) {
  // With app_menu false, the page's bar replaces the program's bar and its shortcuts; its choices
  // go to on_choice, not to the application's listeners, and a later set_app_menu leaves it in
  // place.
  shell::App& app = app_with_windows(1);
  shell::Window& window = *app.windows[0];
  std::vector<std::string> program, page;
  shell::add_menu_listener(app, [&](shell::App&, shell::MenuSelection s) { program.push_back(s.id); });
  ASSERT_TRUE(shell::set_app_menu(app, make_menu({{{.text = "Old", .enabled = true, .items = {}},
                                                    {{.id = "old", .text = "Old item", .enabled = true,
                                                      .accelerator = "Ctrl+O"}}}})));
  auto hello = node(shell::MenuKind::Item, "hello", "Hello");
  // value() throws if the text does not parse, so the test stops at that point instead of building
  // a node with no accelerator.
  hello->accelerator = shell::parse_accelerator("Ctrl+H").value();
  // The root is a Menu node with empty id and text; "&Prova" is shown as "Prova".
  auto own = node(shell::MenuKind::Menu, "", "", {node(shell::MenuKind::Submenu, "s", "&Prova", {hello})});
  shell::show_window_menu(&app, window, {.menu = own,
                                         .on_choice = [&](const auto& item) { page.push_back(item->id); },
                                         .app_menu = false});

  const std::vector<std::vector<ShownEntry>> shown = {{{"Prova", {"Hello [Ctrl+H]"}}}};
  EXPECT_EQ(menu_bars(window), shown);
  EXPECT_EQ(g_slist_length(gtk_accel_groups_from_object(G_OBJECT(window.window))), 1u);
  EXPECT_FALSE(press(window, GDK_KEY_o, GDK_CONTROL_MASK)) << "the program's shortcuts left with its bar";
  EXPECT_TRUE(press(window, GDK_KEY_h, GDK_CONTROL_MASK));
  EXPECT_EQ(page, std::vector<std::string>{"hello"});
  EXPECT_TRUE(program.empty()) << "a page's choice is not the program's";
  EXPECT_TRUE(settle_until([&] { return gtk_widget_get_allocated_height(content_of(window)) == 300; }));

  ASSERT_TRUE(shell::set_app_menu(app, make_menu({{{.text = "New", .enabled = true, .items = {}}, {}}})));
  EXPECT_EQ(menu_bars(window), shown);
}

// One activation path for every kind of item: a chosen item is reported once,
// a check item with its new state, and predefined items act on their own.
TEST_F(MenuInWindows, ChoosingAnItemReportsItAndPredefinedItemsActThemselves) {
  auto check = node(shell::MenuKind::Check, "wrap", "Wrap");
  auto undo = node(shell::MenuKind::Predefined, "undo", "Undo");
  undo->action = shell::PredefinedAction::Undo;
  auto separator = node(shell::MenuKind::Predefined, "sep", "");
  auto off = node(shell::MenuKind::Item, "off", "Off");
  off->enabled = false;
  auto menu = node(shell::MenuKind::Menu, "", "",
                   {node(shell::MenuKind::Item, "plain", "Plain"), check, separator, undo, off});
  std::vector<std::pair<std::string, bool>> reported;
  auto built = shell::build_menu(*menu, {.on_choice = [&](const auto& item) {
                                           reported.emplace_back(item->id, item->checked);
                                         }});
  // build_menu returns an owning handle, and its children are the five menu items in node order.
  std::vector<GtkWidget*> items = children(built.get());
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2]));
  EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[1]));
  EXPECT_FALSE(gtk_widget_get_sensitive(items[4]));
  // Activating the check item toggles it, so it is reported as true and the node's checked field
  // is updated.
  for (GtkWidget* item : {items[0], items[1], items[3]}) gtk_menu_item_activate(GTK_MENU_ITEM(item));
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, bool>>{{"plain", false}, {"wrap", true}}));
  EXPECT_TRUE(check->checked);
}

}  // namespace
