// The window module: queries about a window (the calling one, or the one
// named by `label`) and the maximize toggle of its title bar.
//
// Positions and sizes are in physical pixels (logical pixels times the scale
// factor), as {x, y} and {width, height}. The inner area is the web view's
// area: a menu bar at the top of the window belongs to the window's frame,
// as a native menu bar does, so the inner size is the content size of the
// window definition.

#include <algorithm>
#include <cctype>
#include <cmath>

#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

// The integer scale factor of the toplevel; every position and size below is multiplied by it, so
// a logical 800 at scale 2 is reported as 1600.
int scale_of(const Window& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

Json position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
Json size(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

// Finds the settings window definition whose label equals the window's. It returns null without an
// application or without a match. Callers then answer as if the definition allowed everything,
// except is_always_on_top, which answers false.
const config::WindowDefinition* definition_of(const Call& call, const Window& w) {
  if (!call.app) return nullptr;
  for (const auto& def : call.app->context.settings.windows)
    if (def.label == w.label) return &def;
  return nullptr;
}

// Before the window is realized it has no GdkWindow, so the state is empty and every flag test
// built on it answers false.
GdkWindowState state_of(const Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// The window's origin on the screen in logical pixels.
void window_origin(const Window& w, int& x, int& y) {
  // A realized window gives the screen origin of its client area, inside the frame; before that,
  // only the position GTK keeps for the window is known.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk)
    gdk_window_get_origin(gdk, &x, &y);
  else
    gtk_window_get_position(w.window, &x, &y);
}

GdkRectangle frame_of(const Window& w) {
  GdkRectangle frame{0, 0, 0, 0};
  // Frame extents include the window manager's decorations, unlike the client area; an unrealized
  // window has none, so its kept position and size make the rectangle.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_position(w.window, &frame.x, &frame.y);
    gtk_window_get_size(w.window, &frame.width, &frame.height);
  }
  return frame;
}

using WindowQuery = Result (*)(const Call&, Window&);

// Resolves the calling or labelled window, passes its error on unchanged, and runs the query on
// it; each query becomes its own handler with the Call-only signature the command table uses.
template <WindowQuery query>
Result on_window(Call& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return query(call, **window);
}

// Lists labels of the live windows only, in the application's window order; it needs no target
// window, so it is not wrapped in on_window.
Result get_all_windows(Call& call) {
  Json labels = Json::array();
  if (call.app)
    for (const auto& w : call.app->windows)
      if (w->alive()) labels.push_back(w->label);
  return labels;
}

Result scale_factor(const Call&, Window& w) { return static_cast<double>(scale_of(w)); }

Result inner_position(const Call&, Window& w) {
  int x = 0, y = 0, dx = 0, dy = 0;
  window_origin(w, x, y);
  // The view's origin is the window's client origin plus the view's offset inside it, which moves
  // down below a menu bar. An origin of (100, 50) with a 24-pixel menu bar gives (100, 74), and at
  // scale 2 the answer is (200, 148).
  gtk_widget_translate_coordinates(GTK_WIDGET(w.webview->view), GTK_WIDGET(w.window), 0, 0, &dx, &dy);
  return position(x + dx, y + dy, scale_of(w));
}

Result outer_position(const Call&, Window& w) {
  GdkRectangle frame = frame_of(w);
  return position(frame.x, frame.y, scale_of(w));
}

Result inner_size(const Call&, Window& w) {
  GtkWidget* view = GTK_WIDGET(w.webview->view);
  // An unrealized view has no real allocation, so its requested size is used; an unset request of
  // -1 is clamped to 0.
  if (!gtk_widget_get_realized(view)) {
    int width = 0, height = 0;
    gtk_widget_get_size_request(view, &width, &height);
    return size(std::max(width, 0), std::max(height, 0), scale_of(w));
  }
  return size(gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view), scale_of(w));
}

Result outer_size(const Call&, Window& w) {
  // The frame's size, with the window manager's decorations included.
  GdkRectangle frame = frame_of(w);
  return size(frame.width, frame.height, scale_of(w));
}

// Fullscreen and minimized come from the window manager's reported state, so both read false
// before the window is realized.
Result is_fullscreen(const Call&, Window& w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
Result is_minimized(const Call&, Window& w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }
Result is_maximized(const Call&, Window& w) { return gtk_window_is_maximized(w.window) != FALSE; }
Result is_focused(const Call&, Window& w) { return gtk_window_is_active(w.window) != FALSE; }
Result is_decorated(const Call&, Window& w) { return gtk_window_get_decorated(w.window) != FALSE; }
Result is_resizable(const Call&, Window& w) { return gtk_window_get_resizable(w.window) != FALSE; }
Result is_closable(const Call&, Window& w) { return gtk_window_get_deletable(w.window) != FALSE; }
Result is_visible(const Call&, Window& w) { return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE; }
Result is_enabled(const Call&, Window& w) { return gtk_widget_get_sensitive(GTK_WIDGET(w.window)) != FALSE; }

// GTK has no switch for these two; the window definition's flags are what
// the shell gave the window manager, and they cannot change afterwards.
Result is_maximizable(const Call& call, Window& w) {
  const auto* def = definition_of(call, w);
  // A window that cannot be resized is never reported as maximizable; with no definition,
  // resizability alone decides.
  return gtk_window_get_resizable(w.window) && (!def || def->maximizable);
}
Result is_minimizable(const Call& call, Window& w) {
  const auto* def = definition_of(call, w);
  // Only the definition decides here; a window with no definition counts as minimizable.
  return !def || def->minimizable;
}

// Without a window manager that reports the state, the request the shell
// made from the definition stands.
Result is_always_on_top(const Call& call, Window& w) {
  // The window manager's report wins when it says above; otherwise the definition's request is the
  // answer, or false without a definition.
  if (state_of(w) & GDK_WINDOW_STATE_ABOVE) return true;
  const auto* def = definition_of(call, w);
  return def && def->always_on_top;
}

Result title(const Call&, Window& w) {
  // GTK gives null for a window with no title, and that becomes an empty string.
  const gchar* text = gtk_window_get_title(w.window);
  return std::string(text ? text : "");
}

Result theme(const Call&, Window& w) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w.window));
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  gchar_ptr owned(theme_name);
  std::string name = theme_name ? theme_name : "";
  // The theme name is lowercased, so a name such as Foo-Dark or Foo:dark counts as dark, as does
  // the explicit dark preference; anything else is light.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
  return std::string(dark ? "dark" : "light");
}

// ---- monitors

Json monitor_json(GdkMonitor* monitor) {
  // Returns null for a missing monitor, so lookup results can be passed straight in. Geometry and
  // work area are logical and are scaled by this monitor's own factor, so a 1920x1080 monitor at
  // scale 2 reports 3840x2160. The name is the model, or null when GDK has none.
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"position", position(geometry.x, geometry.y, scale)},
          {"size", size(geometry.width, geometry.height, scale)},
          {"workArea", {{"position", position(work.x, work.y, scale)}, {"size", size(work.width, work.height, scale)}}},
          {"scaleFactor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(const Window& w) { return gtk_widget_get_display(GTK_WIDGET(w.window)); }

// X11 without a primary output set up has no primary monitor: the first one
// is then what the desktop treats as primary.
GdkMonitor* primary_of(GdkDisplay* display) {
  // The result is null only when the display has no monitors at all, and monitor_json turns that
  // into null.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

Result current_monitor(const Call&, Window& w) {
  // Before the window is realized there is no GdkWindow to locate, so the primary monitor is the
  // answer.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  GdkDisplay* display = display_of(w);
  return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_of(display));
}

Result primary_monitor(const Call&, Window& w) { return monitor_json(primary_of(display_of(w))); }

Result available_monitors(const Call&, Window& w) {
  GdkDisplay* display = display_of(w);
  Json list = Json::array();
  // Monitors are listed in the display's own order.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

// The point is in physical pixels; each monitor is compared in its own scale.
Result monitor_from_point(const Call& call, Window& w) {
  auto x = call.args.number("x");
  if (!x) return std::unexpected(x.error());
  auto y = call.args.number("y");
  if (!y) return std::unexpected(y.error());
  GdkDisplay* display = display_of(w);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // Each monitor's logical rectangle is scaled by its own factor and tested half-open. A scale-1
    // monitor at x 1920 that is 1920 wide covers 1920 up to 3839, so x 3840 belongs to the next
    // monitor. The first match is returned, and a point on no monitor gives null.
    double left = g.x * scale, top = g.y * scale;
    if (*x >= left && *x < left + g.width * scale && *y >= top && *y < top + g.height * scale)
      return monitor_json(monitor);
  }
  return nullptr;
}

Result cursor_position(const Call&, Window& w) {
  GdkDisplay* display = display_of(w);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("the display has no pointer"));
  int x = 0, y = 0;
  // The pointer position is logical, in screen coordinates; it is scaled by the monitor under it,
  // or by 1 when no monitor is there.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  return position(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

// What a double click on the title bar does: only a window that may be
// maximized changes.
Result internal_toggle_maximize(const Call& call, Window& w) {
  // is_maximizable's answer is read back from its Result. A window that may not be maximized is
  // left as it is, and the call still succeeds with null.
  auto allowed = is_maximizable(call, w);
  if (allowed && allowed->get<bool>()) {
    if (gtk_window_is_maximized(w.window))
      gtk_window_unmaximize(w.window);
    else
      gtk_window_maximize(w.window);
  }
  return nullptr;
}

// Command names map to handlers; all but get_all_windows first resolve their target window through
// on_window.
constexpr Command kCommands[] = {
    {"available_monitors", on_window<available_monitors>},
    {"current_monitor", on_window<current_monitor>},
    {"cursor_position", on_window<cursor_position>},
    {"get_all_windows", get_all_windows},
    {"inner_position", on_window<inner_position>},
    {"inner_size", on_window<inner_size>},
    {"internal_toggle_maximize", on_window<internal_toggle_maximize>},
    {"is_always_on_top", on_window<is_always_on_top>},
    {"is_closable", on_window<is_closable>},
    {"is_decorated", on_window<is_decorated>},
    {"is_enabled", on_window<is_enabled>},
    {"is_focused", on_window<is_focused>},
    {"is_fullscreen", on_window<is_fullscreen>},
    {"is_maximizable", on_window<is_maximizable>},
    {"is_maximized", on_window<is_maximized>},
    {"is_minimizable", on_window<is_minimizable>},
    {"is_minimized", on_window<is_minimized>},
    {"is_resizable", on_window<is_resizable>},
    {"is_visible", on_window<is_visible>},
    {"monitor_from_point", on_window<monitor_from_point>},
    {"outer_position", on_window<outer_position>},
    {"outer_size", on_window<outer_size>},
    {"primary_monitor", on_window<primary_monitor>},
    {"scale_factor", on_window<scale_factor>},
    {"theme", on_window<theme>},
    {"title", on_window<title>},
};

}  // namespace

// Builds the module that answers the commands above under the name window, holding the core state
// it is given.
std::unique_ptr<Facility> make_window_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("window", kCommands, std::move(state));
}

}  // namespace shell::core
