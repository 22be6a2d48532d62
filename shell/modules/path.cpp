// The path module: path computation and the base folders, for the page. No
// command here reads, creates or lists anything on disk.

#include "shell/gtk/base_folders.h"
#include "shell/logic/paths.h"
#include "shell/modules/core_state.h"

namespace shell::core {

namespace {

// A path argument; a NUL character cannot stand in a path.
std::expected<std::string, std::string> path_arg(const Call& call, std::string_view key) {
  // An error from reading the argument passes through unchanged. Only an embedded NUL adds a new
  // error.
  auto path = call.args.string(key);
  if (path && path->find('\0') != std::string::npos)
    return std::unexpected(call.args.error(key, "a path must not contain a NUL character"));
  return path;
}

// Rejects the whole list if any single element contains a NUL. Errors name the key "paths".
std::expected<std::vector<std::string>, std::string> paths_arg(const Call& call) {
  auto parts = call.args.strings("paths");
  if (!parts) return parts;
  for (const auto& part : *parts)
    if (part.find('\0') != std::string::npos)
      return std::unexpected(call.args.error("paths", "a path must not contain a NUL character"));
  return parts;
}

// Maps a variable name such as "$APPDATA" to a base folder. When the optional path argument is
// given, it is appended only if it stays inside that folder. Without an application the identifier
// is empty.
Result resolve_directory(Call& call) {
  auto name = call.args.string("directory");
  if (!name) return std::unexpected(name.error());
  auto directory = paths::base_directory_named(*name);
  if (!directory)
    return std::unexpected(call.args.error(
        "directory", "unknown base directory \"" + *name + "\": expected one of $APPCACHE, $APPCONFIG, $APPDATA, "
                     "$APPLOCALDATA, $APPLOG, $AUDIO, $CACHE, $CONFIG, $DATA, $DESKTOP, $DOCUMENT, $DOWNLOAD, $EXE, "
                     "$FONT, $HOME, $LOCALDATA, $LOG, $PICTURE, $PUBLIC, $RESOURCE, $RUNTIME, $TEMP, $TEMPLATE, "
                     "$VIDEO"));
  std::string identifier = call.app ? call.app->context.settings.identifier : std::string();
  auto base = base_folder(*directory, identifier);
  if (!base) return std::unexpected(base.error());

  const Json* sub = call.args.find("path");
  // With no path argument, the base folder itself is the answer.
  if (!sub) return *base;
  auto relative = path_arg(call, "path");
  if (!relative) return std::unexpected(relative.error());
  // The answer stays inside the folder it names.
  std::string normal = paths::normalize(*relative);
  // The test runs on the normalized form, so a path like "a/../../x", which climbs out only after
  // ".." segments collapse, is rejected as well as plain absolute paths.
  if (paths::is_absolute(normal) || normal == ".." || normal.starts_with("../"))
    return std::unexpected(call.args.error("path", "the path \"" + *relative + "\" leads outside " +
                                                       std::string(paths::variable_name(*directory))));
  return paths::join({*base, normal});
}

Result resolve(Call& call) {
  auto parts = paths_arg(call);
  if (!parts) return std::unexpected(parts.error());
  // Relative parts are resolved against the process's working directory, not any folder of the
  // page.
  gchar_ptr cwd(g_get_current_dir());
  return paths::resolve(*parts, cwd.get());
}

Result normalize(Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return std::unexpected(path.error());
  return paths::normalize(*path);
}

Result join(Call& call) {
  auto parts = paths_arg(call);
  if (!parts) return std::unexpected(parts.error());
  return paths::join(*parts);
}

Result dirname(Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return std::unexpected(path.error());
  return paths::dirname(*path);
}

Result extname(Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return std::unexpected(path.error());
  return paths::extname(*path);
}

Result basename(Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return std::unexpected(path.error());
  auto ext = call.args.optional_string("ext");
  if (!ext) return std::unexpected(ext.error());
  // ext is forwarded only when the page sent one. An absent or null ext means no suffix is
  // stripped.
  return paths::basename(*path, *ext ? std::optional<std::string_view>(**ext) : std::nullopt);
}

Result is_absolute(Call& call) {
  auto path = path_arg(call, "path");
  if (!path) return std::unexpected(path.error());
  return paths::is_absolute(*path);
}

// Command name to handler. Every handler only computes strings or booleans.
constexpr Command kCommands[] = {
    {"basename", basename},   {"dirname", dirname}, {"extname", extname},
    {"is_absolute", is_absolute}, {"join", join},   {"normalize", normalize},
    {"resolve", resolve},     {"resolve_directory", resolve_directory},
};

}  // namespace

// The path module shares the core state passed in with the other core modules that receive it.
std::unique_ptr<Facility> make_path_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("path", kCommands, std::move(state));
}

}  // namespace shell::core
