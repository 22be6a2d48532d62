#pragma once
// The host's path resolver: the folders behind the 24 base-directory
// variables for this session and application. The path module and the
// file-system facility's scope both ask it, so a variable names the same
// folder for both.

#include <expected>
#include <string>
#include <string_view>

#include "shell/logic/fs_scope.h"
#include "shell/logic/paths.h"

namespace shell {

// The session's environment as the resolver reads it. The XDG variables are
// read afresh each time (GLib reads them once per process and keeps them),
// so a test can point them at its own folders.
paths::FolderEnvironment session_folder_environment();

// The folder of a base directory for the application `identifier`.
std::expected<std::string, std::string> base_folder(paths::BaseDirectory directory, std::string_view identifier);

// The file-system facility's resolver: a variable written with its "$"
// ("$APPDATA") to its folder; nothing for an unknown variable or a folder the
// session does not have.
fs::DirResolver base_folder_resolver(std::string identifier);

}  // namespace shell
