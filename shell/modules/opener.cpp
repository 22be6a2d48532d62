// The link opener: URLs and files opened with other programs, links of the
// page opened outside the web view.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/facilities.h"
#include "shell/gtk/application.h"
#include "shell/logic/module.h"
#include "shell/logic/scopes.h"
#include "shell/logic/url_scope.h"
// The link-interception script, made a constant by the build from
// link_interception.js.
#include "shell_scripts.inc"

namespace shell {

namespace {

// Looks for an installed application in three ways: by desktop id, adding ".desktop" when missing
// (so "gedit" is compared as "gedit.desktop"), by display name, or by executable name. The first
// entry that matches is kept. If nothing matches, the name is searched on PATH and wrapped as a
// command-line application that accepts URIs. Returns nullopt when both searches fail.
std::optional<gobject_ptr<GAppInfo>> find_application(const std::string& name) {
  object_list_ptr all(g_app_info_get_all());
  gobject_ptr<GAppInfo> found;
  std::string desktop_id = name.ends_with(".desktop") ? name : name + ".desktop";
  // The !found test ends the scan at the first match, so a later entry with the same name is never
  // chosen.
  for (GList* l = all.get(); l && !found; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    const char* display = g_app_info_get_name(info);
    const char* executable = g_app_info_get_executable(info);
    if ((id && desktop_id == id) || (display && name == display) || (executable && name == executable))
      found = gobject_ptr<GAppInfo>::ref(info);
  }
  // Frees the list and its entries. found survives because it holds its own reference.
  all.reset();
  if (found) return found;
  if (gchar_ptr program{g_find_program_in_path(name.c_str())}) {
    GAppInfo* info =
        g_app_info_create_from_commandline(program.get(), name.c_str(), G_APP_INFO_CREATE_SUPPORTS_URIS, nullptr);
    if (info) return gobject_ptr<GAppInfo>::adopt(info);
  }
  return std::nullopt;
}

// Carries the responder and the subject of the failure text across the asynchronous default
// launch. It is allocated in open_with_default and owned by on_default_launched.
struct LaunchDone {
  CommandResponder responder;
  std::string what;  // for the failure text
};

void on_default_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes ownership at once so the heap state is freed on both the success and the failure path.
  std::unique_ptr<LaunchDone> done(static_cast<LaunchDone*>(data));
  GError* raw = nullptr;
  g_app_info_launch_default_for_uri_finish(result, &raw);
  gerror_ptr error(raw);
  if (error)
    done->responder.respond(CommandReply::failure("Failed to open " + done->what + ": " + error->message));
  else
    done->responder.respond(CommandReply::success(nullptr));
}

// Returns before the handler starts. The reply is sent later from on_default_launched, which also
// frees the LaunchDone.
void open_with_default(const std::string& uri, const std::string& what, const CommandResponder& responder) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_default_launched,
                                          new LaunchDone{responder, what});
}

class OpenerFacility {
 public:
  using Call = ModuleCall<OpenerFacility>;
  explicit OpenerFacility(bool link_interception) : link_interception_(link_interception) {}

  void initialize(App& app) { app_ = &app; }

  // Injects the link-interception script into pages only when the facility was built with
  // interception on. Otherwise no script is added.
  std::vector<std::string> page_scripts() const {
    if (!link_interception_) return {};
    return {std::string(scripts::kLinkInterceptionScript)};
  }

  // Validates url and the optional with, checks the URL against the opener scope, and then
  // launches either the default handler (asynchronously) or the named application (synchronously).
  // Each path sends exactly one reply.
  void open_url(Call& call) {
    const CommandResponder& responder = call.responder;
    auto fail = [&](const std::string& text) { responder.respond(CommandReply::failure(text)); };
    auto url = call.args.string("url");
    if (!url) return fail(url.error());
    auto with = call.args.optional_string("with");
    if (!with) return fail(with.error());
    // The scope check comes before both launch paths, so a refused URL never reaches any program.
    if (!app_->with_capabilities(opener_scope)->allows(*url)) return fail(not_allowed_to_open_text(*url, *with));

    // with was omitted, so the desktop's default handler is used and the reply arrives from its
    // callback.
    if (!*with) return open_with_default(*url, "url " + *url, responder);
    auto application = find_application(**with);
    if (!application) return fail("Failed to open url " + *url + " with " + **with + ": application not found");
    // A one-element list on the stack that points into url's buffer. It is valid only because
    // g_app_info_launch_uris is called synchronously, while url is still alive.
    GList uris{const_cast<char*>(url->c_str()), nullptr, nullptr};
    GError* raw = nullptr;
    g_app_info_launch_uris(application->get(), &uris, nullptr, &raw);
    gerror_ptr error(raw);
    if (error) return fail("Failed to open url " + *url + " with " + **with + ": " + error->message);
    responder.respond(CommandReply::success(nullptr));
  }

  // Shows the item selected in the file manager (the FileManager1 interface
  // on the session bus), or opens its folder when no file manager answers.
  void reveal(Call& call) {
    const CommandResponder& responder = call.responder;
    auto fail = [&](const std::string& text) { responder.respond(CommandReply::failure(text)); };
    auto path = call.args.string("path");
    if (!path) return fail(path.error());
    if (!g_path_is_absolute(path->c_str())) return fail("the path must be absolute: " + *path);
    if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return fail("path does not exist: " + *path);

    gchar_ptr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    gchar_ptr parent(g_path_get_dirname(path->c_str()));
    gchar_ptr parent_uri(g_filename_to_uri(parent.get(), nullptr, nullptr));
    // Either URI conversion can return null for a path GLib cannot encode, so both are checked
    // before any asynchronous work begins.
    if (!uri || !parent_uri) return fail("invalid path: " + *path);
    struct Reveal {
      CommandResponder responder;
      std::string parent_uri;
      std::string path;
    };
    // Whichever runs, fall_back or the D-Bus callback, takes ownership of pending and deletes it
    // exactly once.
    auto* pending = new Reveal{responder, parent_uri.get(), *path};
    auto fall_back = [](Reveal* r) {
      open_with_default(r->parent_uri, "the folder of " + r->path, r->responder);
      delete r;
    };
    // Without a session bus there is no file manager to ask; GLib would
    // otherwise try to start a bus of its own.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return fall_back(pending);
    auto bus = gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return fall_back(pending);
    const char* uris[] = {uri.get(), nullptr};
    // Asks the file manager to highlight the single file URI, passing an empty startup id. The
    // call times out after 5000 ms.
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reveal*>(data);
          GError* raw = nullptr;
          gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
          gerror_ptr error(raw);
          if (reply) {
            r->responder.respond(CommandReply::success(nullptr));
            delete r;
            return;
          }
          // Any failure, such as no file manager on the bus or a timeout, falls back to opening
          // the parent folder. The D-Bus error itself is dropped.
          open_with_default(r->parent_uri, "the folder of " + r->path, r->responder);
          delete r;
        },
        pending);
  }

  bool link_interception_ = false;
  App* app_ = nullptr;
};

// Maps the page's command names to methods. reveal_item_in_dir is served by reveal.
constexpr ModuleCommand<OpenerFacility> kOpenerCommands[] = {
    {"open_url", [](OpenerFacility::Call& call) { call.state.open_url(call); }},
    {"reveal_item_in_dir", [](OpenerFacility::Call& call) { call.state.reveal(call); }},
};

}  // namespace

// Returns true once the default handler has been asked to start, not when it succeeds. Returns
// false when the opener facility is absent, the ACL does not grant open_url, or the scope rejects
// the URL.
bool open_outside(const App& app, const Webview& webview, const std::string& url) {
  // As if the page had clicked a link to it: the capability set must grant
  // the opener's open_url to this web view's page on the application's
  // origin, and the opener's URL scope must take the URL.
  if (!app.facility("opener")) return false;
  // The application's own origin, so the check matches what a link clicked in a local page would
  // get.
  const config::Origin local{config::Origin::Kind::Local, {}};
  const bool granted = app.with_capabilities([&](const config::CapabilitySet& set) {
    return config::check_acl(set, "plugin:opener|open_url", webview.window_label, webview.label, local).has_value();
  });
  if (!granted || !app.with_capabilities(opener_scope)->allows(url)) return false;
  // Nobody waits for the answer, as with a clicked link.
  open_with_default(url, "url " + url, CommandResponder([](CommandReply) {}));
  return true;
}

// The shared state is built once here, and each command reaches it through call.state.
std::unique_ptr<Facility> make_opener_facility(bool link_interception) {
  return std::make_unique<Module<OpenerFacility>>("opener", kOpenerCommands,
                                                  std::make_shared<OpenerFacility>(link_interception), Wording::Typed);
}

}  // namespace shell
