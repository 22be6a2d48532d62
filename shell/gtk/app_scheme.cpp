// The application's scheme: every request of a page is answered from the
// compiled asset table.

#include "shell/gtk/app_scheme.h"

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/application.h"
#include "shell/logic/app_origin.h"

namespace shell {

namespace {

// Answers each request at once from the asset table, using the request's full URI. The App comes
// back through the user data given at registration.
void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const App& app = *static_cast<const App*>(data);
  config::AssetResponse answer =
      answer_app_request(app.context.asset_table, app.context.settings.security,
                         webkit_uri_scheme_request_get_uri(request));

  // The body moves to the heap so that the GBytes can own it without a copy. Size and data pointer
  // are read before release hands the vector to the free function, which deletes it when GLib
  // drops its last reference.
  auto body = std::make_unique<std::vector<std::uint8_t>>(std::move(answer.body));
  gsize size = body->size();
  const void* bytes = body->data();
  gbytes_ptr gbytes(g_bytes_new_with_free_func(
      bytes, size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body.release()));
  // The stream takes its own reference to the bytes, so the gbytes_ptr can let go when the handler
  // returns.
  auto stream = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes.get()));

  auto response = gobject_ptr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(App& app, WebKitWebContext* context) {
  std::string scheme(APP_SCHEME);
  // No destroy notify is given: run_app never destroys the App, so the pointer needs no release.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_scheme_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_object_set_data(G_OBJECT(context), "tessarine-app", &app);
}

}  // namespace shell
