// Windows and web views: created at the ready event from the window
// definitions, on the application's scheme, with the bridge scripts injected.
//
// Window definition keys that GTK and WebKitGTK cannot honour, and so are read
// but have no effect here: titleBarStyle, trafficLightPosition, hiddenTitle,
// acceptFirstMouse, tabbingIdentifier (macOS title bars and tabs),
// contentProtected (no capture protection on X11), shadow (the window manager
// draws it), windowEffects (no blur or material effects), additionalBrowserArgs
// and browserExtensionsEnabled (no browser arguments or extensions in
// WebKitGTK), backgroundThrottling (no such setting in WebKitGTK 4.1),
// allowLinkPreview and disableInputAccessoryView (touch platforms only),
// dataStoreIdentifier (no data stores by identifier), scrollBarStyle (no
// overlay scroll bars of that kind), and useHttpsScheme (pages of the
// application are always served on the program's own scheme).

#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "config/settings/bridge_scripts.h"
#include "shell/gtk/webview_window.h"

#include "shell/facilities.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/application.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/signal_connect.h"
#include "shell/logic/app_origin.h"

namespace shell {

namespace {

// ---- automation (WebKit's WebDriver)

void on_automation_started(const App& app, WebKitAutomationSession* session) {
  application_info_ptr info(webkit_application_info_new());
  const auto& meta = app.context.package_metadata;
  std::string name = app.context.settings.display_name.value_or(meta.name);
  webkit_application_info_set_name(info.get(), name.c_str());
  webkit_application_info_set_version(info.get(), meta.version.major, meta.version.minor, meta.version.patch);
  webkit_automation_session_set_application_info(session, info.get());
  connect(session, "create-web-view", [&app](WebKitAutomationSession*) -> WebKitWebView* {
    Webview* main = app.main_webview();
    return main ? main->view : nullptr;
  });
}

// ---- web contexts

std::expected<WebKitWebContext*, std::string> web_context_for(App& app, const config::WindowDefinition& def) {
  for (const auto& entry : app.web_contexts)
    if (entry.incognito == def.incognito && entry.data_directory == def.data_directory &&
        entry.proxy_url == def.proxy_url)
      return entry.context.get();

  gobject_ptr<WebKitWebsiteDataManager> data_manager;
  if (def.incognito) {
    data_manager = gobject_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  } else if (def.data_directory) {
    data_manager = gobject_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", def.data_directory->c_str(), "base-cache-directory",
        def.data_directory->c_str(), nullptr));
  } else if (!app.program_file_name.empty()) {
    gchar_ptr data(g_build_filename(g_get_user_data_dir(), app.program_file_name.c_str(), nullptr));
    gchar_ptr cache(g_build_filename(g_get_user_cache_dir(), app.program_file_name.c_str(), nullptr));
    data_manager = gobject_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  } else {
    data_manager = gobject_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(nullptr));
  }
  if (def.proxy_url) {
    if (!g_uri_is_valid(def.proxy_url->c_str(), G_URI_FLAGS_NONE, nullptr))
      return std::unexpected("invalid proxy URL `" + *def.proxy_url + "` of window `" + def.label + "`");
    proxy_settings_ptr proxy(webkit_network_proxy_settings_new(def.proxy_url->c_str(), nullptr));
    webkit_website_data_manager_set_network_proxy_settings(data_manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy.get());
  }

  auto context = gobject_ptr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  register_app_scheme(app, context.get());
  // Pages save files through the program's own command and its dialog; the
  // web view never writes one by itself, whatever would start a download (a
  // link with a download attribute, an attachment shown in a frame).
  connect(context.get(), "download-started",
          [](WebKitWebContext*, WebKitDownload* download) { webkit_download_cancel(download); });
  // Only one context may be driven by automation: the first one, which holds
  // the main web view.
  if (app.automation && app.web_contexts.empty()) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    connect(context.get(), "automation-started", [&app](WebKitWebContext*, WebKitAutomationSession* session) {
      on_automation_started(app, session);
    });
  }
  WebKitWebContext* raw = context.get();
  app.web_contexts.push_back({def.incognito, def.data_directory, def.proxy_url, std::move(context)});
  return raw;
}

// ---- colours

std::optional<GdkRGBA> parse_colour(const config::BackgroundColor& colour) {
  if (const auto* rgba = std::get_if<config::Rgba>(&colour))
    return GdkRGBA{rgba->red / 255.0, rgba->green / 255.0, rgba->blue / 255.0, rgba->alpha / 255.0};
  const std::string& text = std::get<std::string>(colour);
  // GDK reads "#rrggbb", "rgb()", "rgba()" and names, but not "#rrggbbaa".
  if (text.size() == 9 && text[0] == '#' &&
      text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
    auto byte = [&](int i) { return std::stoi(text.substr(1 + 2 * i, 2), nullptr, 16) / 255.0; };
    return GdkRGBA{byte(0), byte(1), byte(2), byte(3)};
  }
  GdkRGBA parsed;
  if (gdk_rgba_parse(&parsed, text.c_str())) return parsed;
  return std::nullopt;
}

// ---- user scripts

void add_user_script(WebKitUserContentManager* manager, const std::string& source) {
  user_script_ptr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

void inject_page_scripts(const App& app, WebKitUserContentManager* manager) {
  if (app.context.settings.security.freeze_object_prototype)
    add_user_script(manager, "Object.freeze(Object.prototype);");
  if (app.context.bridge_scripts) {
    bool core = true;
    for (std::string_view text : *app.context.bridge_scripts) {
      std::string source(text);
      if (core) {
        for (auto at = source.find(config::BRIDGE_KEY_PLACEHOLDER); at != std::string::npos;
             at = source.find(config::BRIDGE_KEY_PLACEHOLDER, at + app.bridge_key.size()))
          source.replace(at, config::BRIDGE_KEY_PLACEHOLDER.size(), app.bridge_key);
        core = false;
      }
      add_user_script(manager, source);
    }
  }
  for (const auto& facility : app.facilities)
    for (const auto& source : facility->page_scripts()) add_user_script(manager, source);
}

// ---- window behaviour

constexpr double kZoomStep = 1.1;

gboolean on_zoom_key(WebKitWebView* view, const GdkEventKey* event) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  double zoom = webkit_web_view_get_zoom_level(view);
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: zoom = std::min(zoom * kZoomStep, 5.0); break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: zoom = std::max(zoom / kZoomStep, 0.25); break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: zoom = 1.0; break;
    default: return FALSE;
  }
  webkit_web_view_set_zoom_level(view, zoom);
  return TRUE;
}

// What the window manager may offer on the window: GTK has no direct switch for
// maximize and minimize, but the X11 window functions carry them.
struct WindowFunctions {
  bool resizable, maximizable, minimizable, closable;
};

void on_realize_set_functions(GtkWidget* widget, const WindowFunctions& f) {
  int functions = GDK_FUNC_MOVE;
  if (f.resizable) functions |= GDK_FUNC_RESIZE;
  if (f.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (f.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (f.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// The web view's content area is width × height. It asks for exactly that
// until the window has been laid out around it with whatever the setup hook
// added (such as a menu bar above it); a resizable window then lets go of that
// minimum, keeps its size and applies the minimum and maximum sizes, counted
// for the web view's content as well.
struct ContentSize {
  Window* window;
  int width, height;
  bool resizable;
  std::optional<double> min_width, min_height, max_width, max_height;
  gulong handler = 0;
};

void release_content_size_after_layout(GtkWidget* view, ContentSize* size);

gboolean release_content_size(gpointer data) {
  auto* size = static_cast<ContentSize*>(data);
  Window& w = *size->window;
  if (!w.alive() || !size->resizable) {
    w.pending_content_size.reset();  // frees size
    return G_SOURCE_REMOVE;
  }
  GtkWidget* view = GTK_WIDGET(w.webview->view);
  int window_width = 0, window_height = 0;
  gtk_window_get_size(w.window, &window_width, &window_height);
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(GTK_WIDGET(w.window), &minimum, nullptr);
  bool settled = gtk_widget_get_allocated_width(view) == size->width &&
                 gtk_widget_get_allocated_height(view) == size->height && window_width >= minimum.width &&
                 window_height >= minimum.height;
  if (!settled) {
    // Something was added around the web view since: wait for the next layout.
    release_content_size_after_layout(view, size);
    return G_SOURCE_REMOVE;
  }
  int chrome_width = window_width - size->width;
  int chrome_height = window_height - size->height;
  gtk_widget_set_size_request(view, size->min_width ? static_cast<int>(std::lround(*size->min_width)) : -1,
                              size->min_height ? static_cast<int>(std::lround(*size->min_height)) : -1);
  gtk_window_resize(w.window, window_width, window_height);
  if (size->max_width || size->max_height) {
    GdkGeometry geometry{};
    geometry.max_width = size->max_width ? static_cast<int>(std::lround(*size->max_width)) + chrome_width : G_MAXINT;
    geometry.max_height =
        size->max_height ? static_cast<int>(std::lround(*size->max_height)) + chrome_height : G_MAXINT;
    gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
  }
  w.pending_content_size.reset();  // frees size
  return G_SOURCE_REMOVE;
}

// At the next layout of the web view, once: after it, release_content_size.
void release_content_size_after_layout(GtkWidget* view, ContentSize* size) {
  size->handler = connect(view, "size-allocate", [size](GtkWidget* view, GdkRectangle*) {
    g_signal_handler_disconnect(view, size->handler);
    g_idle_add(release_content_size, size);
  });
}

// Keeps width × height within the monitor's work area, less the margin.
void prevent_overflow(const config::PreventOverflow& rule, int& width, int& height) {
  config::PreventOverflowMargin margin;
  if (const auto* on = std::get_if<bool>(&rule)) {
    if (!*on) return;
  } else {
    margin = std::get<config::PreventOverflowMargin>(rule);
  }
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  width = std::min(width, std::max(1, area.width - static_cast<int>(margin.width)));
  height = std::min(height, std::max(1, area.height - static_cast<int>(margin.height)));
}

void on_window_destroy(Window* w) {
  w->window = nullptr;
  w->box = nullptr;
  w->webview->view = nullptr;
  w->menu.reset();
  w->set_menu_bar({}, {});
  App* app = static_cast<App*>(g_object_get_data(G_OBJECT(w->webview->web_context), "tessarine-app"));
  bool any_left = false;
  if (app)
    for (const auto& other : app->windows) any_left = any_left || other->alive();
  if (!any_left && gtk_main_level() > 0) gtk_main_quit();
}

// A page that calls window.close(), or the WebDriver's quit, closes the window.
void on_webview_close(Window* w) {
  if (w->alive()) gtk_widget_destroy(GTK_WIDGET(w->window));
}

// When the web process ends unasked (it crashed, was killed or went over its
// memory limit), the window would go on showing an empty view. The page is
// loaded afresh instead. A page that takes its web process down again at
// every load is reloaded at most three times a minute, so that it cannot keep
// the program busy; after that the view stays empty until the user closes
// the window.
struct CrashReloads {
  static constexpr std::size_t kMaxPerMinute = 3;
  std::deque<gint64> times;
};

// A window held on the application's origin loads the application's page
// again, never the address a load was on its way to when the process ended.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               CrashReloads& crashes, const std::optional<std::string>& held_start_url) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& reloads = crashes.times;
  const gint64 now = g_get_monotonic_time();
  while (!reloads.empty() && now - reloads.front() > 60 * G_USEC_PER_SEC) reloads.pop_front();
  if (reloads.size() >= CrashReloads::kMaxPerMinute) return;
  reloads.push_back(now);
  const char* uri = webkit_web_view_get_uri(view);
  if (held_start_url && !(uri && is_app_origin_url(uri)))
    webkit_web_view_load_uri(view, held_start_url->c_str());
  else
    webkit_web_view_reload(view);
}

// ---- the top frame stays on the application's origin

// A window opened on the application's page keeps its top frame there,
// whatever route a navigation takes; a subframe may go anywhere. In the order
// WebKit meets a navigation of the top frame:
// - Content rules refuse every document load off the origin before its
//   request is sent, and again at each redirect: WebKit does not say whether
//   a navigation it asks about is the top frame's, but its rule lists tell.
//   The refused load fails; one meant for the system's own programs (a web,
//   mail or telephone address) goes to the link opener, with the checks a
//   clicked link passes.
// - "about:" documents make no request, so the rules do not see them. The
//   blank ones are refused as they are asked for, in any frame; a subframe
//   then keeps the empty document it starts with. "about:srcdoc" is a
//   frame's document made from its srcdoc attribute and is let through.
// - A response of the top frame that is still off the origin (a data:
//   address, which the rules leave alone) is refused before anything of it
//   shows.
// - Should a load off the origin commit in the top frame all the same (a top
//   frame sent to "about:srcdoc"), it is stopped there and the application's
//   page before it comes back from the back-forward list. WebKit keeps that
//   page's document in its back-forward cache, so it returns as the user
//   left it; without such a page the start page loads afresh.
struct HeldFrame {
  const App* app;
  const Webview* webview;
  std::string start_url;
};

void open_outside_if_meant(const HeldFrame& held, const char* uri) {
  if (top_frame_navigation(uri) == TopFrameNavigation::OpenOutside) open_outside(*held.app, *held.webview, uri);
}

gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const HeldFrame& held) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !is_blank_document_url(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (uri && top_frame_navigation(uri) == TopFrameNavigation::Follow) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (uri) open_outside_if_meant(held, uri);
  return TRUE;
}

// Only the top frame's loads fail here.
gboolean on_load_failed(const char* uri, GError* error, const HeldFrame& held) {
  if (!uri || top_frame_navigation(uri) == TopFrameNavigation::Follow) return FALSE;
  // A load refused at its response was handled there; a cancelled one was
  // given up for another.
  const bool handled =
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (!handled) open_outside_if_meant(held, uri);
  return TRUE;
}

void on_load_committed(WebKitWebView* view, const HeldFrame& held) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_app_origin_url(uri)) return;
  webkit_web_view_stop_loading(view);
  WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
  if (back && is_app_origin_url(webkit_back_forward_list_item_get_uri(back)))
    webkit_web_view_go_to_back_forward_list_item(view, back);
  else
    webkit_web_view_load_uri(view, held.start_url.c_str());
}

void hold_top_frame(const App& app, const Webview& webview, std::string start_url) {
  const HeldFrame held{&app, &webview, std::move(start_url)};
  connect(webview.view, "decide-policy",
          [held](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            return on_decide_policy(decision, type, held);
          });
  connect(webview.view, "load-failed", [held](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error) {
    return on_load_failed(uri, error, held);
  });
  connect(webview.view, "load-changed", [held](WebKitWebView* view, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) on_load_committed(view, held);
  });
  // No credentials dialog over the page: a frame that asks for them goes on
  // without any and shows the server's refusal.
  connect(webview.view, "authenticate", [](WebKitWebView*, WebKitAuthenticationRequest* request) {
    webkit_authentication_request_authenticate(request, nullptr);
    return true;
  });
}

// Calls `then` with the compiled top-frame rules once they are ready (null
// if WebKit could not compile them): at once if they are, else when their
// compilation, started by the first caller, ends.
void with_top_frame_rules(App& app, std::function<void(WebKitUserContentFilter*)> then) {
  auto& rules = app.top_frame_rules;
  if (rules.ready) return then(rules.filter.get());
  rules.waiting.push_back(std::move(then));
  if (rules.store) return;
  const std::string& name = app.program_file_name.empty() ? std::string(APP_SCHEME) : app.program_file_name;
  gchar_ptr folder(g_build_filename(g_get_user_cache_dir(), name.c_str(), "content-rules", nullptr));
  rules.store = gobject_ptr<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.get()));
  const std::string json = top_frame_content_rules();
  gbytes_ptr bytes(g_bytes_new(json.data(), json.size()));
  webkit_user_content_filter_store_save(
      rules.store.get(), "top-frame", bytes.get(), nullptr,
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        auto& rules = static_cast<App*>(data)->top_frame_rules;
        GError* raw = nullptr;
        rules.filter.reset(
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw));
        gerror_ptr error(raw);
        if (error)
          std::fprintf(stderr, "the content rules of the top frame could not be compiled: %s\n", error->message);
        rules.ready = true;
        for (auto& then : std::exchange(rules.waiting, {})) then(rules.filter.get());
      },
      &app);
}

// ---- the steps of create_window

std::expected<std::optional<GdkRGBA>, std::string> background_colour(const config::WindowDefinition& def) {
  if (!def.background_color) return std::nullopt;
  auto background = parse_colour(*def.background_color);
  if (!background) {
    const auto* text = std::get_if<std::string>(&*def.background_color);
    return std::unexpected("invalid background colour `" + (text ? *text : std::string()) + "` of window `" +
                           def.label + "`");
  }
  return background;
}

// The window the definition names as its parent, or null for none.
std::expected<GtkWindow*, std::string> parent_window(const App& app, const config::WindowDefinition& def) {
  if (!def.parent) return nullptr;
  Window* p = app.window(*def.parent);
  if (!p || !p->alive())
    return std::unexpected("parent window `" + *def.parent + "` of window `" + def.label + "` not found");
  return p->window;
}

std::unique_ptr<Window> new_window_record(const config::WindowDefinition& def, WebKitWebContext* web_context) {
  auto window = std::make_unique<Window>();
  window->label = def.label;
  window->webview = std::make_unique<Webview>();
  Webview& webview = *window->webview;
  webview.label = def.label;
  webview.window_label = def.label;
  webview.window = window.get();
  webview.web_context = web_context;
  return window;
}

gobject_ptr<WebKitSettings> web_view_settings(const config::WindowDefinition& def) {
  auto settings = gobject_ptr<WebKitSettings>::adopt(webkit_settings_new());
  if (def.user_agent) webkit_settings_set_user_agent(settings.get(), def.user_agent->c_str());
  webkit_settings_set_enable_developer_extras(settings.get(), def.devtools.value_or(false));
  webkit_settings_set_enable_javascript(settings.get(), !def.javascript_disabled);
  return settings;
}

// The web view on the record's web context, with its settings and the page
// scripts in its content manager.
void create_web_view(const App& app, const config::WindowDefinition& def, Webview& webview) {
  auto settings = web_view_settings(def);
  auto content_manager = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  inject_page_scripts(app, content_manager.get());
  // The main web view is handed to WebDriver, which requires it to be marked
  // as controlled by automation when it is made.
  bool automated = app.automation && app.windows.empty();
  webview.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webview.web_context, "settings",
                                              settings.get(), "user-content-manager", content_manager.get(),
                                              "is-controlled-by-automation", automated, nullptr));
  webview.content_manager = content_manager.get();  // the view holds it from here on
}

void set_web_view_appearance(WebKitWebView* view, const config::WindowDefinition& def,
                             const std::optional<GdkRGBA>& background) {
  if (def.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (background) {
    webkit_web_view_set_background_color(view, &*background);
  }
  if (!def.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
}

// The GTK window around the web view, with its title, icon, parent, class
// and theme.
void create_toplevel(App& app, Window& window, const config::WindowDefinition& def, GtkWindow* parent) {
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window.window = GTK_WINDOW(top);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  window.box = GTK_BOX(box);
  gtk_container_add(GTK_CONTAINER(top), box);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(window.webview->view), TRUE, TRUE, 0);

  gtk_window_set_title(window.window, def.title.c_str());
  if (!app.default_icon && app.context.default_window_icon)
    app.default_icon = rgba_pixbuf(*app.context.default_window_icon);
  if (app.default_icon) gtk_window_set_icon(window.window, app.default_icon.get());
  if (parent) gtk_window_set_transient_for(window.window, parent);
  if (def.window_classname) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window.window, def.window_classname->c_str(), def.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (def.theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *def.theme == config::Theme::Dark, nullptr);
}

// The web view's content size, and the size limits applied once the window
// has been laid out around it (ContentSize).
void size_to_content(Window& window, const config::WindowDefinition& def) {
  GtkWidget* view = GTK_WIDGET(window.webview->view);
  int width = static_cast<int>(std::lround(def.width));
  int height = static_cast<int>(std::lround(def.height));
  if (def.prevent_overflow) prevent_overflow(*def.prevent_overflow, width, height);
  gtk_widget_set_size_request(view, width, height);
  gtk_window_set_resizable(window.window, def.resizable);
  auto owned_size = std::make_shared<ContentSize>(ContentSize{&window, width, height, def.resizable, def.min_width,
                                                               def.min_height, def.max_width, def.max_height});
  ContentSize* content_size = owned_size.get();
  window.pending_content_size = std::move(owned_size);
  release_content_size_after_layout(view, content_size);
}

// Position, decorations, the window manager's functions, focus, stacking,
// taskbar and workspaces, transparency, and the starting state.
void apply_window_settings(Window& window, const config::WindowDefinition& def) {
  GtkWidget* top = GTK_WIDGET(window.window);
  if (def.center)
    gtk_window_set_position(window.window, GTK_WIN_POS_CENTER);
  else if (def.x || def.y)
    gtk_window_move(window.window, static_cast<int>(std::lround(def.x.value_or(0))),
                    static_cast<int>(std::lround(def.y.value_or(0))));
  gtk_window_set_decorated(window.window, def.decorations);
  gtk_window_set_deletable(window.window, def.closable);
  connect(top, "realize",
          [functions = WindowFunctions{def.resizable, def.maximizable, def.minimizable, def.closable}](
              GtkWidget* widget) { on_realize_set_functions(widget, functions); });
  gtk_window_set_focus_on_map(window.window, def.focus);
  gtk_window_set_accept_focus(window.window, def.focusable);
  gtk_window_set_keep_above(window.window, def.always_on_top);
  gtk_window_set_keep_below(window.window, def.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window.window, def.skip_taskbar);
  gtk_window_set_skip_pager_hint(window.window, def.skip_taskbar);
  if (def.visible_on_all_workspaces) gtk_window_stick(window.window);
  if (def.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(top))) gtk_widget_set_visual(top, rgba);
    gtk_widget_set_app_paintable(top, TRUE);
  }
  if (def.maximized) gtk_window_maximize(window.window);
  if (def.fullscreen) gtk_window_fullscreen(window.window);
}

// Zoom keys, the window's end, the page's close and the web process's crash.
// `held_start_url` is the start page of a window held on the origin.
void connect_window_signals(Window& window, const config::WindowDefinition& def,
                            std::optional<std::string> held_start_url) {
  GtkWidget* top = GTK_WIDGET(window.window);
  WebKitWebView* view = window.webview->view;
  if (def.zoom_hotkeys_enabled)
    connect(top, "key-press-event",
            [view](GtkWidget*, GdkEventKey* event) { return on_zoom_key(view, event); });
  Window* w = &window;
  connect(top, "destroy", [w](GtkWidget*) { on_window_destroy(w); });
  connect(view, "close", [w](WebKitWebView*) { on_webview_close(w); });
  connect(view, "web-process-terminated",
          [crashes = CrashReloads{}, held_start_url = std::move(held_start_url)](
              WebKitWebView* view, WebKitWebProcessTerminationReason reason) mutable {
            on_web_process_terminated(view, reason, crashes, held_start_url);
          });
}

// A window held on the origin loads its first page once the top-frame rules
// are in its web view.
void load_and_show(App& app, Window& window, const config::WindowDefinition& def, const std::string& url,
                   bool held) {
  if (held)
    with_top_frame_rules(app, [webview = window.webview.get(), url](WebKitUserContentFilter* rules) {
      if (!webview->view) return;  // closed meanwhile
      if (rules) webkit_user_content_manager_add_filter(webview->content_manager, rules);
      webkit_web_view_load_uri(webview->view, url.c_str());
    });
  else
    webkit_web_view_load_uri(window.webview->view, url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window.box));
  if (def.visible) {
    gtk_widget_show(GTK_WIDGET(window.window));
    if (def.focus) gtk_window_present(window.window);
  }
}

}  // namespace

std::expected<Window*, std::string> create_window(App& app, const config::WindowDefinition& def) {
  auto background = background_colour(def);
  if (!background) return std::unexpected(background.error());
  auto parent = parent_window(app, def);
  if (!parent) return std::unexpected(parent.error());
  auto web_context = web_context_for(app, def);
  if (!web_context) return std::unexpected(web_context.error());

  auto window = new_window_record(def, *web_context);
  Webview& webview = *window->webview;
  create_web_view(app, def, webview);
  install_bridge(app, webview);
  set_web_view_appearance(webview.view, def, *background);
  // A window opened on a page of the application keeps its top frame there;
  // one that a definition opens elsewhere was never on the origin.
  const std::string start_url = window_start_url(def.url);
  const bool held = def.url.kind == config::WindowUrl::Kind::App;
  if (held) hold_top_frame(app, webview, start_url);

  create_toplevel(app, *window, def, *parent);
  size_to_content(*window, def);
  apply_window_settings(*window, def);
  connect_window_signals(*window, def, held ? std::optional(start_url) : std::nullopt);
  load_and_show(app, *window, def, start_url, held);

  Window* raw = window.get();
  app.windows.push_back(std::move(window));
  return raw;
}

// Only the difference in the bar's height is applied, since the window's
// reported size lags behind a resize that the display has not carried out yet.
void Window::set_menu_bar(gobject_ptr<GtkWidget> bar, gobject_ptr<GtkAccelGroup> accelerators) {
  if (!alive() || !box) {
    menu_bar_ = {};
    menu_accelerators_ = {};
    menu_bar_height_ = 0;
    return;
  }
  // Destroying the bar takes it out of the box and takes its popups with it.
  if (menu_bar_) gtk_widget_destroy(menu_bar_.get());
  if (menu_accelerators_) gtk_window_remove_accel_group(window, menu_accelerators_.get());
  // The size before the new bar: measured first, since an unmapped window
  // reports the size its content asks for.
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  int bar_height = 0;
  if (bar) {
    if (accelerators) gtk_window_add_accel_group(window, accelerators.get());
    gtk_box_pack_start(box, bar.get(), FALSE, FALSE, 0);
    gtk_box_reorder_child(box, bar.get(), 0);
    int minimum = 0;
    gtk_widget_get_preferred_height(bar.get(), &minimum, &bar_height);
  }
  if (bar_height != menu_bar_height_) gtk_window_resize(window, width, std::max(1, height + bar_height - menu_bar_height_));
  menu_accelerators_ = bar ? std::move(accelerators) : gobject_ptr<GtkAccelGroup>{};
  menu_bar_ = std::move(bar);
  menu_bar_height_ = bar_height;
}

}  // namespace shell
