// The tray module: icons in the desktop's system tray through the
// StatusNotifierItem protocol (the Ayatana application-indicator library).
//
// A tray exists only where a tray host runs: a StatusNotifierWatcher on the
// session bus. Without one, `new` fails with an error that says so rather
// than making an icon that nobody shows. The indicator shows its icon from a
// file, so each icon is written as a PNG file into the tray's folder (the
// application's runtime folder, or the one set with set_temp_dir_path).
//
// What the protocol does not offer: a menu that opens on left click only (the
// tray host opens the menu on a click), and template icons (a macOS notion).

#include <libayatana-appindicator/app-indicator.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstring>

#include "config/common/os_error.h"
#include "shell/logic/paths.h"
#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kBusTimeoutMs = 2000;

// Whether a tray host runs, asked without starting a bus of our own (GLib
// would otherwise try to launch one on X11). The session bus connection it
// asks on is kept in `bus` from then on. Let go, it would close while the
// indicator made next opens its own connection, and the indicator then at
// times never registers with the host: its icon would not show.
std::expected<void, std::string> tray_host_available(gobject_ptr<GDBusConnection>& kept) {
  const std::string none = "no system tray is available: ";
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    const gchar* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::string socket = runtime ? std::string(runtime) + "/bus" : std::string();
    if (socket.empty() || !g_file_test(socket.c_str(), G_FILE_TEST_EXISTS))
      return std::unexpected(none + "the session has no message bus");
  }
  GError* raw = nullptr;
  auto bus = gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    gerror_ptr error(raw);
    return std::unexpected(none + "cannot reach the session bus: " + (error ? error->message : ""));
  }
  gvariant_ptr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner",
                                                 g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                 G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &raw));
  if (!reply) {
    gerror_ptr error(raw);
    return std::unexpected(none + "the session bus did not answer: " + (error ? error->message : ""));
  }
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  if (!owned) return std::unexpected(none + "no tray host (StatusNotifierWatcher) runs in this session");
  kept = std::move(bus);
  return {};
}

struct TrayIcon;

}  // namespace

// Every tray icon of the application, held weakly, since the resource table
// owns them, and the icon files written so far and not yet removed. The
// files are behind a lock because the process may end on any thread, and
// whatever is left of them then is removed.
struct Trays {
  std::vector<std::weak_ptr<TrayIcon>> icons;
  gobject_ptr<GDBusConnection> bus;  // the session bus, once a tray host was found on it
  std::mutex files_mutex;
  std::set<std::string> files;

  void add_file(const std::string& file) {
    std::lock_guard lock(files_mutex);
    files.insert(file);
  }

  void forget_file(const std::string& file) {
    if (file.empty()) return;
    g_unlink(file.c_str());
    std::lock_guard lock(files_mutex);
    files.erase(file);
  }

  void remove_files() {
    std::lock_guard lock(files_mutex);
    for (const auto& file : files) g_unlink(file.c_str());
    files.clear();
  }
};

namespace {

// Made with the first tray icon; the application removes the files left
// when the process ends.
const std::shared_ptr<Trays>& trays_of(CoreState& state) {
  if (!state.trays) {
    state.trays = std::make_shared<Trays>();
    if (state.app)
      state.app->at_exit([trays = std::weak_ptr<Trays>(state.trays)] {
        if (auto held = trays.lock()) held->remove_files();
      });
  }
  return state.trays;
}

struct TrayIcon final : Resource {
  CoreState* state = nullptr;
  // Its own reference, since the icon may close after the core's state let
  // go of it (when the resource table goes).
  std::shared_ptr<Trays> trays;
  std::string id;
  gobject_ptr<AppIndicator> indicator;
  std::optional<ResourceId> menu;
  gobject_ptr<GtkWidget> menu_widget;
  std::shared_ptr<Image> icon;
  std::string folder;
  std::string icon_file;
  std::string tooltip;
  std::string title;
  bool visible = true;
  bool menu_on_left_click = true;
  std::size_t observer = 0;

  std::string_view kind() const override { return "tray icon"; }

  void on_close() override {
    if (indicator) app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator = {};
    menu_widget = {};
    trays->forget_file(icon_file);
    icon_file.clear();
  }
};

std::vector<std::weak_ptr<TrayIcon>>& live_trays(CoreState& state) {
  auto& icons = trays_of(state)->icons;
  std::erase_if(icons, [](const auto& weak) { return weak.expired(); });
  return icons;
}

std::shared_ptr<TrayIcon> tray_with_id(CoreState& state, const std::string& id) {
  for (const auto& weak : live_trays(state))
    if (auto tray = weak.lock(); tray && tray->indicator && tray->id == id) return tray;
  return nullptr;
}

std::string default_folder(const CoreState& state) {
  std::string identifier = state.app ? state.app->context.settings.identifier : std::string("hostapp");
  return paths::join({g_get_user_runtime_dir(), identifier, "tray"});
}

// Writes the icon (or the application's window icon) as a new file and
// points the indicator at it. A new name each time, since tray hosts keep
// what they have read under a name.
std::expected<void, std::string> show_icon(TrayIcon& tray) {
  gobject_ptr<GdkPixbuf> pixbuf;
  if (tray.icon) {
    pixbuf = rgba_pixbuf(*tray.icon);
  } else if (tray.state->app && tray.state->app->default_icon) {
    pixbuf = tray.state->app->default_icon;
  } else if (tray.state->app && tray.state->app->context.default_window_icon) {
    pixbuf = rgba_pixbuf(*tray.state->app->context.default_window_icon);
  }
  if (!pixbuf) return std::unexpected(std::string("the tray icon has no picture"));
  if (g_mkdir_with_parents(tray.folder.c_str(), 0700) != 0) {
    int err = errno;
    return std::unexpected("cannot create the tray folder \"" + tray.folder + "\": " + config::os_error_text(err));
  }
  static std::atomic<unsigned> serial{0};
  std::string file =
      paths::join({tray.folder, "tray-icon-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".png"});
  GError* raw = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw, nullptr)) {
    gerror_ptr error(raw);
    return std::unexpected("cannot write the tray icon \"" + file + "\": " + (error ? error->message : ""));
  }
  tray.trays->add_file(file);
  app_indicator_set_icon_full(tray.indicator.get(), file.c_str(), tray.tooltip.empty() ? tray.id.c_str() : tray.tooltip.c_str());
  tray.trays->forget_file(tray.icon_file);
  tray.icon_file = std::move(file);
  return {};
}

// The indicator needs a menu to show at all; without a page menu it gets an
// empty one.
std::expected<void, std::string> show_menu(TrayIcon& tray) {
  gobject_ptr<GtkWidget> widget;
  if (tray.menu) {
    Window* window = tray.state->app ? tray.state->app->windows.empty() ? nullptr : tray.state->app->windows.front().get()
                                     : nullptr;
    auto built = build_page_menu(*tray.state, *tray.menu, window);
    if (!built) return std::unexpected(built.error());
    widget = std::move(*built);
  } else {
    widget = gobject_ptr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  }
  app_indicator_set_menu(tray.indicator.get(), GTK_MENU(widget.get()));
  tray.menu_widget = std::move(widget);
  return {};
}

std::expected<std::shared_ptr<TrayIcon>, std::string> tray_arg(const Call& call) {
  auto rid = call.args.u32("rid");
  if (!rid) return std::unexpected(rid.error());
  auto tray = call.state.resources.get_as<TrayIcon>(*rid, "tray icon");
  if (!tray) return std::unexpected(call.args.error("rid", tray.error()));
  return tray;
}

std::expected<std::shared_ptr<Image>, std::string> image_option(const Call& call, const Json& value, std::string_view key) {
  if (value.is_null()) return nullptr;
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() > 0))
    return std::unexpected(call.args.error(key, "expected the rid of an image, got " + describe_value(value)));
  auto image = call.state.resources.get_as<Image>(static_cast<ResourceId>(value.get<std::int64_t>()), "image");
  if (!image) return std::unexpected(call.args.error(key, image.error()));
  return image;
}

std::expected<std::optional<ResourceId>, std::string> menu_option(const Call& call, const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() > 0))
    return std::unexpected(call.args.error("menu", "expected the rid of a menu, got " + describe_value(value)));
  auto rid = static_cast<ResourceId>(value.get<std::int64_t>());
  if (auto found = call.state.resources.get(rid); !found) return std::unexpected(call.args.error("menu", found.error()));
  return rid;
}

std::expected<std::string, std::string> folder_option(const Call& call, const Json& value, std::string_view key) {
  if (!value.is_string() || value.get<std::string>().empty() || !paths::is_absolute(value.get<std::string>()) ||
      value.get<std::string>().find('\0') != std::string::npos)
    return std::unexpected(call.args.error(key, "expected an absolute folder path, got " + describe_value(value)));
  return paths::normalize(value.get<std::string>());
}

Result tray_new(Call& call) {
  const Json* options_value = call.args.find("options");
  Json options = options_value ? *options_value : Json::object();
  if (!options.is_object()) return std::unexpected(call.args.error("options", "expected an object, got " + describe_value(options)));
  auto text = [&](const char* key) -> std::expected<std::string, std::string> {
    if (!options.contains(key) || options[key].is_null()) return std::string();
    if (!options[key].is_string()) return std::unexpected(call.args.error(key, "expected a string, got " + describe_value(options[key])));
    return options[key].get<std::string>();
  };
  auto tray = std::make_shared<TrayIcon>();
  tray->state = &call.state;
  tray->trays = trays_of(call.state);
  auto id = text("id");
  if (!id) return std::unexpected(id.error());
  auto tooltip = text("tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  auto title = text("title");
  if (!title) return std::unexpected(title.error());
  tray->tooltip = *tooltip;
  tray->title = *title;
  if (options.contains("icon")) {
    auto icon = image_option(call, options["icon"], "icon");
    if (!icon) return std::unexpected(icon.error());
    tray->icon = *icon;
  }
  if (options.contains("menu")) {
    auto menu = menu_option(call, options["menu"]);
    if (!menu) return std::unexpected(menu.error());
    tray->menu = *menu;
  }
  tray->folder = default_folder(call.state);
  if (options.contains("tempDirPath") && !options["tempDirPath"].is_null()) {
    auto folder = folder_option(call, options["tempDirPath"], "tempDirPath");
    if (!folder) return std::unexpected(folder.error());
    tray->folder = *folder;
  }
  if (!id->empty() && tray_with_id(call.state, *id)) return std::unexpected(call.args.error("id", "a tray icon with id \"" + *id + "\" exists already"));
  if (auto host = tray_host_available(tray->trays->bus); !host) return std::unexpected(host.error());

  ResourceId rid = call.state.resources.add(tray);
  tray->id = id->empty() ? "hostapp-tray-" + std::to_string(rid) : *id;
  tray->indicator = gobject_ptr<AppIndicator>::adopt(
      app_indicator_new(tray->id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!tray->tooltip.empty()) app_indicator_set_title(tray->indicator.get(), tray->tooltip.c_str());
  if (!tray->title.empty()) app_indicator_set_label(tray->indicator.get(), tray->title.c_str(), "");
  auto shown = show_icon(*tray);
  if (shown) shown = show_menu(*tray);
  if (!shown) {
    (void)call.state.resources.close(rid);
    return std::unexpected(shown.error());
  }
  app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  tray->trays->icons.push_back(tray);
  // A change to the page's menu shows in the tray's menu too.
  std::weak_ptr<TrayIcon> weak = tray;
  call.state.menu_observers.push_back([weak] {
    if (auto t = weak.lock(); t && t->indicator && t->menu) (void)show_menu(*t);
  });
  return Json::array({rid, tray->id});
}

Result get_by_id(Call& call) {
  auto id = call.args.string("id");
  if (!id) return std::unexpected(id.error());
  auto tray = tray_with_id(call.state, *id);
  if (!tray) return nullptr;
  auto rid = call.state.resources.id_of(tray.get());
  return rid ? Json(*rid) : Json(nullptr);
}

Result remove_by_id(Call& call) {
  auto id = call.args.string("id");
  if (!id) return std::unexpected(id.error());
  auto tray = tray_with_id(call.state, *id);
  auto rid = tray ? call.state.resources.id_of(tray.get()) : std::nullopt;
  if (!rid) return std::unexpected(call.args.error("id", "no tray icon with id \"" + *id + "\""));
  if (auto closed = call.state.resources.close(*rid); !closed) return std::unexpected(closed.error());
  return nullptr;
}

Result set_icon(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  const Json* value = call.args.find("icon");
  auto icon = image_option(call, value ? *value : Json(), "icon");
  if (!icon) return std::unexpected(icon.error());
  (*tray)->icon = *icon;
  if (auto shown = show_icon(**tray); !shown) return std::unexpected(shown.error());
  return nullptr;
}

Result set_menu(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  const Json* value = call.args.find("menu");
  auto menu = menu_option(call, value ? *value : Json());
  if (!menu) return std::unexpected(menu.error());
  auto before = (*tray)->menu;
  (*tray)->menu = *menu;
  if (auto shown = show_menu(**tray); !shown) {
    (*tray)->menu = before;
    return std::unexpected(call.args.error("menu", shown.error()));
  }
  return nullptr;
}

Result set_tooltip(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  auto tooltip = call.args.optional_string("tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  (*tray)->tooltip = tooltip->value_or("");
  app_indicator_set_title((*tray)->indicator.get(), (*tray)->tooltip.c_str());
  return nullptr;
}

Result set_title(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  auto title = call.args.optional_string("title");
  if (!title) return std::unexpected(title.error());
  (*tray)->title = title->value_or("");
  app_indicator_set_label((*tray)->indicator.get(), (*tray)->title.c_str(), "");
  return nullptr;
}

Result set_visible(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  auto visible = call.args.boolean("visible");
  if (!visible) return std::unexpected(visible.error());
  (*tray)->visible = *visible;
  app_indicator_set_status((*tray)->indicator.get(), *visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return nullptr;
}

Result set_temp_dir_path(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  const Json* value = call.args.find("path");
  std::string folder = default_folder(call.state);
  if (value) {
    auto chosen = folder_option(call, *value, "path");
    if (!chosen) return std::unexpected(chosen.error());
    folder = *chosen;
  }
  std::string before = std::exchange((*tray)->folder, folder);
  if (auto shown = show_icon(**tray); !shown) {
    (*tray)->folder = before;
    return std::unexpected(shown.error());
  }
  return nullptr;
}

Result set_icon_as_template(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  return std::unexpected(std::string("tray command set_icon_as_template is not supported on this platform"));
}

// The tray host decides how its menu opens; the setting is kept for the page
// but changes nothing here.
Result set_show_menu_on_left_click(Call& call) {
  auto tray = tray_arg(call);
  if (!tray) return std::unexpected(tray.error());
  auto on_left = call.args.boolean("onLeft");
  if (!on_left) return std::unexpected(on_left.error());
  (*tray)->menu_on_left_click = *on_left;
  return nullptr;
}

constexpr Command kCommands[] = {
    {"get_by_id", get_by_id},
    {"new", tray_new},
    {"remove_by_id", remove_by_id},
    {"set_icon", set_icon},
    {"set_icon_as_template", set_icon_as_template},
    {"set_menu", set_menu},
    {"set_show_menu_on_left_click", set_show_menu_on_left_click},
    {"set_temp_dir_path", set_temp_dir_path},
    {"set_title", set_title},
    {"set_tooltip", set_tooltip},
    {"set_visible", set_visible},
};

}  // namespace

std::unique_ptr<Facility> make_tray_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("tray", kCommands, std::move(state));
}

}  // namespace shell::core
