// The dialog, file-system and link-opener facilities.

#include "shell/facilities.h"

#include <gio/gio.h>

#include <array>
#include <memory>

#include "shell/app_internal.h"
#include "shell/base_folders.h"
#include "shell/dialog_internal.h"
#include "shell/facility_args.h"
#include "shell/fs_commands.h"
#include "shell/scopes.h"
#include "shell/task.h"
#include "shell/url_scope.h"
// The link-interception script, made a constant by the build from
// link_interception.js.
#include "shell_scripts.inc"

namespace shell {

namespace {

using Result = std::expected<Json, std::string>;

void answer(const CommandResponder& responder, const Result& result) {
  responder.respond(result ? CommandReply::success(*result) : CommandReply::failure(result.error()));
}

GtkWindow* calling_window(const CommandRequest& request) {
  if (!request.webview || !request.webview->window || !request.webview->window->alive()) return nullptr;
  return request.webview->window->window;
}

// ---- dialog

std::expected<MessageKind, std::string> read_kind(std::string_view cmd, const Json& args) {
  auto kind = args::optional_string(cmd, args, "kind");
  if (!kind) return std::unexpected(kind.error());
  if (!*kind || **kind == "info") return MessageKind::Info;
  if (**kind == "warning") return MessageKind::Warning;
  if (**kind == "error") return MessageKind::Error;
  return std::unexpected(args::error(cmd, "kind",
                                     "unknown variant `" + **kind + "`, expected one of `info`, `warning`, `error`"));
}

std::expected<std::vector<FileFilter>, std::string> read_filters(std::string_view cmd, const Json& args) {
  std::vector<FileFilter> filters;
  const Json* list = args::member(args, "filters");
  if (!list || list->is_null()) return filters;
  auto bad = [&](const Json& v, const char* expected) {
    return std::unexpected(args::error(cmd, "filters", "invalid type: " + args::describe(v) + ", expected " + expected));
  };
  if (!list->is_array()) return bad(*list, "a sequence");
  for (const auto& item : *list) {
    if (!item.is_object()) return bad(item, "a filter {name, extensions}");
    const Json* name = args::member(item, "name");
    const Json* extensions = args::member(item, "extensions");
    if (!name || !name->is_string()) return bad(name ? *name : Json(nullptr), "a string for `name`");
    if (!extensions || !extensions->is_array()) return bad(extensions ? *extensions : Json(nullptr), "a sequence for `extensions`");
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return bad(extension, "a string in `extensions`");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The three message commands differ in their buttons: one OK, Yes and No,
// or OK and Cancel. The answer is true for OK (or Yes).
struct MessageCommand {
  std::string_view name;
  const char* ok_key;
  const char* cancel_key;      // null for one button
  const char* ok_default;      // GTK's words; null for the dialog's own OK
  const char* cancel_default;
};

constexpr std::array<MessageCommand, 3> kMessageCommands{{
    {"message", "okLabel", nullptr, nullptr, nullptr},
    {"ask", "yesLabel", "noLabel", "_Yes", "_No"},
    {"confirm", "okLabel", "cancelLabel", nullptr, "_Cancel"},
}};

class DialogFacility final : public Facility {
 public:
  std::string_view id() const override { return "dialog"; }
  void initialize(App& app) override { app_ = &app; }

  bool handle(FacilityCall& call) override {
    for (const auto& command : kMessageCommands)
      if (call.name == command.name) {
        message(command, call.request);
        return true;
      }
    if (call.name == "open" || call.name == "save") {
      file(call.name, call.request);
      return true;
    }
    return false;
  }

 private:
  void message(const MessageCommand& command, CommandRequest& request) {
    const std::string cmd(command.name);
    auto fail = [&](const std::string& text) { request.responder.respond(CommandReply::failure(text)); };
    auto object = args::object(cmd, request.payload, "message");
    if (!object) return fail(object.error());
    const Json& a = **object;
    MessageDialogOptions options;
    auto text = args::required_string(cmd, a, "message");
    if (!text) return fail(text.error());
    options.message = *text;
    auto title = args::optional_string(cmd, a, "title");
    if (!title) return fail(title.error());
    options.title = *title;
    auto kind = read_kind(cmd, a);
    if (!kind) return fail(kind.error());
    options.kind = *kind;
    auto ok = args::optional_string(cmd, a, command.ok_key);
    if (!ok) return fail(ok.error());
    options.ok_label = *ok;
    if (!options.ok_label && command.ok_default) options.ok_label = gtk_text(command.ok_default);
    if (command.cancel_key) {
      auto cancel = args::optional_string(cmd, a, command.cancel_key);
      if (!cancel) return fail(cancel.error());
      options.cancel_label = cancel->value_or(gtk_text(command.cancel_default));
    }
    CommandResponder responder = request.responder;
    show_message_dialog_async(*app_, options, calling_window(request),
                              [responder](bool answer) { responder.respond(CommandReply::success(answer)); });
  }

  void file(const std::string& cmd, CommandRequest& request) {
    auto fail = [&](const std::string& text) { request.responder.respond(CommandReply::failure(text)); };
    auto object = args::object(cmd, request.payload, "title");
    if (!object) return fail(object.error());
    const Json& a = **object;
    FileDialogOptions options;
    options.action = cmd == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto title = args::optional_string(cmd, a, "title");
    if (!title) return fail(title.error());
    options.title = *title;
    auto filters = read_filters(cmd, a);
    if (!filters) return fail(filters.error());
    options.filters = std::move(*filters);
    auto default_path = args::optional_string(cmd, a, "defaultPath");
    if (!default_path) return fail(default_path.error());
    options.default_path = *default_path;
    bool multiple = false;
    if (cmd == "open") {
      auto m = args::optional_bool(cmd, a, "multiple");
      if (!m) return fail(m.error());
      auto directory = args::optional_bool(cmd, a, "directory");
      if (!directory) return fail(directory.error());
      multiple = m->value_or(false);
      options.multiple = multiple;
      if (directory->value_or(false)) options.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    }
    CommandResponder responder = request.responder;
    show_file_dialog_async(options, calling_window(request), [responder, multiple](ChosenFiles chosen) {
      if (!chosen || chosen->empty()) return void(responder.respond(CommandReply::success(nullptr)));
      if (multiple) return void(responder.respond(CommandReply::success(Json(*chosen))));
      responder.respond(CommandReply::success(Json(chosen->front())));
    });
  }

  App* app_ = nullptr;
};

// ---- file system

class FsFacility final : public Facility {
 public:
  std::string_view id() const override { return "fs"; }

  void initialize(App& app) override {
    app_ = &app;
    resolve_ = base_folder_resolver(app.context.settings.identifier);
  }

  bool handle(FacilityCall& call) override {
    if (!fs::serves(call.name)) return false;
    std::shared_ptr<const fs::PathScope> scope = fs_scope(*app_, resolve_);
    // File work runs on a worker so that a large file never holds up the
    // window; the reply goes back to the main thread by itself.
    spawn_task([this, name = call.name, payload = std::move(call.request.payload),
                responder = call.request.responder, scope = std::move(scope)] {
      fs::FsContext context{*scope, resolve_, readers_};
      answer(responder, fs::run_command(name, payload, context));
    });
    return true;
  }

 private:
  App* app_ = nullptr;
  fs::DirResolver resolve_ = [](std::string_view) { return std::optional<std::string>{}; };
  fs::LineReaders readers_;
};

// ---- link opener

std::optional<gobject_ptr<GAppInfo>> find_application(const std::string& name) {
  GList* all = g_app_info_get_all();
  gobject_ptr<GAppInfo> found;
  std::string desktop_id = name.ends_with(".desktop") ? name : name + ".desktop";
  for (GList* l = all; l && !found; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    const char* display = g_app_info_get_name(info);
    const char* executable = g_app_info_get_executable(info);
    if ((id && desktop_id == id) || (display && name == display) || (executable && name == executable))
      found = gobject_ptr<GAppInfo>::ref(info);
  }
  g_list_free_full(all, g_object_unref);
  if (found) return found;
  if (gchar_ptr program{g_find_program_in_path(name.c_str())}) {
    GAppInfo* info =
        g_app_info_create_from_commandline(program.get(), name.c_str(), G_APP_INFO_CREATE_SUPPORTS_URIS, nullptr);
    if (info) return gobject_ptr<GAppInfo>::adopt(info);
  }
  return std::nullopt;
}

struct LaunchDone {
  CommandResponder responder;
  std::string what;  // for the failure text
};

void on_default_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LaunchDone> done(static_cast<LaunchDone*>(data));
  GError* raw = nullptr;
  g_app_info_launch_default_for_uri_finish(result, &raw);
  gerror_ptr error(raw);
  if (error)
    done->responder.respond(CommandReply::failure("Failed to open " + done->what + ": " + error->message));
  else
    done->responder.respond(CommandReply::success(nullptr));
}

void open_with_default(const std::string& uri, const std::string& what, const CommandResponder& responder) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_default_launched,
                                          new LaunchDone{responder, what});
}

class OpenerFacility final : public Facility {
 public:
  explicit OpenerFacility(bool link_interception) : link_interception_(link_interception) {}
  std::string_view id() const override { return "opener"; }

  void initialize(App& app) override { app_ = &app; }

  std::vector<std::string> page_scripts() const override {
    if (!link_interception_) return {};
    return {std::string(scripts::kLinkInterceptionScript)};
  }

  bool handle(FacilityCall& call) override {
    if (call.name == "open_url") {
      open_url(call.request);
      return true;
    }
    if (call.name == "reveal_item_in_dir") {
      reveal(call.request);
      return true;
    }
    return false;
  }

 private:
  void open_url(CommandRequest& request) {
    const CommandResponder& responder = request.responder;
    auto fail = [&](const std::string& text) { responder.respond(CommandReply::failure(text)); };
    auto object = args::object("open_url", request.payload, "url");
    if (!object) return fail(object.error());
    auto url = args::required_string("open_url", **object, "url");
    if (!url) return fail(url.error());
    auto with = args::optional_string("open_url", **object, "with");
    if (!with) return fail(with.error());
    if (!opener_scope(*app_)->allows(*url)) return fail(not_allowed_to_open_text(*url, *with));

    if (!*with) return open_with_default(*url, "url " + *url, responder);
    auto application = find_application(**with);
    if (!application) return fail("Failed to open url " + *url + " with " + **with + ": application not found");
    GList uris{const_cast<char*>(url->c_str()), nullptr, nullptr};
    GError* raw = nullptr;
    g_app_info_launch_uris(application->get(), &uris, nullptr, &raw);
    gerror_ptr error(raw);
    if (error) return fail("Failed to open url " + *url + " with " + **with + ": " + error->message);
    responder.respond(CommandReply::success(nullptr));
  }

  // Shows the item selected in the file manager (the FileManager1 interface
  // on the session bus), or opens its folder when no file manager answers.
  void reveal(CommandRequest& request) {
    const CommandResponder& responder = request.responder;
    auto fail = [&](const std::string& text) { responder.respond(CommandReply::failure(text)); };
    auto object = args::object("reveal_item_in_dir", request.payload, "path");
    if (!object) return fail(object.error());
    auto path = args::required_string("reveal_item_in_dir", **object, "path");
    if (!path) return fail(path.error());
    if (!g_path_is_absolute(path->c_str())) return fail("the path must be absolute: " + *path);
    if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return fail("path does not exist: " + *path);

    gchar_ptr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    gchar_ptr parent(g_path_get_dirname(path->c_str()));
    gchar_ptr parent_uri(g_filename_to_uri(parent.get(), nullptr, nullptr));
    if (!uri || !parent_uri) return fail("invalid path: " + *path);
    struct Reveal {
      CommandResponder responder;
      std::string parent_uri;
      std::string path;
    };
    auto* pending = new Reveal{responder, parent_uri.get(), *path};
    auto fall_back = [](Reveal* r) {
      open_with_default(r->parent_uri, "the folder of " + r->path, r->responder);
      delete r;
    };
    // Without a session bus there is no file manager to ask; GLib would
    // otherwise try to start a bus of its own.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return fall_back(pending);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return fall_back(pending);
    const char* uris[] = {uri.get(), nullptr};
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reveal*>(data);
          GError* raw = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
          gerror_ptr error(raw);
          if (reply) {
            g_variant_unref(reply);
            r->responder.respond(CommandReply::success(nullptr));
            delete r;
            return;
          }
          open_with_default(r->parent_uri, "the folder of " + r->path, r->responder);
          delete r;
        },
        pending);
    g_object_unref(bus);
  }

  bool link_interception_ = false;
  App* app_ = nullptr;
};

}  // namespace

bool open_outside(const App& app, const Webview& webview, const std::string& url) {
  // As if the page had clicked a link to it: the capability set must grant
  // the opener's open_url to this web view's page on the application's
  // origin, and the opener's URL scope must take the URL.
  if (!app.facility("opener")) return false;
  const config::Origin local{config::Origin::Kind::Local, {}};
  const bool granted = app.with_capabilities([&](const config::CapabilitySet& set) {
    return config::check_acl(set, "plugin:opener|open_url", webview.window_label, webview.label, local).has_value();
  });
  if (!granted || !opener_scope(app)->allows(url)) return false;
  // Nobody waits for the answer, as with a clicked link.
  open_with_default(url, "url " + url, CommandResponder([](CommandReply) {}, "plugin:opener|open_url", 0, 0));
  return true;
}

std::unique_ptr<Facility> make_dialog_facility() { return std::make_unique<DialogFacility>(); }
std::unique_ptr<Facility> make_fs_facility() { return std::make_unique<FsFacility>(); }
std::unique_ptr<Facility> make_opener_facility(bool link_interception) {
  return std::make_unique<OpenerFacility>(link_interception);
}

}  // namespace shell
