// The webview module: the web views of the application, where each sits in
// its window (physical pixels) and the developer tools.

#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

// Picks the web view a command acts on. With `label`, it searches the application's windows, and
// if two share a label the later window wins. Without `label`, it takes the web view that sent the
// call. Either way it fails unless the web view still has its widget and a live window, so callers
// can use `view` and `window` directly.
std::expected<Webview*, std::string> target_webview(const Call& call) {
  auto label = call.args.optional_string("label");
  if (!label) return std::unexpected(label.error());
  Webview* webview = nullptr;
  if (*label) {
    if (call.app)
      for (const auto& w : call.app->windows)
        if (w->webview && w->webview->label == **label) webview = w->webview.get();
    if (!webview) return std::unexpected("webview \"" + **label + "\" not found");
  } else {
    auto caller = calling_webview(call);
    if (!caller) return std::unexpected(caller.error());
    webview = *caller;
  }
  if (!webview->view || !webview->window || !webview->window->alive())
    return std::unexpected("webview \"" + webview->label + "\" is closed");
  return webview;
}

// The integer scale factor of the web view's widget; the queries below multiply logical GTK pixels
// by it to answer in physical pixels.
int scale_of(const Webview& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.view)); }

// Only web views of live windows that still have their widget are listed, in the application's
// window order.
Result get_all_webviews(Call& call) {
  Json list = Json::array();
  if (call.app)
    for (const auto& w : call.app->windows)
      if (w->alive() && w->webview && w->webview->view)
        list.push_back({{"label", w->webview->label}, {"windowLabel", w->webview->window_label}});
  return list;
}

// Where the web view sits in its window's content area.
Result webview_position(Call& call) {
  auto webview = target_webview(call);
  if (!webview) return std::unexpected(webview.error());
  Webview& w = **webview;
  int x = 0, y = 0;
  // This gives the offset of the web view's origin within its toplevel window, in logical pixels;
  // at scale 2, an offset of (0, 30) is returned as (0, 60).
  gtk_widget_translate_coordinates(GTK_WIDGET(w.view), GTK_WIDGET(w.window->window), 0, 0, &x, &y);
  int scale = scale_of(w);
  return Json{{"x", x * scale}, {"y", y * scale}};
}

Result webview_size(Call& call) {
  auto webview = target_webview(call);
  if (!webview) return std::unexpected(webview.error());
  Webview& w = **webview;
  GtkWidget* view = GTK_WIDGET(w.view);
  int width = gtk_widget_get_allocated_width(view), height = gtk_widget_get_allocated_height(view);
  // An unrealized widget's allocation is not its real size, so its requested size is used instead;
  // an unset request is -1, which the clamp below turns into 0.
  if (!gtk_widget_get_realized(view)) gtk_widget_get_size_request(view, &width, &height);
  int scale = scale_of(w);
  return Json{{"width", std::max(width, 0) * scale}, {"height", std::max(height, 0) * scale}};
}

constexpr const char* kInspectorShown = "tessarine-inspector-shown";

// Clears the shown flag when the inspector is closed from its own window, so the next toggle opens
// it instead of closing it again.
void on_inspector_closed(WebKitWebInspector*, gpointer view) {
  g_object_set_data(G_OBJECT(view), kInspectorShown, nullptr);
}

// The developer tools open only for a web view whose window definition turns
// them on (`devtools`); the others keep them off for good.
Result internal_toggle_devtools(Call& call) {
  auto webview = target_webview(call);
  if (!webview) return std::unexpected(webview.error());
  Webview& w = **webview;
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  if (!webkit_settings_get_enable_developer_extras(settings))
    return std::unexpected("the developer tools are turned off for webview \"" + w.label + "\"");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
  // The close handler is connected once per web view, marked by a data key; without the mark, each
  // toggle would add another handler.
  if (!g_object_get_data(G_OBJECT(w.view), "tessarine-inspector-watched")) {
    g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), w.view);
    g_object_set_data(G_OBJECT(w.view), "tessarine-inspector-watched", GINT_TO_POINTER(1));
  }
  // The flag kept on the view decides whether this call closes or shows the inspector, and each
  // call flips it.
  if (g_object_get_data(G_OBJECT(w.view), kInspectorShown)) {
    webkit_web_inspector_close(inspector);
    g_object_set_data(G_OBJECT(w.view), kInspectorShown, nullptr);
  } else {
    webkit_web_inspector_show(inspector);
    g_object_set_data(G_OBJECT(w.view), kInspectorShown, GINT_TO_POINTER(1));
  }
  return nullptr;
}

constexpr Command kCommands[] = {
    {"get_all_webviews", get_all_webviews},
    {"internal_toggle_devtools", internal_toggle_devtools},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
};

}  // namespace

std::unique_ptr<Facility> make_webview_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("webview", kCommands, std::move(state));
}

}  // namespace shell::core
