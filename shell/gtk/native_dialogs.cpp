// Native dialogs: message boxes and file choosers, for native callers and for
// the dialog facility's page commands.

#include "shell/dialog.h"

#include <future>
#include <list>
#include <memory>
#include <stdexcept>

#include "shell/gtk/application.h"
#include "shell/gtk/main_gate.h"
#include "shell/gtk/native_dialogs.h"
#include "shell/gtk/signal_connect.h"
#include "shell/task.h"

namespace shell {

// ---- message dialogs

std::string product_name(const App& app) {
  const auto& settings = app.context.settings;
  if (settings.display_name) return *settings.display_name;
  if (!app.context.package_metadata.name.empty()) return app.context.package_metadata.name;
  return "Tessarine";
}

namespace {

const char* icon_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return "dialog-warning";
    case MessageKind::Error: return "dialog-error";
    case MessageKind::Info: break;
  }
  return "dialog-information";
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

const char* gtk_text(const char* msgid) { return g_dgettext("gtk30", msgid); }

namespace {

GtkWidget* make_message_dialog(const App& app, const MessageDialogOptions& options, GtkWindow* parent) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags{},
                                             message_type(options.kind), GTK_BUTTONS_NONE, "%s",
                                             options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or(product_name(app)).c_str());
  // GTK 3 no longer shows the kind's icon by itself; the message box shows it
  // as a system message box does.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name(icon_name(options.kind), GTK_ICON_SIZE_DIALOG);
  gtk_widget_show(icon);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Labels may carry a mnemonic ("_OK"); GTK's own words stand in for the
  // defaults, in the user's language.
  if (options.cancel_label)
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label ? options.ok_label->c_str() : gtk_text("_OK"),
                        GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  return dialog;
}

// The terms dialog's wait: a nested loop in which nothing of the windows
// responds and the shell holds back page calls and other dialogs.
bool wait_in_message_dialog(App& app, const MessageDialogOptions& options) {
  GtkWidget* dialog = make_message_dialog(app, options, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // GLib keeps the address of each element as a weak pointer and clears it
  // when its window goes, so the elements must not move while they grow.
  std::list<GtkWidget*> made_insensitive;
  for (const auto& window : app.windows) {
    if (!window->alive() || !gtk_widget_get_sensitive(GTK_WIDGET(window->window))) continue;
    gtk_widget_set_sensitive(GTK_WIDGET(window->window), FALSE);
    made_insensitive.push_back(GTK_WIDGET(window->window));
    g_object_add_weak_pointer(G_OBJECT(window->window), reinterpret_cast<gpointer*>(&made_insensitive.back()));
  }
  int response;
  {
    const MainThreadWait waiting;
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  gtk_widget_destroy(dialog);
  for (GtkWidget*& widget : made_insensitive) {
    if (!widget) continue;
    g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
    gtk_widget_set_sensitive(widget, TRUE);
  }
  return response == GTK_RESPONSE_OK;
}

}  // namespace

void show_message_dialog_async(const App& app, const MessageDialogOptions& options, GtkWindow* parent,
                               std::function<void(bool)> done) {
  GtkWidget* dialog = make_message_dialog(app, options, parent);
  connect(dialog, "response", [done = std::move(done)](GtkDialog* dialog, int response) mutable {
    auto fn = std::exchange(done, nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees this handler
    if (fn) fn(response == GTK_RESPONSE_OK);
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

bool show_message_dialog(App& app, const MessageDialogOptions& options) {
  if (on_main_thread()) return wait_in_message_dialog(app, options);
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  run_when_main_thread_free([&app, options, answer] {
    show_message_dialog_async(app, options, nullptr, [answer](bool ok) { answer->set_value(ok); });
  });
  BlockingScope waiting;  // for the user, as long as they take
  return future.get();
}

// ---- file choosers

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
}

std::string chosen_text(GFile* file) {
  gchar_ptr path(g_file_get_path(file));
  if (path) return path.get();
  return gchar_ptr(g_file_get_uri(file)).get();
}

struct FileRun {
  gobject_ptr<GtkFileChooserNative> chooser;
  std::function<void(ChosenFiles)> done;
};

void on_file_response(GtkNativeDialog* native, int response, gpointer data) {
  std::unique_ptr<FileRun> run(static_cast<FileRun*>(data));
  g_signal_handlers_disconnect_by_data(native, data);
  ChosenFiles chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    object_slist_ptr files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native)));
    for (GSList* l = files.get(); l; l = l->next) chosen->push_back(chosen_text(G_FILE(l->data)));
  }
  run->done(std::move(chosen));
}

}  // namespace

void show_file_dialog_async(const FileDialogOptions& options, GtkWindow* parent,
                            std::function<void(ChosenFiles)> done) {
  auto chooser = gobject_ptr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, parent, options.action, nullptr, nullptr));
  auto* fc = GTK_FILE_CHOOSER(chooser.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), parent != nullptr);
  add_filters(fc, options.filters);
  gtk_file_chooser_set_select_multiple(fc, options.multiple && options.action == GTK_FILE_CHOOSER_ACTION_OPEN);
  if (options.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (options.default_path) {
    const std::string& path = *options.default_path;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, path.c_str());
    } else if (options.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar_ptr dir(g_path_get_dirname(path.c_str()));
      gchar_ptr name(g_path_get_basename(path.c_str()));
      if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(fc, dir.get());
      gtk_file_chooser_set_current_name(fc, name.get());
    } else {
      gtk_file_chooser_set_filename(fc, path.c_str());
    }
  }
  auto* run = new FileRun{chooser, std::move(done)};
  g_signal_connect(chooser.get(), "response", G_CALLBACK(on_file_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

// ---- the save dialog for native callers

namespace {

// True when a file name has an extension: a dot that neither opens nor ends
// the name.
bool has_extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

// The path the save will write for the path chosen in the dialog: a name
// typed without an extension gets the default one, as GTK adds none itself.
std::string with_default_extension(const std::string& chosen, const SaveDialogOptions& options) {
  const auto& extension = options.default_extension;
  gchar_ptr base(g_path_get_basename(chosen.c_str()));
  if (!extension || extension->empty() || has_extension(base.get())) return chosen;
  return chosen + (chosen.ends_with('.') ? "" : ".") + *extension;
}

struct SaveRun {
  App* app = nullptr;
  SaveDialogOptions options;
  // A window may be destroyed while its chooser is open; the question
  // before replacing then comes without an owner.
  weak_gobject_ptr<GtkWindow> owner;
  gobject_ptr<GtkFileChooserNative> chooser;
  std::promise<std::optional<ChosenLocation>> answer;
};

void finish_save(SaveRun* run, std::optional<ChosenLocation> chosen) {
  std::unique_ptr<SaveRun> owned(run);
  g_signal_handlers_disconnect_by_data(run->chooser.get(), run);
  run->answer.set_value(std::move(chosen));
}

void on_replace_answer(SaveRun* run, std::string final_path, std::string typed_path, bool replace) {
  if (replace) {
    gchar_ptr uri(g_filename_to_uri(final_path.c_str(), nullptr, nullptr));
    finish_save(run, ChosenLocation{final_path, uri ? uri.get() : ""});
    return;
  }
  // As the dialog's own question does on No: back to the chooser, with the
  // name the user typed.
  auto* fc = GTK_FILE_CHOOSER(run->chooser.get());
  gchar_ptr dir(g_path_get_dirname(typed_path.c_str()));
  gchar_ptr name(g_path_get_basename(typed_path.c_str()));
  gtk_file_chooser_set_current_folder(fc, dir.get());
  gtk_file_chooser_set_current_name(fc, name.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(run->chooser.get()));
}

// GTK's own question before a file is replaced, in its own words, for the
// file that the save will write.
void ask_before_replacing(SaveRun* run, const std::string& final_path, const std::string& typed_path) {
  gchar_ptr base(g_filename_display_basename(final_path.c_str()));
  gchar_ptr dir(g_path_get_dirname(final_path.c_str()));
  gchar_ptr folder(g_filename_display_basename(dir.get()));
  gchar_ptr question(
      g_strdup_printf(gtk_text("A file named “%s” already exists.  Do you want to replace it?"), base.get()));
  gchar_ptr detail(g_strdup_printf(
      gtk_text("The file already exists in “%s”.  Replacing it will overwrite its contents."), folder.get()));
  GtkWindow* owner = run->owner.get();
  GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags{},
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.get());
  gtk_dialog_add_button(GTK_DIALOG(dialog), gtk_text("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), gtk_text("_Replace"), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  connect(dialog, "response", [run, final_path, typed_path](GtkDialog* d, int response) {
    gtk_widget_destroy(GTK_WIDGET(d));  // frees this handler once it returns
    on_replace_answer(run, final_path, typed_path, response == GTK_RESPONSE_ACCEPT);
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

void on_save_response(GtkNativeDialog* native, int response, gpointer data) {
  auto* run = static_cast<SaveRun*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    finish_save(run, std::nullopt);
    return;
  }
  auto file = gobject_ptr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
  if (!file) {
    finish_save(run, std::nullopt);
    return;
  }
  gchar_ptr path(g_file_get_path(file.get()));
  gchar_ptr uri(g_file_get_uri(file.get()));
  if (!path) {
    finish_save(run, ChosenLocation{std::nullopt, uri ? uri.get() : ""});
    return;
  }
  std::string typed = path.get();
  std::string final_path = with_default_extension(typed, run->options);
  if (g_file_test(final_path.c_str(), G_FILE_TEST_EXISTS)) {
    ask_before_replacing(run, final_path, typed);
    return;
  }
  if (final_path == typed) {
    finish_save(run, ChosenLocation{typed, uri ? uri.get() : ""});
    return;
  }
  gchar_ptr final_uri(g_filename_to_uri(final_path.c_str(), nullptr, nullptr));
  finish_save(run, ChosenLocation{final_path, final_uri ? final_uri.get() : ""});
}

void start_save_dialog(SaveRun* run) {
  const auto& o = run->options;
  if (o.owned_by_main_window)
    if (Webview* main = run->app->main_webview(); main && main->window->alive()) run->owner.reset(main->window->window);
  run->chooser = gobject_ptr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      o.title ? o.title->c_str() : nullptr, run->owner.get(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  auto* fc = GTK_FILE_CHOOSER(run->chooser.get());
  // Without an owner the dialog must leave the main window usable.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(run->chooser.get()), run->owner.get() != nullptr);
  // GTK's own question before a file is replaced names the typed file, and
  // the save may write another one: the name with the default extension.
  // The answer asks instead (on_save_response), once, about the file that
  // is really written.
  gtk_file_chooser_set_do_overwrite_confirmation(fc, FALSE);
  add_filters(fc, o.filters);
  if (o.folder) gtk_file_chooser_set_current_folder(fc, o.folder->c_str());
  if (o.file_name) gtk_file_chooser_set_current_name(fc, o.file_name->c_str());
  g_signal_connect(run->chooser.get(), "response", G_CALLBACK(on_save_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(run->chooser.get()));
}

}  // namespace

std::optional<ChosenLocation> show_save_dialog(App& app, const SaveDialogOptions& options) {
  if (on_main_thread())
    throw std::logic_error("show_save_dialog waits for the dialog and must not be called on the main thread");
  auto* run = new SaveRun;
  run->app = &app;
  run->options = options;
  auto future = run->answer.get_future();
  run_when_main_thread_free([run] { start_save_dialog(run); });
  // However many dialogs are open, the other tasks still find a worker.
  BlockingScope waiting;
  return future.get();
}

}  // namespace shell
