// The page bridge in the web view. The core page script posts each call as a
// JSON text through a script message handler with reply; the router checks
// and routes it, and the answer goes back as the value of that postMessage's
// promise, from which the core script resolves or rejects the call's promise:
// no call ids, no table of pending calls.

#include "shell/gtk/bridge.h"

#include <memory>
#include <string>

#include "config/settings/bridge_scripts.h"
#include "shell/gtk/application.h"
#include "shell/gtk/main_gate.h"
#include "shell/gtk/signal_connect.h"
#include "shell/logic/bridge_router.h"
#include "shell/modules/core.h"
#include "shell/task.h"

namespace shell {

namespace {

// Holds WebKit's reply object (and the JavaScript context to make the reply
// value in) until the answer is sent. Both belong to the main thread, so the
// last reference is always dropped there.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(gobject_ptr<JSCContext>::ref(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // A success goes as the result's JSON text, which is what WebKit carries
  // cheapest (a text like the one that came) and the page reads with one
  // JSON.parse; a failure as an object {err: <value>}, told apart by its type.
  void send(const CommandReply& reply) {
    JSCContext* context = context_.get();
    if (reply.ok) {
      auto text = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(context, reply.json.c_str()));
      webkit_script_message_reply_return_value(reply_.get(), text.get());
      return;
    }
    auto value = gobject_ptr<JSCValue>::adopt(jsc_value_new_from_json(context, reply.json.c_str()));
    if (!value || jsc_context_get_exception(context)) {
      // The reply's JSON is the shell's own and always reads; should it not,
      // the call still gets its failure.
      jsc_context_clear_exception(context);
      value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(context, "the host's answer could not be read"));
    }
    auto answer = gobject_ptr<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
    jsc_value_object_set_property(answer.get(), "err", value.get());
    webkit_script_message_reply_return_value(reply_.get(), answer.get());
  }

 private:
  script_reply_ptr reply_;
  gobject_ptr<JSCContext> context_;
};

// Deletes on the main thread, wherever the last owner lets go.
struct MainThreadDelete {
  void operator()(PendingReply* reply) const {
    if (on_main_thread())
      delete reply;
    else
      post_to_main([reply] { delete reply; });
  }
};
using PendingReplyPtr = std::shared_ptr<PendingReply>;

PendingReplyPtr hold_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  return PendingReplyPtr(new PendingReply(reply, context), MainThreadDelete{});
}

struct Binding {
  App* app;
  Webview* webview;
  std::shared_ptr<const BridgeRouter> router;
};

std::shared_ptr<const BridgeRouter> make_router(App& app) {
  AccessCheck check = [&app](const std::string& cmd, const std::string& window, const std::string& webview,
                             const config::Origin& origin) {
    return app.with_capabilities([&](const config::CapabilitySet& set) {
      return config::check_acl(set, cmd, window, webview, origin);
    });
  };
  FacilityLookup lookup = [&app](std::string_view id) { return app.facility_or_module(id); };
  return std::make_shared<const BridgeRouter>(app.bridge_key, std::move(check), std::move(lookup),
                                              [&app](CommandRequest request) {
                                                return app.command_handler && app.command_handler(std::move(request));
                                              });
}

void handle_message(const Binding& binding, const std::string& text, PendingReplyPtr pending) {
  Webview& webview = *binding.webview;
  Caller caller{binding.app, &webview, {}, webview.window_label, webview.label};
  if (webview.view)
    if (const char* uri = webkit_web_view_get_uri(webview.view)) caller.uri = uri;

  binding.router->route(text, caller, [pending = std::move(pending)](CommandReply reply) mutable {
    if (on_main_thread()) {
      pending->send(reply);
      pending.reset();
      return;
    }
    post_to_main([pending = std::move(pending), reply = std::move(reply)] { pending->send(reply); });
  });
  // A message that the router ignored drops its reply object here; WebKit
  // then answers the page's postMessage with undefined on its own.
}

gboolean on_script_message(const Binding& binding, JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) return TRUE;
  gchar_ptr text(jsc_value_to_string(value));
  PendingReplyPtr pending = hold_reply(reply, jsc_value_get_context(value));
  // While the main thread waits in the terms dialog, calls wait too, and are
  // handled in order when it closes. A held-back call keeps its own copy of
  // the binding: its window may close meanwhile, and the handler that holds
  // this one goes with the window's content manager.
  run_when_main_thread_free([binding, text = std::string(text.get()), pending = std::move(pending)]() mutable {
    handle_message(binding, text, std::move(pending));
  });
  return TRUE;
}

}  // namespace

void install_bridge(App& app, Webview& webview) {
  if (!app.bridge_router) app.bridge_router = make_router(app);
  const std::string name(config::BRIDGE_MESSAGE_HANDLER);
  webkit_user_content_manager_register_script_message_handler_with_reply(webview.content_manager, name.c_str(),
                                                                          nullptr);
  // The binding lives as long as the web view's content manager, which goes
  // when the window closes; what it points to (the application and the
  // window's record) lives for the rest of the process.
  connect(webview.content_manager, ("script-message-with-reply-received::" + name).c_str(),
          [binding = Binding{&app, &webview, app.bridge_router}](WebKitUserContentManager*, JSCValue* value,
                                                                 WebKitScriptMessageReply* reply) {
            return on_script_message(binding, value, reply);
          });
}

}  // namespace shell
