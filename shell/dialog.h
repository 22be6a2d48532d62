#pragma once
// Native dialogs for native callers (the menu and the save command). The
// dialog facility's page commands use the same dialogs.

#include <optional>
#include <string>
#include <vector>

namespace shell {

class App;

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;  // defaults to the product name
  MessageKind kind = MessageKind::Info;
  std::optional<std::string> ok_label;      // one OK button by default
  std::optional<std::string> cancel_label;  // set to show a second button
};

// Shows a message dialog with no owner window and waits until it is closed.
// True when it was answered with OK.
//
// On the main thread it waits in the dialog: the application's windows are
// made insensitive, and page calls and other dialogs are held back until it
// closes (they then run in the order they came). From another thread the
// main thread shows the dialog without waiting and the caller waits for the
// answer.
bool show_message_dialog(App& app, const MessageDialogOptions& options);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without "*."
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> folder;
  std::optional<std::string> file_name;
  std::vector<FileFilter> filters;
  bool owned_by_main_window = false;
  // Added (with its dot) to a name that is accepted without an extension.
  // When the name so made belongs to an existing file, the user is asked
  // before it is replaced, and a No shows the save dialog again.
  std::optional<std::string> default_extension;
};

// The chosen location: a local path when it has one, and its URI.
struct ChosenLocation {
  std::optional<std::string> path;
  std::string uri;
};

// Shows the save dialog from the main thread and waits for it on the calling
// worker thread, which meanwhile does not count as one of the task runtime's
// workers (see BlockingScope); the main thread is never held while it is
// open. Any number of them may be open at once. Never call
// it on the main thread (that is a programming error: std::logic_error).
// Nothing when cancelled. The dialog asks before an existing file is
// replaced.
std::optional<ChosenLocation> show_save_dialog(App& app, const SaveDialogOptions& options);

}  // namespace shell
