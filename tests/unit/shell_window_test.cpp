// Windows and web views made from window definitions, on a real display: the
// content size, the page scripts and their order, the application's scheme as
// a page sees it, the definition keys GTK honours, creation failures, the
// windows held and given back by a message dialog's wait, and the page calls
// held back meanwhile.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "config/settings/bridge_scripts.h"
#include "main_loop.h"
#include "shell/dialog.h"
#include "shell/gtk/application.h"
#include "shell/gtk/webview_window.h"
#include "test_display.h"

namespace {

using namespace std::chrono_literals;

// Forwards to test_loop::iterate_until with a one-minute default limit; the tests below also pass
// predicates that are always true or never true, just to run the loop once more or for a set time.
template <typename Done>
bool iterate_until(Done done, std::chrono::milliseconds limit = 60000ms) {
  return test_loop::iterate_until(done, limit);
}

// Runs `body` as an async function in the page and returns its value, which
// the body turns into text itself.
std::string run_js(WebKitWebView* view, const std::string& body) {
  // Result lives on run_js's stack while the loop is iterated below, and the callback reaches it
  // through the user-data pointer.
  struct Result {
    bool done = false;
    std::string text;
  } result;
  // The body becomes the body of an async function, so it must end in `return` and may use
  // `await`; for example "return innerWidth + 'x' + innerHeight;" gives "1200x910".
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto& r = *static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        // A thrown exception or rejected promise comes back as text starting "error: ", so the
        // caller's EXPECT_EQ shows the page's message instead of failing here.
        if (error) {
          r.text = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          r.text = text;
          g_free(text);
          // Both the returned JSCValue and the converted string are owned by this callback and
          // freed once the text is copied.
          g_object_unref(value);
        }
        // Setting done is what ends the wait in run_js.
        r.done = true;
      },
      &result);
  // On timeout the failure names the script, and the text returned is whatever the callback had
  // set, empty if it never ran.
  EXPECT_TRUE(iterate_until([&] { return result.done; })) << body;
  return result.text;
}

// Starts `script` in the page; done() runs once it has run there.
void start_js(WebKitWebView* view, const std::string& script, std::function<void()> done) {
  // The callback outlives start_js, so done is moved onto the heap and handed over as user data;
  // the unique_ptr in the callback frees it after its single call.
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        // The value is dropped unused; only completion and the absence of an error matter.
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error))
          g_object_unref(value);
        // gtest streams the message only when the check fails, so error->message is read only when
        // error is non-null.
        EXPECT_EQ(error, nullptr) << error->message;
        if (error) g_error_free(error);
        (*done)();
      },
      new std::function<void()>(std::move(done)));
}

// The visible message dialog, if there is one.
GtkWidget* shown_message_dialog() {
  // Keeps the last visible message dialog among the toplevels, or null when none is shown; the
  // timeouts below poll this until the dialog appears.
  GtkWidget* dialog = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
  // Only the list is freed; the windows in it are not referenced by it.
  g_list_free(toplevels);
  return dialog;
}

// Adds one page script that appends 'facility' to window.__order, so the script-order test can see
// where facility scripts run; handle returns false and so claims no call.
class TestFacility final : public shell::Facility {
 public:
  std::string_view id() const override { return "test"; }
  std::vector<std::string> page_scripts() const override { return {"window.__order.push('facility');"}; }
  bool handle(shell::FacilityCall&) override { return false; }
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTK is initialised once for the suite and only when a display could be had; otherwise
    // gtk_ready stays false and every test skips in SetUp.
    if (test_display::ensure()) gtk_ready = gtk_init_check(nullptr, nullptr);
  }
  void SetUp() override {
    if (!gtk_ready) GTEST_SKIP() << "no X server to test with";
    // Marks the test thread as the main thread for the shell's main-thread checks.
    shell::record_main_thread();
  }
  void TearDown() override {
    // apps is never cleared, so windows left alive by any earlier test are destroyed too; the
    // alive() check keeps already closed windows from being destroyed twice.
    for (auto* app : apps)
      for (auto& w : app->windows)
        if (w->alive()) gtk_widget_destroy(GTK_WIDGET(w->window));
    // Runs the loop so the destruction is processed before the next test.
    iterate_until([] { return true; });
  }

  // Applications stay alive to the end of the process, as they do in the
  // program: WebKit may still call the scheme handler of a closed page.
  shell::App& make_app(config::ApplicationContext context = {}) {
    shell::AppBuilder builder;
    builder.register_facility(std::make_unique<TestFacility>());
    // build consumes the builder; release then hands the raw pointer to apps, which never frees
    // it.
    auto app = std::move(builder).build(std::move(context));
    EXPECT_TRUE(app.has_value());
    apps.push_back(app->release());
    return *apps.back();
  }

  // Defaults are applied first and change runs last, so a case overrides only what it sets, as
  // 1200 × 910 does below.
  static config::WindowDefinition definition(std::function<void(config::WindowDefinition&)> change = {}) {
    config::WindowDefinition def;
    def.title = "Tessarine test";
    def.width = 640;
    def.height = 480;
    if (change) change(def);
    return def;
  }

  shell::Window& open(shell::App& app, const config::WindowDefinition& def, bool wait_for_page = true) {
    // wait_for_page is false for tests that never look at the page, sparing them the load.
    auto window = shell::create_window(app, def);
    EXPECT_TRUE(window.has_value()) << window.error();
    shell::Window& w = **window;
    if (wait_for_page) {
      // A window on the application's page starts loading it once its
      // top-frame rules are compiled.
      EXPECT_TRUE(iterate_until([&] {
        // Both a URI and the end of loading are needed: before the rules are compiled there is no
        // URI, and is_loading alone would already be false.
        return webkit_web_view_get_uri(w.webview->view) && !webkit_web_view_is_loading(w.webview->view);
      }));
    }
    return w;
  }

  static inline bool gtk_ready = false;
  // Never destroyed, so that the applications stay reachable to the end.
  static inline std::vector<shell::App*>& apps = *new std::vector<shell::App*>;
};

TEST_F(WindowTest, ContentAreaKeepsItsSizeWithAMenuBarAbove) {
  shell::App& app = make_app();
  auto created = shell::create_window(app, definition([](auto& d) {
                                        d.width = 1200;
                                        d.height = 910;
                                      }));
  ASSERT_TRUE(created.has_value());
  shell::Window& w = **created;
  // As the menu does from the setup hook, right after the window is made.
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("File"));
  // Packed at the start and then moved to index 0, so the bar sits above the web view in the
  // window's box.
  gtk_box_pack_start(w.box, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(w.box, bar, 0);
  gtk_widget_show_all(bar);

  GtkWidget* view = GTK_WIDGET(w.webview->view);
  // Waits until the bar has a real height and the view's width request is back to -1, which is
  // unset.
  ASSERT_TRUE(iterate_until([&] {
    int rw = 0, rh = 0;
    gtk_widget_get_size_request(view, &rw, &rh);
    return gtk_widget_get_allocated_height(bar) > 1 && rw == -1;
  }));
  // A predicate that never holds just runs the loop for 300 ms more, letting the allocations
  // settle.
  iterate_until([] { return false; }, 300ms);

  EXPECT_EQ(gtk_widget_get_allocated_width(view), 1200);
  EXPECT_EQ(gtk_widget_get_allocated_height(view), 910);
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  EXPECT_EQ(width, 1200);
  // The bar adds its height to the window instead of taking it from the content: 910 plus the
  // bar's height.
  EXPECT_EQ(height, 910 + gtk_widget_get_allocated_height(bar));
  // The page's viewport matches the definition's size as well.
  EXPECT_EQ(run_js(w.webview->view, "return innerWidth + 'x' + innerHeight;"), "1200x910");
}

TEST_F(WindowTest, BridgeScriptsThenFacilityScriptsRunBeforeThePageWithTheKey) {
  // The first script carries the key placeholder; the expected order below shows it replaced by
  // the app's bridge key before the page runs.
  static constexpr std::array<std::string_view, 2> scripts{
      "window.__order = ['core:__HOSTAPP_BRIDGE_KEY__'];", "window.__order.push('dialog');"};
  config::ApplicationContext context;
  context.bridge_scripts = std::span<const std::string_view>(scripts);
  shell::App& app = make_app(std::move(context));
  // The key is 64 lowercase hexadecimal digits.
  ASSERT_THAT(app.bridge_key, ::testing::MatchesRegex("[0-9a-f]{64}"));

  shell::Window& w = open(app, definition([](auto& d) {
    // The data page records window.__order in its title as soon as it runs, before anything later
    // could change the order.
    d.url = {config::WindowUrl::Kind::CustomProtocol,
             "data:text/html,<script>document.title = JSON.stringify(window.__order)</script>"};
  }));
  // Bridge scripts run in the given order, then the facility's script, all before the page's own
  // script.
  EXPECT_EQ(run_js(w.webview->view, "return document.title;"),
            "[\"core:" + app.bridge_key + "\",\"dialog\",\"facility\"]");
  // Each application gets its own key.
  EXPECT_NE(make_app().bridge_key, app.bridge_key);
}

TEST_F(WindowTest, AppPagesComeFromTheSecureOriginWithTheirContentType) {
  shell::App& app = make_app();
  shell::Window& w = open(app, definition());
  // The relative fetch resolves against the page's own origin, so status and content type come
  // from the application's scheme handler.
  EXPECT_EQ(run_js(w.webview->view,
                   "const r = await fetch('/index.html');"
                   "return [location.href, isSecureContext, r.status, r.headers.get('content-type'),"
                   " document.querySelector('h2').textContent].join(' ');"),
            "tessarine://localhost/index.html true 200 text/html Tessarine");
}

TEST_F(WindowTest, DefinitionKeysReachTheWindowAndTheWebView) {
  struct Case {
    const char* key;
    std::function<void(config::WindowDefinition&)> change;
    std::function<bool(shell::Window&)> holds;
  };
  // Helpers to reach the view's settings and the context's website data manager for the checks
  // below.
  auto settings = [](shell::Window& w) { return webkit_web_view_get_settings(w.webview->view); };
  auto data_manager = [](shell::Window& w) { return webkit_web_context_get_website_data_manager(w.webview->web_context); };
  std::string data_dir = ::testing::TempDir() + "tessarine-data";
  const Case cases[] = {
      {"title", {}, [](auto& w) { return std::string(gtk_window_get_title(w.window)) == "Tessarine test"; }},
      {"resizable", [](auto& d) { d.resizable = false; }, [](auto& w) { return !gtk_window_get_resizable(w.window); }},
      {"decorations", [](auto& d) { d.decorations = false; }, [](auto& w) { return !gtk_window_get_decorated(w.window); }},
      {"closable", [](auto& d) { d.closable = false; }, [](auto& w) { return !gtk_window_get_deletable(w.window); }},
      {"skipTaskbar", [](auto& d) { d.skip_taskbar = true; },
       [](auto& w) { return bool(gtk_window_get_skip_taskbar_hint(w.window)); }},
      {"focusable", [](auto& d) { d.focusable = false; }, [](auto& w) { return !gtk_window_get_accept_focus(w.window); }},
      {"visible", [](auto& d) { d.visible = false; }, [](auto& w) { return !gtk_widget_get_visible(GTK_WIDGET(w.window)); }},
      {"userAgent", [](auto& d) { d.user_agent = "TessarineTest/1"; },
       [](auto& w) { return run_js(w.webview->view, "return navigator.userAgent;") == "TessarineTest/1"; }},
      {"devtools", [](auto& d) { d.devtools = true; },
       [&](auto& w) { return bool(webkit_settings_get_enable_developer_extras(settings(w))); }},
      {"javascriptDisabled", [](auto& d) { d.javascript_disabled = true; },
       [&](auto& w) { return !webkit_settings_get_enable_javascript(settings(w)); }},
      {"incognito", [](auto& d) { d.incognito = true; },
       [](auto& w) { return bool(webkit_web_context_is_ephemeral(w.webview->web_context)); }},
      {"dataDirectory", [&](auto& d) { d.data_directory = data_dir; },
       [&](auto& w) {
         const char* dir = webkit_website_data_manager_get_base_data_directory(data_manager(w));
         // The directory may be null, so it is checked before comparing with data_dir.
         return dir && dir == data_dir;
       }},
      {"backgroundColor", [](auto& d) { d.background_color = config::BackgroundColor{"#10203040"}; },
       [](auto& w) {
         GdkRGBA c;
         webkit_web_view_get_background_color(w.webview->view, &c);
         // Only red and alpha are compared: 0x10 and 0x40 from "#10203040", scaled from 0–1 back
         // to 0–255 and rounded.
         return std::lround(c.red * 255) == 0x10 && std::lround(c.alpha * 255) == 0x40;
       }},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh application and window, so settings from one case cannot reach the
    // next.
    shell::App& app = make_app();
    // Only the userAgent check runs a script in the page, so only it waits for the page to load.
    shell::Window& w = open(app, definition(c.change), c.key == std::string_view("userAgent"));
    EXPECT_TRUE(c.holds(w)) << c.key;
  }
}

TEST_F(WindowTest, WindowsShowTheContextsDefaultIcon) {
  // 2 × 1 pixels: opaque red, then half-transparent blue.
  static constexpr std::uint8_t pixels[] = {255, 0, 0, 255, 0, 0, 255, 128};
  config::ApplicationContext context;
  // The context's default icon is given as raw pixels, 2 wide and 1 high.
  context.default_window_icon = config::IconImage{pixels, 2, 1};
  shell::Window& w = open(make_app(std::move(context)), definition(), false);
  GdkPixbuf* icon = gtk_window_get_icon(w.window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 2);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 1);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const guint8* data = gdk_pixbuf_read_pixels(icon);
  // Two pixels fill one 8-byte row, and the bytes come back unchanged, alpha and all.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 8), std::vector<std::uint8_t>(pixels, pixels + 8));
}

TEST_F(WindowTest, ZoomHotkeysOnlyWhenEnabled) {
  auto zoom_after_ctrl_plus = [&](bool enabled) {
    shell::App& app = make_app();
    shell::Window& w = open(app, definition([&](auto& d) { d.zoom_hotkeys_enabled = enabled; }));
    // A Ctrl+plus key press is made by hand and emitted straight to the window's key-press-event
    // signal, without going through the display.
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event window is referenced because gdk_event_free drops a reference to it.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w.window))));
    event->key.keyval = GDK_KEY_plus;
    event->key.state = GDK_CONTROL_MASK;
    gboolean handled = FALSE;
    g_signal_emit_by_name(w.window, "key-press-event", event, &handled);
    gdk_event_free(event);
    return webkit_web_view_get_zoom_level(w.webview->view);
  };
  EXPECT_GT(zoom_after_ctrl_plus(true), 1.0);
  // With the hotkeys off, the zoom stays at the default of 1.0.
  EXPECT_EQ(zoom_after_ctrl_plus(false), 1.0);
}

TEST_F(WindowTest, DefinitionsThatCannotBeMadeAreRefusedWithTheReason) {
  struct Case {
    std::function<void(config::WindowDefinition&)> change;
    const char* error;
  } cases[] = {
      {[](auto& d) { d.background_color = config::BackgroundColor{"not a colour"}; },
       "invalid background colour `not a colour` of window `main`"},
      {[](auto& d) { d.parent = "nowhere"; }, "parent window `nowhere` of window `main` not found"},
      {[](auto& d) { d.proxy_url = "not a url"; }, "invalid proxy URL `not a url` of window `main`"},
  };
  for (const auto& c : cases) {
    shell::App& app = make_app();
    auto window = shell::create_window(app, definition(c.change));
    // Each definition is refused by create_window; the error names window `main`, the label a
    // default definition carries.
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error(), c.error);
    // A refused definition leaves no window behind in the application.
    EXPECT_TRUE(app.windows.empty());
  }
}

// The wait in a message dialog on the main thread makes every window
// insensitive and gives each back when it closes, also with several windows
// and one of them closed meanwhile; GLib, which tracks each window for the
// wait, has nothing to complain about, then or when the others close.
TEST_F(WindowTest, MessageDialogWaitGivesEveryWindowBackWhenOneClosesMeanwhile) {
  shell::App& app = make_app();
  std::array<shell::Window*, 3> windows{};
  for (std::size_t i = 0; i < windows.size(); ++i)
    windows[i] = &open(app, definition([i](auto& d) { d.label = "w" + std::to_string(i); }), false);

  std::vector<std::string> complaints;
  // GLib-GObject warnings and criticals are collected for the rest of the test instead of printed,
  // until the handler is removed.
  const guint handler = g_log_set_handler(
      "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
      },
      &complaints);

  struct During {
    shell::App* app;
    shell::Window* closed;
    bool all_insensitive = false;
  } during{&app, windows[1]};
  // Runs every 20 ms inside the dialog's wait until the dialog shows, then checks the windows,
  // closes the middle one and answers the dialog, which ends the wait.
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& d = *static_cast<During*>(data);
        GtkWidget* dialog = shown_message_dialog();
        if (!dialog) return G_SOURCE_CONTINUE;
        // The check covers all three windows, the one about to close included, since it is still
        // alive here.
        d.all_insensitive = std::all_of(d.app->windows.begin(), d.app->windows.end(), [](const auto& w) {
          return w->alive() && !gtk_widget_get_sensitive(GTK_WIDGET(w->window));
        });
        gtk_widget_destroy(GTK_WIDGET(d.closed->window));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      },
      &during);
  shell::MessageDialogOptions options;
  options.message = "wait";
  // Blocks on the main thread until the timeout above answers OK.
  EXPECT_TRUE(shell::show_message_dialog(app, options));

  EXPECT_TRUE(during.all_insensitive);
  EXPECT_FALSE(windows[1]->alive());
  for (shell::Window* w : {windows[0], windows[2]}) {
    ASSERT_TRUE(w->alive());
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(w->window))) << w->label;
    // The remaining windows are closed while the log handler is still installed, so complaints
    // from their closing are caught too.
    gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  // Runs the loop so the closings finish before the handler is removed.
  iterate_until([] { return true; });
  g_log_remove_handler("GLib-GObject", handler);
  EXPECT_THAT(complaints, testing::IsEmpty());
}

// A page call that comes while the main thread waits in the terms dialog is
// held back until the dialog closes. The window that made it may close
// meanwhile, and with it its content manager and the bridge's handler there:
// the call still runs once the dialog has closed, on what it holds itself,
// and the other window's call is answered in its page.
TEST_F(WindowTest, CallsHeldBackByTheDialogWaitRunAfterTheirWindowClosed) {
  shell::App& app = make_app();
  std::vector<std::string> callers;
  app.command_handler = [&callers](shell::CommandRequest request) {
    // Records each caller's label, or "none" when the request holds no web view, and answers at
    // once.
    callers.push_back(request.webview ? request.webview->label : "none");
    request.responder.respond(shell::CommandReply::success("answered"));
    return true;
  };
  // Builds a definition for a data page with the given label.
  auto page = [](std::string label) {
    return definition([label](auto& d) {
      d.label = label;
      d.url = {config::WindowUrl::Kind::CustomProtocol, "data:text/html,<p>page</p>"};
    });
  };
  shell::Window& kept = open(app, page("kept"));
  shell::Window& closing = open(app, page("closing"));

  struct During {
    std::string post;
    shell::Window* kept;
    shell::Window* closing;
    int posted = 0;
  } during{"window.__reply = window.webkit.messageHandlers." + std::string(config::BRIDGE_MESSAGE_HANDLER) +
               ".postMessage(JSON.stringify({key: '" + app.bridge_key + "', cmd: 'mine', payload: {}})); void 0;",
           &kept, &closing};
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& d = *static_cast<During*>(data);
        // Waits until the terms dialog shows, so both messages arrive during its wait.
        if (!shown_message_dialog()) return G_SOURCE_CONTINUE;
        // Each page's message has reached the host once its script has run.
        auto posted = [&d] {
          // Only the second completion acts: it closes the "closing" window and answers the dialog
          // 100 ms later.
          if (++d.posted < 2) return;
          gtk_widget_destroy(GTK_WIDGET(d.closing->window));
          // Let the closed window's view and content manager go before the
          // dialog closes.
          g_timeout_add(100, [](gpointer) -> gboolean {
            // The dialog is looked up again here, when the timeout fires.
            gtk_dialog_response(GTK_DIALOG(shown_message_dialog()), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
          }, nullptr);
        };
        // Both pages post the same call with the same key.
        start_js(d.kept->webview->view, d.post, posted);
        start_js(d.closing->webview->view, d.post, posted);
        return G_SOURCE_REMOVE;
      },
      &during);
  shell::MessageDialogOptions options;
  options.message = "terms";
  EXPECT_TRUE(shell::show_message_dialog(app, options));
  EXPECT_EQ(during.posted, 2);
  // Both messages reached the host during the wait, yet the handler has not run for either.
  EXPECT_TRUE(callers.empty()) << "a call ran while the dialog waited";

  // The held calls run once the loop turns after the wait, the closed window's among them.
  ASSERT_TRUE(iterate_until([&] { return callers.size() == 2; }));
  EXPECT_THAT(callers, testing::UnorderedElementsAre("kept", "closing"));
  EXPECT_FALSE(closing.alive());
  // The kept page's promise resolves with the reply, given as JSON text.
  EXPECT_EQ(run_js(kept.webview->view, "return await window.__reply;"), "\"answered\"");
}

}  // namespace
