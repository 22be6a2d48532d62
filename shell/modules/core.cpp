#include "shell/modules/core.h"

#include <memory>

#include "shell/gtk/signal_connect.h"
#include "shell/modules/core_state.h"
// The body of the event delivery, made a constant by the build from
// event_delivery.js.
#include "shell_scripts.inc"

namespace shell {

std::vector<std::unique_ptr<Facility>> make_core_modules() {
  auto state = std::make_shared<core::CoreState>();
  std::vector<std::unique_ptr<Facility>> modules;
  modules.push_back(core::make_app_module(state));
  modules.push_back(core::make_event_module(state));
  modules.push_back(core::make_image_module(state));
  modules.push_back(core::make_menu_module(state));
  modules.push_back(core::make_path_module(state));
  modules.push_back(core::make_resources_module(state));
  modules.push_back(core::make_tray_module(state));
  modules.push_back(core::make_webview_module(state));
  modules.push_back(core::make_window_module(state));
  return modules;
}

namespace core {

std::expected<Webview*, std::string> calling_webview(const Call& call) {
  if (!call.caller) return std::unexpected("command " + call.args.command() + " needs a calling web view");
  return call.caller;
}

std::expected<Window*, std::string> target_window(const Call& call) {
  auto label = call.args.optional_string("label");
  if (!label) return std::unexpected(label.error());
  Window* window = nullptr;
  if (*label) {
    if (!call.app) return std::unexpected("window \"" + **label + "\" not found");
    window = call.app->window(**label);
    if (!window) return std::unexpected("window \"" + **label + "\" not found");
  } else {
    auto caller = calling_webview(call);
    if (!caller) return std::unexpected(caller.error());
    window = (*caller)->window;
  }
  if (!window || !window->alive()) return std::unexpected("window \"" + (window ? window->label : std::string()) + "\" is closed");
  return window;
}

namespace {

// Calls the page's dispatch function for one delivery (event_delivery.js)
// with the delivery as arguments. WebKit takes numbers, strings and
// dictionaries only, so the payload, which may be any JSON value, goes as
// its JSON text; bad UTF-8 in it becomes U+FFFD, as in replies.
void deliver_to_page(Webview& page, const PageDelivery& delivery) {
  if (!page.view) return;
  const std::string payload = delivery.message.payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "handler", "u", delivery.handler);
  g_variant_dict_insert(&args, "event", "s", delivery.message.event.c_str());
  g_variant_dict_insert(&args, "id", "u", delivery.message.id);
  g_variant_dict_insert(&args, "payload", "s", payload.c_str());
  const gvariant_ptr arguments(g_variant_ref_sink(g_variant_dict_end(&args)));
  webkit_web_view_call_async_javascript_function(page.view, scripts::kEventDeliveryScript.data(),
                                                 static_cast<gssize>(scripts::kEventDeliveryScript.size()),
                                                 arguments.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void watch_page(CoreState& state, Webview* page) {
  if (!page || !page->view || !state.watched_pages.insert(page).second) return;
  // The state and the web view record live as long as the application.
  connect(page->view, "load-changed", [&state, page](WebKitWebView*, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) state.events.remove_page(page);
  });
  connect(page->view, "web-process-terminated",
          [&state, page](WebKitWebView*, WebKitWebProcessTerminationReason) { state.events.remove_page(page); });
}

void emit_event(CoreState& state, std::string_view event, const EventTarget& target, const Json& payload) {
  for (const auto& delivery : state.events.page_deliveries(event, target, payload)) {
    auto* page = static_cast<Webview*>(const_cast<void*>(delivery.page));
    deliver_to_page(*page, delivery);
  }
  for (const auto& [listener, message] : state.events.host_deliveries(event, target, payload)) listener(message);
}

}  // namespace core
}  // namespace shell
