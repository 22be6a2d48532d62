#include "host/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <expected>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "config/common/base64.h"
#include "config/common/os_error.h"
#include "host/target_lock.h"
#include "shell/open_file.h"
#include "shell/task.h"

namespace host {

namespace {

using Outcome = std::expected<void, std::string>;

struct SaveFileArgs {
  std::string file_data;
  std::string file_name;
  std::string file_type;
};

// In the order they are read: the first one missing or not a string ends the
// call, and the later ones are not looked at.
constexpr std::pair<std::string_view, std::string SaveFileArgs::*> kArgKeys[] = {
    {"fileData", &SaveFileArgs::file_data},
    {"fileName", &SaveFileArgs::file_name},
    {"fileType", &SaveFileArgs::file_type},
};

std::expected<SaveFileArgs, std::string> read_args(const shell::CommandRequest& request) {
  SaveFileArgs args;
  for (const auto& [key, member] : kArgKeys) {
    auto value = shell::read_string_arg(request, key, shell::StringArg::Owned);
    if (!value) return std::unexpected(std::move(value.error()));
    args.*member = std::move(*value);
  }
  return args;
}

// The data part of a data URL: everything after the first comma. The part
// before it is not examined, and text without a comma is taken whole.
std::string_view payload_of(std::string_view file_data) {
  const auto comma = file_data.find(',');
  return comma == std::string_view::npos ? file_data : file_data.substr(comma + 1);
}

shell::SaveDialogOptions dialog_options(const SaveFileArgs& args) {
  shell::SaveDialogOptions options;
  options.file_name = args.file_name;
  options.filters.push_back({"Image/PDF", {args.file_type}});
  options.default_extension = args.file_type;
  // No title, no starting folder, and no owner: the main window stays usable
  // while the dialog is open.
  options.owned_by_main_window = false;
  return options;
}

// Every failure of the file services is reported with the system's text.
using config::os_error_text;

Outcome write_all(int fd, std::span<const std::uint8_t> rest) {
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    rest = rest.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// A named pipe or a socket takes bytes only while a reader is at the other
// end, and would hold the save until one comes; the user meant a file.
std::optional<std::string> refused_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "the chosen file is a named pipe, not a regular file";
  if (S_ISSOCK(mode)) return "the chosen file is a socket, not a regular file";
  return std::nullopt;
}

// Creates or truncates the file and writes all bytes. What was written before
// a failure stays on disk.
//
// The file is opened without blocking: a device that is not ready, or whose
// buffer is full, answers with an error at once instead of holding the
// export. Devices that take the bytes (and those that refuse them, such as a
// full disk) answer as ever.
Outcome write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Each step here can wait on the file system for any time.
  const shell::BlockingScope waiting;
  const TargetLock one_write_per_file(target_key(path));

  // Looked at before opening: opening a pipe that has a reader, and closing
  // it again, would end that reader's input.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0)
    if (auto refused = refused_kind(before.st_mode)) return std::unexpected(std::move(*refused));

  auto opened_file = shell::open_without_waiting(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened_file) return std::unexpected(os_error_text(opened_file.error()));

  shell::OpenFile& file = *opened_file;
  // The name may have been replaced by a pipe since it was looked at.
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0) return std::unexpected(os_error_text(errno));
  if (auto refused = refused_kind(opened.st_mode)) return std::unexpected(std::move(*refused));

  Outcome written = write_all(file.fd(), bytes);
  // A failing close can be the first sign that written data did not reach
  // the disk (a full or failing device, a network file system), so it is
  // reported rather than passed off as a saved file. A write error comes
  // first, as it says more.
  const int close_error = file.close();
  if (!written) return written;
  if (close_error != 0) return std::unexpected(os_error_text(close_error));
  return {};
}

Outcome save(const shell::CommandRequest& request, const SaveDialogFn& show_dialog) {
  auto args = read_args(request);
  if (!args) return std::unexpected(std::move(args.error()));

  auto bytes = config::decode_base64(payload_of(args->file_data));
  if (!bytes) return std::unexpected(std::move(bytes.error()));

  const auto location = show_dialog(dialog_options(*args));
  if (!location) return {};  // Cancelled: a success that writes nothing.
  if (!location->path || location->path->empty()) return std::unexpected(std::string("URL is not a valid path"));

  return write_file(*location->path, *bytes);
}

}  // namespace

void save_file_with(shell::CommandRequest request, const SaveDialogFn& show_dialog) {
  Outcome outcome;
  try {
    outcome = save(request, show_dialog);
  } catch (const std::exception& e) {
    // The page must hear back even when something unforeseen goes wrong.
    outcome = std::unexpected(std::string(e.what()));
  } catch (...) {
    outcome = std::unexpected(std::string("save_file failed"));
  }
  request.responder.respond(outcome ? shell::CommandReply::success(nullptr)
                                    : shell::CommandReply::failure(outcome.error()));
}

void save_file_task(shell::CommandRequest request) {
  shell::App* app = request.app;
  save_file_with(std::move(request), [app](const shell::SaveDialogOptions& options) {
    if (app == nullptr) throw std::logic_error("save_file needs the application to show its dialog");
    return shell::show_save_dialog(*app, options);
  });
}

}  // namespace host
