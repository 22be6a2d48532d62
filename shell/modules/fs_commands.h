#pragma once
// The commands of the file-system facility, apart from the facility object:
// each takes the call's arguments and gives its JSON result or one error
// text. Every path argument is normalised and checked against the scope
// before any file is touched. Plain C++.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"
#include "shell/logic/fs_scope.h"

namespace shell::fs {

// Files opened by read_text_file_lines, read on by read_text_file_lines_next
// and closed at their end.
class LineReaders {
 public:
  std::uint32_t add(std::FILE* file);
  // The next line without its line break, nothing at the end (the file is
  // then closed), or an error.
  std::expected<std::optional<std::string>, std::string> next(std::uint32_t id);
  ~LineReaders();

 private:
  std::mutex mutex_;
  std::uint32_t last_id_ = 0;
  std::map<std::uint32_t, std::FILE*> files_;
};

struct FsContext {
  const PathScope& scope;
  const DirResolver& resolve;
  LineReaders& readers;
};

// True for the seven commands the facility serves.
bool serves(std::string_view name);
// Their names.
std::vector<std::string_view> command_names();

// Runs one served command.
std::expected<Json, std::string> run_command(std::string_view name, const Payload& payload, const FsContext& context);

}  // namespace shell::fs
