#pragma once
// The shell's application object as its own parts (bridge, menu, dialogs) see
// it. Private to the shell: includes GTK and WebKit, so host/ and config/ must
// not include it.
//
// Everything here lives on the GTK main thread unless said otherwise. The App
// is created by AppBuilder::build and lives for the rest of the process; so do
// its windows and web views (a closed window keeps its record with null
// widgets, so that pointers to it stay valid).
//
// Layout of a window: a GtkWindow holding a vertical GtkBox holding the
// WebKitWebView, packed with expand and fill. A menu bar goes at the top of
// the box (Window::set_menu_bar). The web view keeps its content size of
// width × height from the window definition; the window grows by the bar.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/settings/context.h"
#include "shell/app.h"
#include "shell/command.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/menu.h"

namespace shell {

class BridgeRouter;
class Window;
struct MenuNode;

// Where the choice of an item of a shown menu goes: the program's menus tell
// the menu listeners, the page's menus send an event to the page.
using MenuChoice = std::function<void(const std::shared_ptr<MenuNode>& item)>;

// A menu as a window shows it in its menu bar.
struct WindowMenu {
  std::shared_ptr<MenuNode> menu;  // a tree of kind Menu
  MenuChoice on_choice;
  bool app_menu = false;  // the application menu, not one of the window's own
};

// One web view. Its label is the label of its window (one web view a window).
class Webview {
 public:
  std::string label;
  std::string window_label;
  Window* window = nullptr;
  WebKitWebView* view = nullptr;  // owned by the window's widget tree; null once closed
  WebKitUserContentManager* content_manager = nullptr;  // one per web view
  WebKitWebContext* web_context = nullptr;
};

class Window {
 public:
  std::string label;
  GtkWindow* window = nullptr;  // null once destroyed
  GtkBox* box = nullptr;        // the vertical box under the window
  std::unique_ptr<Webview> webview;
  // The window's size record while it waits for its first layout: owned
  // here, so that a window destroyed before it was ever laid out does not
  // lose it.
  std::shared_ptr<void> pending_content_size;
  // What the menu bar shows, if the window has one (menu_widgets.h).
  std::optional<WindowMenu> menu;
  bool alive() const { return window != nullptr; }

  // Puts bar at the top of the box in place of the bar shown now, with its
  // shortcuts; a null bar takes the bar away. The window grows or shrinks
  // by the change in height, so that the web view keeps its size.
  void set_menu_bar(gobject_ptr<GtkWidget> bar, gobject_ptr<GtkAccelGroup> accelerators);

 private:
  gobject_ptr<GtkWidget> menu_bar_;
  gobject_ptr<GtkAccelGroup> menu_accelerators_;
  int menu_bar_height_ = 0;  // what the window grew by for the bar
};

class App {
 public:
  // Makes the application's core modules.
  App();

  // The context the application was built from: settings, capability set,
  // asset table, bridge scripts.
  config::ApplicationContext context;
  // The registered facilities, in registration order, initialised.
  std::vector<std::unique_ptr<Facility>> facilities;
  // The program's own command handler (the default answers false: not ours).
  CommandHandler command_handler;
  // Taken out and called once at the ready event.
  SetupHook setup_hook;
  // 32 random bytes in hex, put into the core bridge script of every page.
  std::string bridge_key;
  // Created at the ready event, in the order of the settings.
  std::vector<std::unique_ptr<Window>> windows;
  // One web context serves all windows with the same data settings (the
  // program has one). The first one is the one automation runs on.
  struct WebContextEntry {
    bool incognito = false;
    std::optional<std::string> data_directory;
    std::optional<std::string> proxy_url;
    gobject_ptr<WebKitWebContext> context;
  };
  std::vector<WebContextEntry> web_contexts;
  // The content rules that hold the top frames of the application's windows
  // on its origin, compiled once into a rule store (webview_window.cpp).
  // Until they are, `waiting` holds what each window does with them: put them
  // in its web view and load its first page. Then `filter` holds them, or
  // stays null if WebKit could not compile them.
  struct TopFrameRules {
    gobject_ptr<WebKitUserContentFilterStore> store;
    content_filter_ptr filter;
    bool ready = false;
    std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;
  } top_frame_rules;
  // True when WebKit's WebDriver started the program (WEBKIT_INSPECTOR_SERVER
  // is set): the first web view is then handed to the automation session.
  bool automation = false;
  gobject_ptr<GdkPixbuf> default_icon;
  // The executable's file name. WebKit's own data and cache folders keep
  // this name: GLib's program name, which WebKit would name them after, is
  // the application identifier, whose folders are the page's ($APPDATA).
  std::string program_file_name;

  // The application menu and the application-wide menu listeners.
  struct Menus {
    std::optional<WindowMenu> app_menu;  // main thread
    std::mutex listeners_mutex;
    std::vector<MenuListener> listeners;
    // Choices waiting for a listener that is still busy (main thread).
    std::deque<std::string> pending;
    bool delivering = false;
  } menus;

  // The router of the page calls of every web view, made with the first one.
  std::shared_ptr<const BridgeRouter> bridge_router;
  // The nine modules of the core (modules/core.h), made with the application
  // and sharing one state. After what they act on, so that they go first.
  std::vector<std::unique_ptr<Facility>> core_modules;

  Facility* facility(std::string_view id) const;
  // What a facility call under id reaches: a module of the core, else the
  // facility registered under id, else null.
  Facility* facility_or_module(std::string_view id) const;
  Window* window(std::string_view label) const;
  // The first window's web view (the one handed to automation), or null.
  Webview* main_webview() const;

  // The capability set is read behind one lock, held only while a call is
  // looked up; use from any thread.
  template <typename F>
  auto with_capabilities(F&& fn) const {
    std::lock_guard lock(capability_mutex_);
    return fn(context.capability_set);
  }

  // Work for the end of the process, such as removing the tray's icon files.
  // Once run_app has started the application, the steps run when the process
  // ends through exit() (the event loop's end, a fatal error), newest first,
  // on the thread that calls it. "Esci" ends it with _Exit, past them. Any
  // thread.
  void at_exit(std::function<void()> step);
  // Runs the steps registered so far (run_app's exit handler).
  void run_exit_steps();

 private:
  mutable std::mutex capability_mutex_;
  std::mutex exit_mutex_;
  std::vector<std::function<void()>> exit_steps_;
};

// Records the calling thread as the main thread (run_app does this).
void record_main_thread();

}  // namespace shell
