#pragma once
#include "shell/command.h"

namespace host {

// Runs on a worker thread: reads the arguments, decodes the data, asks for a
// place in the save dialog and writes the file; replies exactly once.
void save_file_task(shell::CommandRequest request);

}  // namespace host
