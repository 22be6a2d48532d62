/*
 * Manipulates '/'-separated path strings purely as text, without consulting the file system, and
 * maps "$NAME" base-directory variables to folders taken from a UserFolders record. normalize and
 * resolve both rest on normalize_components, which drops empty and "." segments and cancels ".."
 * against earlier segments. join concatenates every non-empty part, so {"/a","/b"} gives "/a/b",
 * while resolve restarts at the last absolute part. The base-directory half relies on kVariables
 * listing enumerators in their numeric order, since variable_name indexes it by value.
 */
#include "shell/core_path.h"

#include <algorithm>

namespace shell::core::paths {

namespace {

// The components of path after removing "." and resolving "..": a ".." with
// nothing before it to remove stays when above_root is allowed, and is
// dropped otherwise (an absolute path cannot climb above "/").
std::string normalize_components(std::string_view path, bool allow_above_root) {
  // Views into path; nothing is copied until the final string is built.
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // Using <= visits the segment after the last slash, or the whole path when there is none; for
  // "a/" that last segment is empty and skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // Empty segments come from leading, trailing or doubled slashes, so "a//b" yields "a/b".
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A kept ".." is never cancelled by another "..". Trace: relative "a/../../b" gives [a],
      // then [], then [".."], then "../b"; absolute "/../b" drops the ".." and gives "b", to which
      // the caller prefixes "/".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (allow_above_root)
        kept.push_back(part);
    } else {
      kept.push_back(part);
    }
    start = end + 1;
  }
  // No leading slash is produced; callers add it for absolute paths.
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out;
}

// Stops at one character, so "///" reduces to "/" rather than "".
std::string_view strip_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// An empty path counts as relative.
bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  bool trailing = path.back() == '/';
  // Only relative paths may keep leading ".." segments.
  std::string out = normalize_components(path, !absolute);
  if (out.empty() && !absolute) out = ".";
  // A trailing slash survives: "a/b/" stays "a/b/", "/a/" gives "/a/", while "/" leaves out empty
  // and returns "/".
  if (!out.empty() && trailing && out != ".") out += '/';
  // "./" stays "./" while "." stays ".".
  if (out == "." && trailing) out = "./";
  return absolute ? "/" + out : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    // Empty parts are skipped, so join({"", "a"}) is "a", not "/a"; all-empty input normalizes to
    // ".".
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Walks right to left, prepending, and stops after the first absolute part: {"/x","y","/z","w"}
  // gives "/z/w".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  if (!absolute) {
    // If cwd is relative too, the result stays relative and may keep leading "..".
    resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
    absolute = is_absolute(cwd);
  }
  // Unlike normalize, no trailing slash is restored.
  std::string out = normalize_components(resolved, !absolute);
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view trimmed = strip_trailing_separators(path);
  if (trimmed == "/") return "/";
  // Traces: "/a/b/" gives "/a", "a" gives ".", "/a" gives "/", and "a//b" gives "a" after
  // stripping the doubled slash.
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = strip_trailing_separators(trimmed.substr(0, slash));
  if (parent.empty() || parent == "/") return "/";
  return std::string(parent);
}

std::string basename(std::string_view path, std::optional<std::string_view> suffix) {
  std::string_view trimmed = strip_trailing_separators(path);
  if (trimmed == "/") return "";
  std::size_t slash = trimmed.rfind('/');
  std::string_view base = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // The suffix is removed only when strictly shorter than the base, so basename("x.txt", "x.txt")
  // stays "x.txt". An empty path yields "".
  if (suffix && !suffix->empty() && base.size() > suffix->size() && base.ends_with(*suffix))
    base.remove_suffix(suffix->size());
  return std::string(base);
}

std::string extname(std::string_view path) {
  std::string base = basename(path);
  std::size_t dot = base.rfind('.');
  // ".bashrc" has its dot at 0 and gives ""; ".." needs its own check because its last dot is at
  // 1. "a.tar.gz" gives ".gz" and "a." gives ".".
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

// ---- base directories

namespace {

struct Variable {
  BaseDirectory directory;
  std::string_view name;
};

constexpr std::array<Variable, BASE_DIRECTORY_COUNT> kVariables{{
    {BaseDirectory::AppCache, "$APPCACHE"},   {BaseDirectory::AppConfig, "$APPCONFIG"},
    {BaseDirectory::AppData, "$APPDATA"},     {BaseDirectory::AppLocalData, "$APPLOCALDATA"},
    {BaseDirectory::AppLog, "$APPLOG"},       {BaseDirectory::Audio, "$AUDIO"},
    {BaseDirectory::Cache, "$CACHE"},         {BaseDirectory::Config, "$CONFIG"},
    {BaseDirectory::Data, "$DATA"},           {BaseDirectory::Desktop, "$DESKTOP"},
    {BaseDirectory::Document, "$DOCUMENT"},   {BaseDirectory::Download, "$DOWNLOAD"},
    {BaseDirectory::Exe, "$EXE"},             {BaseDirectory::Font, "$FONT"},
    {BaseDirectory::Home, "$HOME"},           {BaseDirectory::LocalData, "$LOCALDATA"},
    {BaseDirectory::Log, "$LOG"},             {BaseDirectory::Picture, "$PICTURE"},
    {BaseDirectory::Public, "$PUBLIC"},       {BaseDirectory::Resource, "$RESOURCE"},
    {BaseDirectory::Runtime, "$RUNTIME"},     {BaseDirectory::Temp, "$TEMP"},
    {BaseDirectory::Template, "$TEMPLATE"},   {BaseDirectory::Video, "$VIDEO"},
}};

std::expected<std::string, std::string> user_directory(BaseDirectory directory, const std::optional<std::string>& dir,
                                                       const UserFolders& folders) {
  // Comparing normalized forms makes "/home/u/" match "/home/u", so a folder that is unset, empty
  // or just the home folder is refused, with the error naming the variable.
  if (!dir || dir->empty() || normalize(*dir) == normalize(folders.home))
    return std::unexpected("the folder of " + std::string(variable_name(directory)) +
                           " is not set up for this user");
  return *dir;
}

}  // namespace

std::string_view variable_name(BaseDirectory directory) {
  return kVariables[static_cast<std::size_t>(directory)].name;
}

// "HOME" and "$HOME" both map to Home; matching is case-sensitive.
std::optional<BaseDirectory> base_directory_named(std::string_view name) {
  if (!name.starts_with('$')) {
    for (const auto& v : kVariables)
      if (v.name.substr(1) == name) return v.directory;
    return std::nullopt;
  }
  for (const auto& v : kVariables)
    if (v.name == name) return v.directory;
  return std::nullopt;
}

const std::array<BaseDirectory, BASE_DIRECTORY_COUNT>& all_base_directories() {
  // Built once on first call, in kVariables order.
  static const auto all = [] {
    std::array<BaseDirectory, BASE_DIRECTORY_COUNT> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kVariables[i].directory;
    return out;
  }();
  return all;
}

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory, const UserFolders& f,
                                                               std::string_view identifier) {
  // join skips empty parts, so an empty identifier yields just the normalized base.
  auto below = [&](const std::string& base) { return join({base, std::string(identifier)}); };
  switch (directory) {
    case BaseDirectory::AppCache: return below(f.cache_home);
    case BaseDirectory::AppConfig: return below(f.config_home);
    case BaseDirectory::AppData: return below(f.data_home);
    // AppData and AppLocalData resolve to the same folder.
    case BaseDirectory::AppLocalData: return below(f.data_home);
    case BaseDirectory::AppLog: return below(f.state_home);
    case BaseDirectory::Audio: return user_directory(directory, f.music, f);
    // Plain folders are returned as stored, without normalizing.
    case BaseDirectory::Cache: return f.cache_home;
    case BaseDirectory::Config: return f.config_home;
    case BaseDirectory::Data: return f.data_home;
    case BaseDirectory::Desktop: return user_directory(directory, f.desktop, f);
    case BaseDirectory::Document: return user_directory(directory, f.documents, f);
    case BaseDirectory::Download: return user_directory(directory, f.download, f);
    case BaseDirectory::Exe: return f.bin_home;
    case BaseDirectory::Font: return join({f.data_home, "fonts"});
    case BaseDirectory::Home: return f.home;
    case BaseDirectory::LocalData: return f.data_home;
    case BaseDirectory::Log: return f.state_home;
    case BaseDirectory::Picture: return user_directory(directory, f.pictures, f);
    case BaseDirectory::Public: return user_directory(directory, f.public_share, f);
    case BaseDirectory::Resource: return f.executable_dir;
    case BaseDirectory::Runtime:
      if (!f.runtime_dir || f.runtime_dir->empty())
        return std::unexpected(std::string("the folder of $RUNTIME is not set up for this session"));
      return *f.runtime_dir;
    case BaseDirectory::Temp: return f.temp;
    case BaseDirectory::Template: return user_directory(directory, f.templates, f);
    case BaseDirectory::Video: return user_directory(directory, f.videos, f);
  }
  // Reached only for a value outside the listed enumerators.
  return std::unexpected(std::string("unknown base directory"));
}

}  // namespace shell::core::paths
