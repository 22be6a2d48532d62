// The dialog module: message, ask and confirm dialogs and the file choosers.

#include <memory>
#include <string>
#include <vector>

#include "shell/facilities.h"
#include "shell/gtk/application.h"
#include "shell/gtk/native_dialogs.h"
#include "shell/logic/module.h"

namespace shell {

namespace {

// Gives no parent window, so the dialog stands alone, when there is no calling web view, when it
// has no window, or when that window is no longer alive.
GtkWindow* calling_window(const Webview* caller) {
  if (!caller || !caller->window || !caller->window->alive()) return nullptr;
  return caller->window->window;
}

// A missing `kind` means Info. Any string other than the three known ones fails, and the error
// lists the accepted variants.
std::expected<MessageKind, std::string> read_kind(const Args& args) {
  auto kind = args.optional_string("kind");
  if (!kind) return std::unexpected(kind.error());
  if (!*kind || **kind == "info") return MessageKind::Info;
  if (**kind == "warning") return MessageKind::Warning;
  if (**kind == "error") return MessageKind::Error;
  return std::unexpected(args.error("kind", "unknown variant `" + **kind + "`, expected one of `info`, `warning`, `error`"));
}

// A missing `filters` key gives an empty list. Otherwise it must be an array of objects, each with
// a string `name` and an array of strings `extensions`. For example,
// [{"name":"Images","extensions":["png","jpg"]}] gives one filter with two extensions. The first
// bad value stops the read with a mismatch error on `filters`.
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
    // An absent `name` or `extensions` is reported as a null value, so the mismatch message still
    // names what was expected.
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
  // `ok_key` and `cancel_key` are the argument names the labels are read from. For example, ask
  // reads `yesLabel` and `noLabel`.
  const char* ok_key;
  const char* cancel_key;      // null for one button
  const char* ok_default;      // GTK's words; null for the dialog's own OK
  const char* cancel_default;
};

// Message has a single button and keeps the dialog's own OK. Ask gets translated Yes/No defaults.
// Confirm keeps the dialog's OK but gets a translated Cancel default.
constexpr MessageCommand kMessage{"message", "okLabel", nullptr, nullptr, nullptr};
constexpr MessageCommand kAsk{"ask", "yesLabel", "noLabel", "_Yes", "_No"};
constexpr MessageCommand kConfirm{"confirm", "okLabel", "cancelLabel", nullptr, "_Cancel"};

// The dialog facility's state and handlers; its table follows.
class DialogFacility {
 public:
  using Call = ModuleCall<DialogFacility>;
  // Must run before any message command, since message dereferences `app_`.
  void initialize(App& app) { app_ = &app; }

  // Reads message, title, kind and then the labels, in that order. The first bad argument answers
  // with a failure, and no dialog is shown. On success the reply is sent later, from the dialog's
  // callback.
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
    // A default is used only when the command has one. For example, ask without `yesLabel` gets
    // gtk_text("_Yes"), while confirm without `okLabel` leaves the label unset.
    if (!options.ok_label && command.ok_default) options.ok_label = gtk_text(command.ok_default);
    if (command.cancel_key) {
      auto cancel = a.optional_string(command.cancel_key);
      if (!cancel) return fail(cancel.error());
      // For ask and confirm the cancel label is always set: either the given label or the
      // translated default.
      options.cancel_label = cancel->value_or(gtk_text(command.cancel_default));
    }
    // The responder is copied into the callback so that it can still answer after this handler has
    // returned.
    CommandResponder responder = call.responder;
    show_message_dialog_async(*app_, options, calling_window(call.caller),
                              [responder](bool answer) { responder.respond(CommandReply::success(answer)); });
  }

  // `save` picks the save action and every other name picks open. `multiple` and `directory` are
  // read only for `open`, and `directory` true switches to folder selection.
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
    // Kept outside the options so that the callback knows whether to answer with an array or with
    // a single path.
    bool multiple = false;
    if (cmd == "open") {
      auto m = a.optional_bool("multiple");
      if (!m) return fail(m.error());
      auto directory = a.optional_bool("directory");
      if (!directory) return fail(directory.error());
      multiple = m->value_or(false);
      options.multiple = multiple;
      if (directory->value_or(false)) options.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    }
    CommandResponder responder = call.responder;
    show_file_dialog_async(options, calling_window(call.caller), [responder, multiple](ChosenFiles chosen) {
      // A cancelled or empty choice answers null. With `multiple` the answer is the array of
      // paths; otherwise it is the first path. For example, open with one picked file answers that
      // path as a string.
      if (!chosen || chosen->empty()) return void(responder.respond(CommandReply::success(nullptr)));
      if (multiple) return void(responder.respond(CommandReply::success(Json(*chosen))));
      responder.respond(CommandReply::success(Json(chosen->front())));
    });
  }

  App* app_ = nullptr;
};

// The command object is a template parameter, so each table entry is a plain function bound to its
// own buttons.
template <const MessageCommand& command>
void message(DialogFacility::Call& call) {
  call.state.message(command, call);
}

// Open and save share one handler, which tells them apart by the command name.
constexpr ModuleCommand<DialogFacility> kDialogCommands[] = {
    {kMessage.name, message<kMessage>},
    {kAsk.name, message<kAsk>},
    {kConfirm.name, message<kConfirm>},
    {"open", [](DialogFacility::Call& call) { call.state.file(call); }},
    {"save", [](DialogFacility::Call& call) { call.state.file(call); }},
};

}  // namespace

// The dialog facility gets its own state, separate from the core modules' shared state. Its
// replies go through the responder once the dialog closes.
std::unique_ptr<Facility> make_dialog_facility() {
  return std::make_unique<Module<DialogFacility>>("dialog", kDialogCommands, std::make_shared<DialogFacility>(),
                                                  Wording::Typed);
}

}  // namespace shell
