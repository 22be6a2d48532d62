// The dialog, file-system and link-opener facilities.

#include "shell/facilities.h"

#include <gio/gio.h>

#include <array>
#include <memory>

#include "shell/app_internal.h"
#include "shell/base_folders.h"
#include "shell/dialog_internal.h"
#include "shell/fs_commands.h"
#include "shell/logic/module.h"
#include "shell/logic/scopes.h"
#include "shell/task.h"
#include "shell/logic/url_scope.h"
// The link-interception script, made a constant by the build from
// link_interception.js.
#include "shell_scripts.inc"

namespace shell {

namespace {

// Turns a command's expected-style result into its single reply: the value as a success, or the
// error text as a failure.
void answer(const CommandResponder& responder, const Result& result) {
  responder.respond(result ? CommandReply::success(*result) : CommandReply::failure(result.error()));
}

// Gives the GTK window of the web view that sent the call, to own its dialog; null when there is
// no caller, no window or the window is no longer alive, so the dialog is then shown without an
// owner.
GtkWindow* calling_window(const Webview* caller) {
  if (!caller || !caller->window || !caller->window->alive()) return nullptr;
  return caller->window->window;
}

// ---- dialog

std::expected<MessageKind, std::string> read_kind(const Args& args) {
  // An absent or null `kind` gives Info; any other string than the three names fails with a text
  // listing them, so "question" is refused rather than mapped.
  auto kind = args.optional_string("kind");
  if (!kind) return std::unexpected(kind.error());
  if (!*kind || **kind == "info") return MessageKind::Info;
  if (**kind == "warning") return MessageKind::Warning;
  if (**kind == "error") return MessageKind::Error;
  return std::unexpected(args.error("kind", "unknown variant `" + **kind + "`, expected one of `info`, `warning`, `error`"));
}

// An absent `filters` gives an empty list. Each item must be an object with a string `name` and an
// array of strings in `extensions`; the first bad value ends the reading, and its error names what
// was expected there.
std::expected<std::vector<FileFilter>, std::string> read_filters(const Args& args) {
  std::vector<FileFilter> filters;
  const Json* list = args.find("filters");
  if (!list) return filters;
  auto bad = [&](const Json& v, const char* expected) { return std::unexpected(args.mismatch("filters", v, expected)); };
  auto member = [](const Json& object, const char* key) -> const Json* {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };
  if (!list->is_array()) return bad(*list, "a sequence");
  for (const auto& item : *list) {
    if (!item.is_object()) return bad(item, "a filter {name, extensions}");
    const Json* name = member(item, "name");
    const Json* extensions = member(item, "extensions");
    // A missing member is reported as a null value, so the mismatch text describes it as null
    // rather than as absent.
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

// message has no cancel key, so one button; ask falls back to GTK's "_Yes"/"_No"; confirm keeps
// the dialog's own OK but falls back to GTK's "_Cancel".
constexpr MessageCommand kMessage{"message", "okLabel", nullptr, nullptr, nullptr};
constexpr MessageCommand kAsk{"ask", "yesLabel", "noLabel", "_Yes", "_No"};
constexpr MessageCommand kConfirm{"confirm", "okLabel", "cancelLabel", nullptr, "_Cancel"};

// The dialog facility's state and handlers; its table follows.
class DialogFacility {
 public:
  using Call = ModuleCall<DialogFacility>;
  // Must run before any handler, since message dereferences app_.
  void initialize(App& app) { app_ = &app; }

  // Arguments are read in the order message, title, kind, OK label, cancel label; the first that
  // fails answers with its error and no dialog is shown.
  void message(const MessageCommand& command, Call& call) {
    auto fail = [&](const std::string& text) { call.responder.respond(CommandReply::failure(text)); };
    const Args& a = call.args;
    MessageDialogOptions options;
    auto text = a.string("message");
    if (!text) return fail(text.error());
    options.message = *text;
    auto title = a.optional_string("title");
    if (!title) return fail(title.error());
    options.title = *title;
    auto kind = read_kind(a);
    if (!kind) return fail(kind.error());
    options.kind = *kind;
    auto ok = a.optional_string(command.ok_key);
    if (!ok) return fail(ok.error());
    options.ok_label = *ok;
    // A label sent by the page wins; otherwise only ask gets a translated default, and message and
    // confirm leave it empty so the dialog's own OK shows.
    if (!options.ok_label && command.ok_default) options.ok_label = gtk_text(command.ok_default);
    if (command.cancel_key) {
      auto cancel = a.optional_string(command.cancel_key);
      if (!cancel) return fail(cancel.error());
      // For ask and confirm a cancel label is always set, which is what gives them a second
      // button.
      options.cancel_label = cancel->value_or(gtk_text(command.cancel_default));
    }
    // The responder is copied into the callback, which answers later with the button's truth value
    // and does not refer to `call`.
    CommandResponder responder = call.responder;
    show_message_dialog_async(*app_, options, calling_window(call.caller),
                              [responder](bool answer) { responder.respond(CommandReply::success(answer)); });
  }

  // The command name picks the chooser: "save" gives a save chooser and anything else an open
  // chooser; `multiple` and `directory` are read only for "open", so a save call ignores them.
  void file(Call& call) {
    const std::string& cmd = call.args.command();
    auto fail = [&](const std::string& text) { call.responder.respond(CommandReply::failure(text)); };
    const Args& a = call.args;
    FileDialogOptions options;
    options.action = cmd == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto title = a.optional_string("title");
    if (!title) return fail(title.error());
    options.title = *title;
    auto filters = read_filters(a);
    if (!filters) return fail(filters.error());
    options.filters = std::move(*filters);
    auto default_path = a.optional_string("defaultPath");
    if (!default_path) return fail(default_path.error());
    options.default_path = *default_path;
    bool multiple = false;
    if (cmd == "open") {
      auto m = a.optional_bool("multiple");
      if (!m) return fail(m.error());
      auto directory = a.optional_bool("directory");
      if (!directory) return fail(directory.error());
      multiple = m->value_or(false);
      options.multiple = multiple;
      // `directory` switches to folder selection, and it can be combined with `multiple`.
      if (directory->value_or(false)) options.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    }
    CommandResponder responder = call.responder;
    show_file_dialog_async(options, calling_window(call.caller), [responder, multiple](ChosenFiles chosen) {
      // A cancel or an empty choice answers null; with `multiple` the whole list is sent as a JSON
      // array, otherwise only the first chosen entry.
      if (!chosen || chosen->empty()) return void(responder.respond(CommandReply::success(nullptr)));
      if (multiple) return void(responder.respond(CommandReply::success(Json(*chosen))));
      responder.respond(CommandReply::success(Json(chosen->front())));
    });
  }

  App* app_ = nullptr;
};

// The constant is a template argument, so each table entry gets its own captureless handler bound
// to that command's buttons.
template <const MessageCommand& command>
void message(DialogFacility::Call& call) {
  call.state.message(command, call);
}

// open and save share file(), which tells them apart by the command name.
constexpr ModuleCommand<DialogFacility> kDialogCommands[] = {
    {kMessage.name, message<kMessage>},
    {kAsk.name, message<kAsk>},
    {kConfirm.name, message<kConfirm>},
    {"open", [](DialogFacility::Call& call) { call.state.file(call); }},
    {"save", [](DialogFacility::Call& call) { call.state.file(call); }},
};

// ---- file system

class FsFacility {
 public:
  using Call = ModuleCall<FsFacility>;

  // The base-folder resolver is built from the app's identifier, so the $APP... variables resolve
  // to folders under it.
  void initialize(App& app) {
    app_ = &app;
    resolve_ = base_folder_resolver(app.context.settings.identifier);
  }

  // The scope is computed here, on the calling thread, from the capability set current at call
  // time; the task gets that snapshot along with the command name, the moved payload and a copy of
  // the responder, so it never touches `call`.
  void run(Call& call) {
    std::shared_ptr<const fs::PathScope> scope = app_->with_capabilities(
        [&](const config::CapabilitySet& set) { return fs_scope(set, resolve_); });
    // File work runs on a worker so that a large file never holds up the
    // window; the reply goes back to the main thread by itself.
    spawn_task([this, name = call.args.command(), payload = std::move(call.payload), responder = call.responder,
                scope = std::move(scope)] {
      // readers_ is one member shared by every task this facility spawns.
      fs::FsContext context{*scope, resolve_, readers_};
      answer(responder, fs::run_command(name, payload, context));
    });
  }

 private:
  App* app_ = nullptr;
  // Resolves nothing until initialize replaces it.
  fs::DirResolver resolve_ = [](std::string_view) { return std::optional<std::string>{}; };
  fs::LineReaders readers_;
};

// Every file command goes to the same worker hand-off, so the table is made
// from the commands' own list.
std::span<const ModuleCommand<FsFacility>> fs_commands() {
  // Built on the first call and never freed, so the returned span stays valid for the rest of the
  // program.
  static const auto* table = [] {
    auto* commands = new std::vector<ModuleCommand<FsFacility>>();
    for (std::string_view name : fs::command_names())
      commands->push_back({name, [](FsFacility::Call& call) { call.state.run(call); }});
    return commands;
  }();
  return *table;
}

// ---- link opener

std::optional<gobject_ptr<GAppInfo>> find_application(const std::string& name) {
  // The first installed application whose desktop id, display name or executable equals `name`
  // wins; ".desktop" is added for the id test when missing, so "editor" matches "editor.desktop".
  object_list_ptr all(g_app_info_get_all());
  gobject_ptr<GAppInfo> found;
  std::string desktop_id = name.ends_with(".desktop") ? name : name + ".desktop";
  for (GList* l = all.get(); l && !found; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    const char* display = g_app_info_get_name(info);
    const char* executable = g_app_info_get_executable(info);
    if ((id && desktop_id == id) || (display && name == display) || (executable && name == executable))
      found = gobject_ptr<GAppInfo>::ref(info);
  }
  // The list is released here; a match keeps its own reference taken with ref.
  all.reset();
  if (found) return found;
  // Otherwise a program of that name on PATH is wrapped in an application that takes URIs; nothing
  // when neither is found.
  if (gchar_ptr program{g_find_program_in_path(name.c_str())}) {
    GAppInfo* info =
        g_app_info_create_from_commandline(program.get(), name.c_str(), G_APP_INFO_CREATE_SUPPORTS_URIS, nullptr);
    if (info) return gobject_ptr<GAppInfo>::adopt(info);
  }
  return std::nullopt;
}

// Allocated in open_with_default and owned by the launch callback, which deletes it on success and
// on failure alike.
struct LaunchDone {
  CommandResponder responder;
  std::string what;  // for the failure text
};

// Sends the one reply for an asynchronous default launch, with the GLib error message in the
// failure text.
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

// Does not wait for the launch: the reply is sent later from on_default_launched.
void open_with_default(const std::string& uri, const std::string& what, const CommandResponder& responder) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, on_default_launched,
                                          new LaunchDone{responder, what});
}

class OpenerFacility {
 public:
  using Call = ModuleCall<OpenerFacility>;
  explicit OpenerFacility(bool link_interception) : link_interception_(link_interception) {}

  void initialize(App& app) { app_ = &app; }

  // Empty unless link interception was switched on when the facility was made.
  std::vector<std::string> page_scripts() const {
    if (!link_interception_) return {};
    return {std::string(scripts::kLinkInterceptionScript)};
  }

  // The URL must pass the opener's URL scope from the current capability set before anything is
  // launched; the refusal text names the URL and the chosen application.
  void open_url(Call& call) {
    const CommandResponder& responder = call.responder;
    auto fail = [&](const std::string& text) { responder.respond(CommandReply::failure(text)); };
    auto url = call.args.string("url");
    if (!url) return fail(url.error());
    auto with = call.args.optional_string("with");
    if (!with) return fail(with.error());
    if (!app_->with_capabilities(opener_scope)->allows(*url)) return fail(not_allowed_to_open_text(*url, *with));

    // Without `with` the default handler is launched asynchronously; with it the application is
    // looked up and launched synchronously and the reply sent at once.
    if (!*with) return open_with_default(*url, "url " + *url, responder);
    auto application = find_application(**with);
    if (!application) return fail("Failed to open url " + *url + " with " + **with + ": application not found");
    // A one-element GList on the stack, pointing into the URL string, which outlives the
    // synchronous launch call.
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
    // The path must be absolute and must exist before any URI is made from it.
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
    // The pending record is deleted by whichever path finishes: fall_back, or the D-Bus reply
    // callback.
    auto* pending = new Reveal{responder, parent_uri.get(), *path};
    auto fall_back = [](Reveal* r) {
      open_with_default(r->parent_uri, "the folder of " + r->path, r->responder);
      delete r;
    };
    // Without a session bus there is no file manager to ask; GLib would
    // otherwise try to start a bus of its own.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return fall_back(pending);
    // A synchronous connection; failing to get one falls back to opening the parent folder.
    auto bus = gobject_ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return fall_back(pending);
    const char* uris[] = {uri.get(), nullptr};
    // ShowItems takes the item URIs and an empty startup id, with a 5000 ms timeout; an error or
    // timeout opens the parent folder instead.
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reveal*>(data);
          GError* raw = nullptr;
          gvariant_ptr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
          // The error is taken only so it is freed; its message is not used.
          gerror_ptr error(raw);
          if (reply) {
            r->responder.respond(CommandReply::success(nullptr));
            delete r;
            return;
          }
          open_with_default(r->parent_uri, "the folder of " + r->path, r->responder);
          delete r;
        },
        pending);
  }

  bool link_interception_ = false;
  App* app_ = nullptr;
};

constexpr ModuleCommand<OpenerFacility> kOpenerCommands[] = {
    {"open_url", [](OpenerFacility::Call& call) { call.state.open_url(call); }},
    {"reveal_item_in_dir", [](OpenerFacility::Call& call) { call.state.reveal(call); }},
};

}  // namespace

bool open_outside(const App& app, const Webview& webview, const std::string& url) {
  // As if the page had clicked a link to it: the capability set must grant
  // the opener's open_url to this web view's page on the application's
  // origin, and the opener's URL scope must take the URL.
  if (!app.facility("opener")) return false;
  // The check treats the caller as a page on the application's own origin, as for a clicked link.
  const config::Origin local{config::Origin::Kind::Local, {}};
  const bool granted = app.with_capabilities([&](const config::CapabilitySet& set) {
    return config::check_acl(set, "plugin:opener|open_url", webview.window_label, webview.label, local).has_value();
  });
  if (!granted || !app.with_capabilities(opener_scope)->allows(url)) return false;
  // Nobody waits for the answer, as with a clicked link.
  open_with_default(url, "url " + url, CommandResponder([](CommandReply) {}, "plugin:opener|open_url"));
  return true;
}

// Each factory gives its module a fresh state object and its command table.
std::unique_ptr<Facility> make_dialog_facility() {
  return std::make_unique<Module<DialogFacility>>("dialog", kDialogCommands, std::make_shared<DialogFacility>(),
                                                  Wording::Typed);
}
std::unique_ptr<Facility> make_fs_facility() {
  return std::make_unique<Module<FsFacility>>("fs", fs_commands(), std::make_shared<FsFacility>(), Wording::Typed);
}
std::unique_ptr<Facility> make_opener_facility(bool link_interception) {
  return std::make_unique<Module<OpenerFacility>>("opener", kOpenerCommands,
                                                  std::make_shared<OpenerFacility>(link_interception), Wording::Typed);
}

}  // namespace shell
