#pragma once
// Path computation for the page (`path` module) and the base folders behind
// the 24 base-directory variables. Plain C++: no GTK types. Nothing here
// touches the file system: every answer is computed from text.
//
// Paths are POSIX paths: "/" separates components, a path is absolute when it
// begins with "/". The operations follow the rules that JavaScript developers
// know from the POSIX flavour of Node's path module, except that the parent
// of "//a" is "/" (POSIX leaves a leading "//" to the implementation).

#include <array>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::paths {

bool is_absolute(std::string_view path);
// Removes "." components, resolves ".." against the components before it,
// collapses repeated separators and keeps one trailing separator. An empty
// path is ".". A relative path may keep leading ".." components; an absolute
// one cannot climb above "/".
std::string normalize(std::string_view path);
// Joins the non-empty parts with "/" and normalises the result.
std::string join(const std::vector<std::string>& parts);
// Resolves the parts from right to left until an absolute path is formed,
// then prepends `cwd` if none was; normalised, without a trailing separator.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// The path without its last component ("." when there is none before it).
std::string dirname(std::string_view path);
// The last component; `suffix` is removed from its end if it is a proper suffix.
std::string basename(std::string_view path, std::optional<std::string_view> suffix = std::nullopt);
// The extension of the last component from its last "." ("" when it has
// none, or when its only "." begins it, as in ".profile").
std::string extname(std::string_view path);

// The 24 base-directory variables, in byte order of their names.
enum class BaseDirectory {
  AppCache, AppConfig, AppData, AppLocalData, AppLog, Audio, Cache, Config, Data, Desktop, Document,
  Download, Exe, Font, Home, LocalData, Log, Picture, Public, Resource, Runtime, Temp, Template, Video,
};
inline constexpr std::size_t BASE_DIRECTORY_COUNT = 24;

// "$HOME" for BaseDirectory::Home.
std::string_view variable_name(BaseDirectory directory);
// The variable named by its text, with or without the leading "$" ("$HOME",
// "HOME"); letter case counts.
std::optional<BaseDirectory> base_directory_named(std::string_view name);
const std::array<BaseDirectory, BASE_DIRECTORY_COUNT>& all_base_directories();

// What the resolver needs to know of the session, looked up by the caller.
struct FolderEnvironment {
  // The value of an environment variable, or nothing when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  std::string home;                       // the user's home folder
  std::string temp;                       // the folder for temporary files
  std::optional<std::string> executable;  // the running program's file, when known
  // The user directories (XDG_MUSIC_DIR and the rest) as the desktop's
  // user-dirs file sets them up.
  std::optional<std::string> music, desktop, documents, download, pictures, public_share, templates, videos;
};

// The folder a variable stands for, by the desktop's rules: the XDG base
// directories from their variables, ignoring a relative value, else below
// the home folder; the five "$APP..." folders below their general folder in
// a folder named by the application's identifier. A user directory that is
// not set up (or is the home folder itself, which is how the desktop turns
// one off) is an error that names the variable, as is a missing
// $XDG_RUNTIME_DIR or an unknown program file.
std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               const FolderEnvironment& environment,
                                                               std::string_view identifier);

}  // namespace shell::paths
