#include "host/save_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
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

// The failure of the system call that has just failed.
Outcome system_failure() { return std::unexpected(os_error_text(errno)); }

using shell::OpenFile;

enum class Flush { No, ToDisk };

// Writes all bytes into an open file from its start, flushes them to the disk
// when asked, and closes it. A failing flush or close can be the first sign
// that written data did not reach the disk (a full or failing device, a
// network file system), so it is reported rather than passed off as a saved
// file. A write error comes first, as it says more.
Outcome write_and_close(OpenFile& file, std::span<const std::uint8_t> bytes, Flush flush = Flush::No) {
  Outcome written = write_all(file.fd(), bytes);
  if (written && flush == Flush::ToDisk && ::fsync(file.fd()) != 0) written = system_failure();
  const int close_error = file.close();
  if (!written) return written;
  if (close_error != 0) return std::unexpected(os_error_text(close_error));
  return {};
}

// Writes over the open file itself: what was written before a failure stays.
// A device (such as /dev/full) is written as it is; a regular file is
// emptied first.
Outcome write_in_place(OpenFile& file, const struct stat& opened, std::span<const std::uint8_t> bytes) {
  if (S_ISREG(opened.st_mode)) {
    int truncated;
    do truncated = ::ftruncate(file.fd(), 0);
    while (truncated != 0 && errno == EINTR);
    if (truncated != 0) return system_failure();
  }
  return write_and_close(file, bytes);
}

// The new export is written beside the file it replaces, under a hidden name
// that says what it is, so that one left behind by a process that ended
// mid-save is recognisable. The name is kept within the system's limit for a
// file name by shortening the part taken from the target.
constexpr std::string_view kTemporaryMark = ".tessarine-save-";
constexpr std::size_t kRandomLength = 6;

std::string temporary_name(std::string_view name) {
  const std::size_t room = NAME_MAX - 1 - kTemporaryMark.size() - kRandomLength;
  if (name.size() > room) {
    std::size_t cut = room;
    // Not in the middle of a UTF-8 sequence, so that the name stays readable.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kRandomLength] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    thread_local std::mt19937 fallback{std::random_device{}()};
    for (auto& byte : random) byte = static_cast<unsigned char>(fallback());
  }
  std::string result = "." + std::string(name) + std::string(kTemporaryMark);
  for (const unsigned char byte : random) result += kSymbols[byte % (sizeof kSymbols - 1)];
  return result;
}

// A temporary file beside the target, created as a plain create of the
// target would be: with mode 0666 under the process's umask (and the
// folder's default permissions), never over an existing name. It is removed
// again unless it has been renamed into place.
struct Temporary {
  std::string path;
  OpenFile file;
  bool renamed = false;

  Temporary(std::string path, OpenFile file) : path(std::move(path)), file(std::move(file)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!renamed) ::unlink(path.c_str());
  }
};

// The folder a path names its file in.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : ".";
}

std::expected<std::unique_ptr<Temporary>, int> create_temporary(const std::filesystem::path& destination) {
  const std::filesystem::path folder = folder_of(destination);
  const std::string name = destination.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = (folder / temporary_name(name)).string();
    auto file = shell::open_without_waiting(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (file) return std::make_unique<Temporary>(std::move(path), std::move(*file));
    if (file.error() != EEXIST) return std::unexpected(file.error());
  }
  return std::unexpected(EEXIST);
}

// Where no file can be made in the target's folder although the target
// itself may be written (a folder without write permission, an immutable
// folder, a file system that takes no new file), or where the target's name
// cannot be replaced (another user's file in a folder with the sticky bit, a
// file mounted over): the save writes in place, as it always could.
bool calls_for_writing_in_place(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EBUSY;
}

// The file's owner, group and permission bits, as far as the process may set
// them: a file system that keeps none (FAT) refuses, and an owner that is not
// the process's own can only be given by a privileged one. Neither stops the
// save.
void take_over_attributes(int fd, const struct stat& original) {
  struct stat made {};
  if (::fstat(fd, &made) == 0 && (made.st_uid != original.st_uid || made.st_gid != original.st_gid))
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
  (void)::fchmod(fd, original.st_mode & 07777);
}

// The outcome of writing beside the target: done, failed (with the text), or
// to be written in place after all.
struct Replacement {
  Outcome outcome;
  bool in_place = false;
};

// Writes the bytes into a new file beside `destination`, flushes them to the
// disk and only then renames the new file over the destination, so that the
// destination is either untouched or the whole new export, whatever happens
// meanwhile, also when the process ends. On any failure the new file is
// removed. `original` is the destination's state when it already exists.
Replacement write_beside(const std::filesystem::path& destination, const struct stat* original,
                         std::span<const std::uint8_t> bytes) {
  auto temporary = create_temporary(destination);
  if (!temporary) {
    if (original && calls_for_writing_in_place(temporary.error())) return {{}, true};
    return {std::unexpected(os_error_text(temporary.error()))};
  }
  OpenFile& file = (*temporary)->file;
  if (original) take_over_attributes(file.fd(), *original);
  if (Outcome written = write_and_close(file, bytes, Flush::ToDisk); !written) return {std::move(written)};
  if (::rename((*temporary)->path.c_str(), destination.c_str()) != 0) {
    if (original && calls_for_writing_in_place(errno)) return {{}, true};
    return {system_failure()};
  }
  (*temporary)->renamed = true;
  // The rename itself reaches the disk with the folder. The export is in
  // place by now, so a folder that cannot be flushed does not undo the save.
  if (auto folder_file = shell::open_without_waiting(folder_of(destination).string(), O_RDONLY | O_DIRECTORY)) (void)::fsync(folder_file->fd());
  return {};
}

// Saves the bytes to the chosen path. A regular file, existing or new, is
// replaced whole (write_beside). An existing file is first opened for
// writing, without changing it, so that a file that may not be written is
// refused with the system's answer as ever and the in-place fall-backs have
// it at hand.
//
// The file is opened without blocking: a device that is not ready, or whose
// buffer is full, answers with an error at once instead of holding the
// export. Devices that take the bytes (and those that refuse them, such as a
// full disk) answer as ever.
Outcome write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Each step here can wait on the file system for any time.
  const shell::BlockingScope waiting;
  // A link is written where it points, and stays a link.
  const std::string destination = follow_links(path);
  const TargetLock one_write_per_file(target_key(destination));

  // Looked at before opening: opening a pipe that has a reader, and closing
  // it again, would end that reader's input.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0)
    if (auto refused = refused_kind(before.st_mode)) return std::unexpected(std::move(*refused));

  auto opened_file = shell::open_without_waiting(path, O_WRONLY);
  if (!opened_file) {
    // A missing folder answers the same when the new file is made in it.
    if (opened_file.error() == ENOENT) return write_beside(destination, nullptr, bytes).outcome;
    return std::unexpected(os_error_text(opened_file.error()));
  }

  OpenFile& file = *opened_file;
  // The name may have been replaced by a pipe since it was looked at.
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0) return system_failure();
  if (auto refused = refused_kind(opened.st_mode)) return std::unexpected(std::move(*refused));
  // A device is written as it is. A file with other hard links is written
  // in place, so that every name of it still shows the same file; renaming
  // would part this name from the others.
  if (!S_ISREG(opened.st_mode) || opened.st_nlink > 1) return write_in_place(file, opened, bytes);

  Replacement replaced = write_beside(destination, &opened, bytes);
  if (replaced.in_place) return write_in_place(file, opened, bytes);
  return std::move(replaced.outcome);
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
