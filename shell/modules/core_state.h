#pragma once
// The core modules as they see each other. Private to the shell: includes
// GTK and WebKit.

#include <memory>
#include <set>
#include <span>
#include <string_view>

#include "shell/gtk/application.h"
#include "shell/gtk/pixbuf.h"
#include "shell/logic/event_bus.h"
#include "shell/logic/module.h"
#include "shell/logic/resource_table.h"
#include "shell/logic/rgba_image.h"

namespace shell::core {

struct MenuBars;  // what the menu module keeps of the menus it showed
struct Trays;     // the tray module's icons and their files

// What the nine modules share. It lives as long as the modules, which live
// as long as the application.
struct CoreState : std::enable_shared_from_this<CoreState> {
  App* app = nullptr;  // set when the modules are initialised
  ResourceTable resources;
  EventBus events;
  // Web views whose navigation is watched, so that the listeners of a page
  // that goes away are dropped.
  std::set<const Webview*> watched_pages;
  // Called on the main thread after any page menu changed, so that what
  // shows a menu (menu bars, tray icons) can build it anew.
  std::vector<std::function<void()>> menu_observers;
  std::shared_ptr<MenuBars> menu_bars;
  std::shared_ptr<Trays> trays;
};

// The modules' commands: tables of the shell's module form over the shared
// state, read in the plain wording.
using Call = ModuleCall<CoreState>;
using Command = ModuleCommand<CoreState>;
using Module = shell::Module<CoreState>;

std::unique_ptr<Facility> make_app_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_event_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_image_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_menu_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_path_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_resources_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_tray_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_webview_module(std::shared_ptr<CoreState> state);
std::unique_ptr<Facility> make_window_module(std::shared_ptr<CoreState> state);

// Sends an event to the pages that hear it (through their web views) and to
// the host's listeners. Main thread.
void emit_event(CoreState& state, std::string_view event, const EventTarget& target, const Json& payload);

// Drops a page's listeners when its web view navigates away or its web
// process ends. Idempotent.
void watch_page(CoreState& state, Webview* page);

// A module's argument error for a missing caller, shared by the modules.
std::expected<Webview*, std::string> calling_webview(const Call& call);

// The window named by the optional `label` argument, or the calling window.
std::expected<Window*, std::string> target_window(const Call& call);

// The image held under a resource id, as RGBA pixels (the image module's
// resources; menus and trays use them for icons).
struct Image final : Resource, RgbaImage {
  std::string_view kind() const override { return "image"; }
};

// The widgets of a page menu (held under rid) as a GtkMenu that takes its own
// reference, for a popup or a tray icon. Predefined items act on `window`.
std::expected<gobject_ptr<GtkWidget>, std::string> build_page_menu(CoreState& state, ResourceId rid, Window* window);

}  // namespace shell::core
