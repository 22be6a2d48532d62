#pragma once
// The dialogs as the dialog facility's page commands use them: shown without
// waiting, each answer handed to a callback on the main thread. Private to
// the shell: includes GTK.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/dialog.h"

namespace shell {

// A text in GTK's own words, in the user's language (GTK's catalogue).
const char* gtk_text(const char* msgid);

// The product name that a message dialog shows as its default title.
std::string product_name(const App& app);

// Shows a message dialog (modal for the parent when there is one) and calls
// done(true) when it is answered with OK, done(false) otherwise.
void show_message_dialog_async(const App& app, const MessageDialogOptions& options, GtkWindow* parent,
                               std::function<void(bool)> done);

struct FileDialogOptions {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;  // a folder, or a file to propose
  bool multiple = false;
};

// A chosen file: its local path when it has one, else its URI.
using ChosenFiles = std::optional<std::vector<std::string>>;

// Shows a file chooser for the parent; done gets nothing when cancelled.
void show_file_dialog_async(const FileDialogOptions& options, GtkWindow* parent,
                            std::function<void(ChosenFiles)> done);

}  // namespace shell
