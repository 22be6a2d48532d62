#pragma once
#include <functional>
#include <optional>

#include "shell/command.h"
#include "shell/dialog.h"

namespace host {

// Runs on a worker thread: reads the arguments, decodes the data, asks for a
// place in the save dialog and writes the file; replies exactly once.
void save_file_task(shell::CommandRequest request);

// Shows the save dialog and waits for it: the chosen location, or nothing
// when it was cancelled.
using SaveDialogFn = std::function<std::optional<shell::ChosenLocation>(const shell::SaveDialogOptions&)>;

// save_file_task with the dialog supplied by the caller.
void save_file_with(shell::CommandRequest request, const SaveDialogFn& show_dialog);

}  // namespace host
