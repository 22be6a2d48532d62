/*
 * Computes POSIX paths from their text alone, splitting on "/" and never consulting the file
 * system. normalize and resolve pass their text through normalize_components, and join passes
 * through normalize. That function drops "." and empty components and cancels ".." against what
 * comes before it; the callers then restore a leading "/", and normalize also restores a trailing
 * one. The base-directory half maps each BaseDirectory to its "$NAME" through kVariables, whose
 * order must match the enum. resolve_base_directory builds each folder from a FolderEnvironment
 * and returns error text when a user directory, $RUNTIME or $RESOURCE cannot be found.
 */
#include "shell/logic/paths.h"

#include <algorithm>

namespace shell::paths {

namespace {

// The components of path after removing "." and resolving "..": a ".." with
// nothing before it to remove stays when above_root is allowed, and is
// dropped otherwise (an absolute path cannot climb above "/").
std::string normalize_components(std::string_view path, bool allow_above_root) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The loop runs while start <= size, so the text after the last "/" is read too. "a//b/" splits
  // into "a", "", "b", "", and only "a" and "b" are kept.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // A ".." removes the component before it unless that one is itself an unremovable "..". So
      // "../../a/.." keeps "../..", while "/../a" with allow_above_root false yields "a".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (allow_above_root)
        kept.push_back(part);
    } else {
      kept.push_back(part);
    }
    start = end + 1;
  }
  // The result has neither a leading nor a trailing separator; callers add those.
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out;
}

std::string_view strip_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  // Only relative paths may keep leading ".." components; an absolute path passes false.
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  bool trailing = path.back() == '/';
  std::string out = normalize_components(path, !absolute);
  // "a/.." gives "" and so ".", and "a/../" ends as "./". "/" gives "" and stays "/", because the
  // trailing "/" is added only to a non-empty result. "/a//" gives "/a/".
  if (out.empty() && !absolute) out = ".";
  if (!out.empty() && trailing && out != ".") out += '/';
  if (out == "." && trailing) out = "./";
  return absolute ? "/" + out : out;
}

// Empty parts are skipped and an absolute later part does not restart the path: {"a", "", "/b"}
// becomes "a//b", which normalizes to "a/b".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

// Parts are prepended from the last one back, and the walk stops at the first absolute one. With
// {"/x", "y", "/z", "w"}, "w" and then "/z" give "/z/w", and "y" and "/x" are never read.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  if (!absolute) {
    // cwd is used only when no part was absolute. If cwd is relative too, the result stays
    // relative and may keep leading ".." components.
    resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
    absolute = is_absolute(cwd);
  }
  std::string out = normalize_components(resolved, !absolute);
  // Unlike normalize, no trailing separator is kept, and an empty relative result becomes ".".
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  // "a//b/" trims to "a//b", and the text before its last "/" is "a/", which trims to "a". "/a"
  // and "//a" both reach "" or "/" and give "/". "a" has no slash and gives ".".
  std::string_view trimmed = strip_trailing_separators(path);
  if (trimmed == "/") return "/";
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = strip_trailing_separators(trimmed.substr(0, slash));
  if (parent.empty() || parent == "/") return "/";
  return std::string(parent);
}

std::string basename(std::string_view path, std::optional<std::string_view> suffix) {
  std::string_view trimmed = strip_trailing_separators(path);
  // "/" and "///" both trim to "/" and have no last component. An empty path falls through and
  // also gives "".
  if (trimmed == "/") return "";
  std::size_t slash = trimmed.rfind('/');
  std::string_view base = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // The suffix is removed only when the component is strictly longer than it: ("a.txt", ".txt")
  // gives "a", but (".txt", ".txt") stays ".txt".
  if (suffix && !suffix->empty() && base.size() > suffix->size() && base.ends_with(*suffix))
    base.remove_suffix(suffix->size());
  return std::string(base);
}

std::string extname(std::string_view path) {
  std::string base = basename(path);
  std::size_t dot = base.rfind('.');
  // "a.b.c" gives ".c" and "a." gives ".". ".profile" and "." have their dot at 0 and give "".
  // ".." has its last dot at 1, so it needs its own test.
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

// ---- base directories

namespace {

struct Variable {
  BaseDirectory directory;
  std::string_view name;
};

// Indexed by the enum's numeric value in variable_name, and copied in all_base_directories, so the
// entries must stay in the enum's order.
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

std::string not_set_up(BaseDirectory directory, std::string_view what) {
  // For example, not_set_up(Audio, "user") gives "the folder of $AUDIO is not set up for this
  // user".
  return "the folder of " + std::string(variable_name(directory)) + " is not set up for this " + std::string(what);
}

std::expected<std::string, std::string> user_directory(BaseDirectory directory, const std::optional<std::string>& dir,
                                                       const FolderEnvironment& env) {
  // Both sides are normalized, so spellings with "." components or repeated separators still
  // compare equal to the home folder.
  if (!dir || dir->empty() || normalize(*dir) == normalize(env.home))
    return std::unexpected(not_set_up(directory, "user"));
  return *dir;
}

// An XDG variable's folder: its value when absolute (the desktop's rules
// ignore a relative one), else the fallback below the home folder.
std::string xdg_folder(const FolderEnvironment& env, std::string_view name, std::string_view home_relative) {
  // A FolderEnvironment without a variable callback is treated as having every variable unset.
  auto value = env.variable ? env.variable(name) : std::nullopt;
  if (value && is_absolute(*value)) return *value;
  return join({env.home, std::string(home_relative)});
}

}  // namespace

std::string_view variable_name(BaseDirectory directory) {
  // Relies on kVariables being in enum order; the index is not checked.
  return kVariables[static_cast<std::size_t>(directory)].name;
}

std::optional<BaseDirectory> base_directory_named(std::string_view name) {
  // A bare name is compared with each name past its "$": "HOME" matches "$HOME". Letter case
  // counts, so "home" matches nothing.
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
  // The array is built once on first use, and C++ makes that initialization thread-safe; it
  // follows the table's order.
  static const auto all = [] {
    std::array<BaseDirectory, BASE_DIRECTORY_COUNT> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kVariables[i].directory;
    return out;
  }();
  return all;
}

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory, const FolderEnvironment& env,
                                                               std::string_view identifier) {
  // The lambdas defer each lookup, so a case reads only the variables its folder needs.
  auto config = [&] { return xdg_folder(env, "XDG_CONFIG_HOME", ".config"); };
  auto data = [&] { return xdg_folder(env, "XDG_DATA_HOME", ".local/share"); };
  auto cache = [&] { return xdg_folder(env, "XDG_CACHE_HOME", ".cache"); };
  auto state = [&] { return xdg_folder(env, "XDG_STATE_HOME", ".local/state"); };
  // join skips an empty part, so an empty identifier yields the general folder itself.
  auto below = [&](const std::string& base) { return join({base, std::string(identifier)}); };
  switch (directory) {
    case BaseDirectory::AppCache: return below(cache());
    case BaseDirectory::AppConfig: return below(config());
    case BaseDirectory::AppData: return below(data());
    // AppData and AppLocalData share one folder, as do Data and LocalData below.
    case BaseDirectory::AppLocalData: return below(data());
    // The state folder is where the desktop keeps logs.
    case BaseDirectory::AppLog: return below(state());
    case BaseDirectory::Audio: return user_directory(directory, env.music, env);
    case BaseDirectory::Cache: return cache();
    case BaseDirectory::Config: return config();
    case BaseDirectory::Data: return data();
    case BaseDirectory::Desktop: return user_directory(directory, env.desktop, env);
    case BaseDirectory::Document: return user_directory(directory, env.documents, env);
    case BaseDirectory::Download: return user_directory(directory, env.download, env);
    case BaseDirectory::Exe: return xdg_folder(env, "XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font: return join({data(), "fonts"});
    case BaseDirectory::Home: return env.home;
    case BaseDirectory::LocalData: return data();
    case BaseDirectory::Log: return state();
    case BaseDirectory::Picture: return user_directory(directory, env.pictures, env);
    case BaseDirectory::Public: return user_directory(directory, env.public_share, env);
    case BaseDirectory::Resource:
      // Only an absolute program path is used; the folder returned is the one that holds the
      // program file.
      if (!env.executable || !is_absolute(*env.executable))
        return std::unexpected(std::string("the folder of $RESOURCE is not known: the program's file cannot be read"));
      return dirname(*env.executable);
    case BaseDirectory::Runtime: {
      // Unlike the other XDG folders, the runtime folder has no fallback below the home folder.
      auto runtime = env.variable ? env.variable("XDG_RUNTIME_DIR") : std::nullopt;
      if (!runtime || !is_absolute(*runtime)) return std::unexpected(not_set_up(directory, "session"));
      return *runtime;
    }
    // Home and Temp are returned exactly as the caller supplied them, without normalizing.
    case BaseDirectory::Temp: return env.temp;
    case BaseDirectory::Template: return user_directory(directory, env.templates, env);
    case BaseDirectory::Video: return user_directory(directory, env.videos, env);
  }
  // Every enumerator returns from its case, so only a value outside the enumerators reaches this
  // line.
  return std::unexpected(std::string("unknown base directory"));
}

}  // namespace shell::paths
