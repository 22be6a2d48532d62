#pragma once
#include <string>
#include <string_view>

#include "shell/command.h"

namespace host {

// The handler of the program's own commands: get_license, save_file, greet.
// Returns false (without replying) for any other name.
bool dispatch_command(shell::CommandRequest request);

std::string get_license();
std::string greet(std::string_view name);

}  // namespace host
