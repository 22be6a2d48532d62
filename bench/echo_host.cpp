// The program as it ships, with one more script message handler beside the
// bridge's on the main web view: "benchEcho", which answers every text with
// that same text. The bridge benchmark measures greet calls against it, so
// that both go through the same transport in the same process and only the
// bridge's own work (the page script, the key and command check, dispatch
// and the reply) makes the difference. Used by bench/whole_program.py only.

#include <webkit2/webkit2.h>

#include "host/menu.h"
#include "host/run_internal.h"
#include "shell/gtk/application.h"

namespace {

gboolean echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (!jsc_value_is_string(value)) return FALSE;
  char* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

std::expected<void, std::string> setup(shell::App& app) {
  for (const auto& window : app.windows) {
    WebKitUserContentManager* manager = window->webview->content_manager;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "benchEcho", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::benchEcho", G_CALLBACK(echo), nullptr);
  }
  return host::install_app_menu(app);
}

}  // namespace

int main() {
  host::RunParts parts = host::real_run_parts();
  parts.setup_hook = setup;
  host::run_with(std::move(parts));
}
