/*
 * Runs the file commands named by a string. run_command looks the name up in a fixed table and
 * calls its function with typed Args and a context that holds the scope, the base-folder resolver
 * and the line readers. Each path command first turns its argument into a checked absolute path
 * with scoped_path, then stats, creates, lists or reads it, and gives back a JSON value or one
 * error text. Line-by-line reading spans several calls: read_text_file_lines parks an open stream
 * in LineReaders under a numeric id, and each read_text_file_lines_next call takes one line until
 * the stream is closed at its end.
 */
#include "shell/modules/fs_commands.h"

#include "shell/logic/args.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include <glib.h>

#include "config/common/os_error.h"
#include "shell/open_file.h"

namespace shell::fs {

using config::os_error_text;

namespace {

using Result = std::expected<Json, std::string>;

// An option of the `options` object: absent or null gives the default.
template <typename T>
std::expected<std::optional<T>, std::string> option(const Args& args, std::string_view key, Json::value_t kind,
                                                    const char* expectation) {
  // A call without options, or whose options lack the key or hold null there, gets an empty
  // optional rather than an error; only a non-object options value or a value of the wrong type
  // fails.
  const Json* options = args.find("options");
  if (!options) return std::optional<T>{};
  if (!options->is_object()) return std::unexpected(args.mismatch("options", *options, "a map"));
  auto it = options->find(key);
  const Json* value = it == options->end() ? nullptr : &*it;
  if (!value || value->is_null()) return std::optional<T>{};
  // An unsigned option also takes a number stored as signed when it is not negative: 5 is
  // accepted, while -1 is refused with an expectation text that names the key.
  bool fits = value->type() == kind ||
              (kind == Json::value_t::number_unsigned && value->type() == Json::value_t::number_integer &&
               value->get<std::int64_t>() >= 0);
  if (!fits)
    return std::unexpected(args.mismatch("options", *value, expectation + (" for `" + std::string(key) + "`")));
  return std::optional<T>(value->get<T>());
}

// The absolute, normalised path that a call names, checked against the
// scope: a path, or a file URL, absolute unless a base directory is given.
std::expected<std::string, std::string> scoped_path(const Args& args, const FsContext& context) {
  auto path = args.string("path");
  if (!path) return std::unexpected(path.error());
  auto base = option<std::string>(args, "baseDir", Json::value_t::string, "a string");
  if (!base) return std::unexpected(base.error());

  std::string text = *path;
  // A file URL is first turned into a local file name, so the NUL, absolute and scope checks below
  // all see the name on disk rather than the URL text.
  if (text.starts_with("file:")) {
    std::unique_ptr<char, decltype(&g_free)> local(g_filename_from_uri(text.c_str(), nullptr, nullptr), g_free);
    if (!local) return std::unexpected("invalid file URL: " + text);
    text = local.get();
  }
  if (text.find('\0') != std::string::npos) return std::unexpected("invalid path: it holds a NUL character");
  // With baseDir the path is joined to the folder the resolver gives for that name; an absolute
  // path is refused here because it would replace that base instead of going under it.
  if (*base) {
    if (text.starts_with('/')) return std::unexpected("the path must be relative to the base directory: " + text);
    auto dir = context.resolve(**base);
    if (!dir) return std::unexpected("unknown base directory: " + **base);
    text = *dir + "/" + text;
  } else if (!text.starts_with('/')) {
    return std::unexpected("the path must be absolute: " + text);
  }
  // The scope is asked about the normalised form, so the check and the later file calls use the
  // same string.
  std::string normalized = normalize_path(text);
  if (!context.scope.allows(normalized)) return std::unexpected("forbidden path: " + normalized);
  return normalized;
}

// Opened without waiting, so that a named pipe without a writer does not
// hold the open; its reads then wait for data as those of any file do.
std::expected<OpenFile, std::string> open_for_reading(const std::string& path) {
  auto file = open_without_waiting(path, O_RDONLY);
  if (!file) return std::unexpected(os_error_text(file.error()));
  if (int error = file->wait_on_io(); error != 0) return std::unexpected(os_error_text(error));
  return std::move(*file);
}

std::expected<std::string, std::string> read_whole(const std::string& path) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  std::string data;
  std::array<char, 65536> buffer;
  // Reads in 64 KiB chunks until read returns 0. An interrupted read is retried, any other failure
  // ends the call with the system's error text, and no size limit applies here.
  while (true) {
    ssize_t n = ::read(file->fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) return data;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

Result cmd_exists(const Args& args, const FsContext& c) {
  auto path = scoped_path(args, c);
  if (!path) return std::unexpected(path.error());
  struct stat st;
  // stat follows symbolic links, so a link whose target is missing reports false, as does any path
  // that stat cannot reach for another reason.
  return Json(::stat(path->c_str(), &st) == 0);
}

Result cmd_mkdir(const Args& args, const FsContext& c) {
  auto path = scoped_path(args, c);
  if (!path) return std::unexpected(path.error());
  auto recursive = option<bool>(args, "recursive", Json::value_t::boolean, "a boolean");
  if (!recursive) return std::unexpected(recursive.error());
  auto mode = option<std::uint64_t>(args, "mode", Json::value_t::number_unsigned, "an unsigned integer");
  if (!mode) return std::unexpected(mode.error());
  // The mode defaults to 0777 and is masked to its low twelve bits, so 0o40755 becomes 0755. The
  // process umask still applies to what is created.
  int bits = static_cast<int>(mode->value_or(0777) & 07777);
  // With recursive, missing parents are created and a folder that already exists is not an error;
  // without it, mkdir fails when the parent is missing or the path already exists.
  int rc = recursive->value_or(false) ? g_mkdir_with_parents(path->c_str(), bits) : ::mkdir(path->c_str(), bits);
  if (rc != 0) return std::unexpected(os_error_text(errno));
  return Json(nullptr);
}

Result cmd_read_dir(const Args& args, const FsContext& c) {
  auto path = scoped_path(args, c);
  if (!path) return std::unexpected(path.error());
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(path->c_str()));
  if (!dir) return std::unexpected(os_error_text(errno));
  Json entries = Json::array();
  // errno is cleared so that a null from readdir at the end of the list can be told apart from a
  // failed read, which also returns null but sets errno.
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    struct stat link;
    struct stat target;
    std::string full = *path + "/" + std::string(entry_name);
    // lstat tells whether the entry itself is a link, while stat follows it to find the kind. A
    // link to a folder is therefore both isSymlink and isDirectory, and a dangling link is neither
    // file nor directory.
    bool have_link = ::lstat(full.c_str(), &link) == 0;
    bool is_link = have_link && S_ISLNK(link.st_mode);
    bool have_target = ::stat(full.c_str(), &target) == 0;
    entries.push_back({{"name", entry_name},
                       {"isDirectory", have_target && S_ISDIR(target.st_mode)},
                       {"isFile", have_target && S_ISREG(target.st_mode)},
                       {"isSymlink", is_link}});
  }
  if (errno != 0) return std::unexpected(os_error_text(errno));
  return entries;
}

Result cmd_read_file(const Args& args, const FsContext& c) {
  auto path = scoped_path(args, c);
  if (!path) return std::unexpected(path.error());
  auto data = read_whole(*path);
  if (!data) return std::unexpected(data.error());
  Json bytes = Json::array();
  // Each byte is taken as unsigned char so the array holds 0 to 255; a plain char could turn bytes
  // above 127 negative.
  for (unsigned char b : *data) bytes.push_back(b);
  return bytes;
}

Result cmd_read_text_file(const Args& args, const FsContext& c) {
  auto path = scoped_path(args, c);
  if (!path) return std::unexpected(path.error());
  auto data = read_whole(*path);
  if (!data) return std::unexpected(data.error());
  // The whole file must be valid UTF-8: one bad byte anywhere fails the call, and no partial text
  // is returned.
  if (!g_utf8_validate(data->data(), static_cast<gssize>(data->size()), nullptr))
    return std::unexpected("stream did not contain valid UTF-8");
  return Json(std::move(*data));
}

Result cmd_read_text_file_lines(const Args& args, const FsContext& c) {
  auto path = scoped_path(args, c);
  if (!path) return std::unexpected(path.error());
  auto opened = open_for_reading(*path);
  if (!opened) return std::unexpected(opened.error());
  // The descriptor is released from opened only after fdopen succeeds, so on failure it still
  // belongs to opened.
  std::FILE* file = ::fdopen(opened->fd(), "rb");
  if (!file) return std::unexpected(os_error_text(errno));
  opened->release();  // the stream closes it now
  // The answer is the reader's id, which read_text_file_lines_next takes as rid.
  return Json(c.readers.add(file));
}

Result cmd_read_text_file_lines_next(const Args& args, const FsContext& c) {
  auto rid = args.u32("rid");
  if (!rid) return std::unexpected(rid.error());
  auto line = c.readers.next(*rid);
  if (!line) return std::unexpected(line.error());
  // A null answer marks the end of the file; the reader has then been closed, and later calls with
  // its id fail as unknown.
  if (!*line) return Json(nullptr);
  return Json(std::move(**line));
}

struct Command {
  std::string_view name;
  Result (*run)(const Args&, const FsContext&);
};

// Both run_command and command_names read this table, so a command added here is dispatched and
// listed with no other change.
constexpr std::array<Command, 7> kCommands{{
    {"exists", cmd_exists},
    {"mkdir", cmd_mkdir},
    {"read_dir", cmd_read_dir},
    {"read_file", cmd_read_file},
    {"read_text_file", cmd_read_text_file},
    {"read_text_file_lines", cmd_read_text_file_lines},
    {"read_text_file_lines_next", cmd_read_text_file_lines_next},
}};

const Command* find(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace

// Ids count up from 1 and are not reused while this object lives: the first reader gets 1 and the
// second gets 2.
std::uint32_t LineReaders::add(std::FILE* file) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = ++last_id_;
  files_[id] = file;
  return id;
}

std::expected<std::optional<std::string>, std::string> LineReaders::next(std::uint32_t id) {
  // One lock for the whole read: a reader is closed at its end, so two calls
  // on the same reader must not overlap.
  std::lock_guard lock(mutex_);
  auto it = files_.find(id);
  if (it == files_.end()) return std::unexpected("unknown resource id " + std::to_string(id));
  std::FILE* file = it->second;
  std::string line;
  int ch;
  bool any = false;
  // Characters are read one at a time up to and including a newline. any records that at least one
  // character came, so an empty line still yields an empty string, while a read at end of file
  // yields nothing.
  while ((ch = std::fgetc(file)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line += static_cast<char>(ch);
  }
  bool failed = std::ferror(file);
  // The reader is removed and closed at end of file or on a read error. A file holding "a\r\nb"
  // gives "a", then "b", then the end.
  if (!any || failed) {
    files_.erase(it);
    std::fclose(file);
    if (failed) return std::unexpected(std::string("failed to read the file"));
    return std::optional<std::string>{};
  }
  // A carriage return before the newline is dropped, so files with CRLF endings give the same
  // lines as LF ones.
  if (line.ends_with('\r')) line.pop_back();
  // A line that is not valid UTF-8 fails this call, but the reader stays open, and the next call
  // reads the line after it.
  if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr))
    return std::unexpected("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(line));
}

LineReaders::~LineReaders() {
  // Readers still open when the object goes away are closed here.
  for (auto& [id, file] : files_) std::fclose(file);
}

bool serves(std::string_view name) { return find(name) != nullptr; }

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : kCommands) names.push_back(command.name);
  return names;
}

std::expected<Json, std::string> run_command(std::string_view name, const Payload& payload,
                                             const FsContext& context) {
  const Command* command = find(name);
  // An unknown name fails with a text rather than reaching any command function.
  if (!command) return std::unexpected("Command " + std::string(name) + " not found");
  return command->run(Args(std::string(name), payload, Wording::Typed), context);
}

}  // namespace shell::fs
