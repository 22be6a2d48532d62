/*
 * Decides whether a file-system path falls under allow and deny glob patterns, and resolves the
 * base-folder variables that patterns may start with. Pattern texts are expanded once when a
 * PathScope is built: a leading $VARIABLE becomes a canonical, glob-escaped folder, and texts that
 * are neither variable-led nor absolute are dropped. A path is matched component by component with
 * fnmatch, "**" spanning any number of components, and any deny match beats every allow match.
 * Callers pass paths already normalized; normalize_path does that by lexical cleanup and then
 * resolving links in the longest existing prefix.
 */
#include "shell/fs_scope.h"

#include <fnmatch.h>
#include <glib.h>
#include <limits.h>
#include <stdlib.h>

#include <array>
#include <memory>

namespace shell::fs {

namespace {

// Empty parts are skipped, so "/a//b/" gives {"a", "b"}; the leading slash is lost, which is why
// path_pattern_matches compares it separately.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Without FNM_PERIOD a leading dot is not special, so "*" also matches hidden names.
bool component_matches(std::string_view pattern, std::string_view name) {
  return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), 0) == 0;
}

bool match_from(const std::vector<std::string_view>& pattern, std::size_t p,
                const std::vector<std::string_view>& path, std::size_t i) {
  for (; p < pattern.size(); ++p, ++i) {
    if (pattern[p] == "**") {
      // Collapse repeated "**" and try every split of what follows.
      while (p + 1 < pattern.size() && pattern[p + 1] == "**") ++p;
      for (std::size_t k = i; k <= path.size(); ++k)
        if (match_from(pattern, p + 1, path, k)) return true;
      return false;
    }
    if (i >= path.size() || !component_matches(pattern[p], path[i])) return false;
  }
  return i == path.size();
}

// fnmatch is called without FNM_NOESCAPE, so a resolved folder such as "/data[1]" is then matched
// literally.
std::string escape_glob(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// An unset or relative XDG value is ignored and the folder is taken under the home directory.
std::optional<std::string> xdg_or_home(const char* env, const char* home_relative) {
  const char* value = g_getenv(env);
  if (value && g_path_is_absolute(value)) return std::string(value);
  return join(g_get_home_dir(), home_relative);
}

std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

// The folder of the running binary, with its links resolved; nothing when realpath fails.
std::optional<std::string> executable_dir() {
  std::array<char, PATH_MAX> buffer{};
  char* resolved = realpath("/proc/self/exe", buffer.data());
  if (!resolved) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> dir(g_path_get_dirname(resolved), g_free);
  return std::string(dir.get());
}

}  // namespace

std::optional<std::string> resolve_base_directory(std::string_view variable, std::string_view identifier) {
  // GLib reads the XDG variables once per process and keeps them; these are
  // read each time, so a test can point them at its own folders.
  auto data = [] { return xdg_or_home("XDG_DATA_HOME", ".local/share"); };
  auto config = [] { return xdg_or_home("XDG_CONFIG_HOME", ".config"); };
  auto cache = [] { return xdg_or_home("XDG_CACHE_HOME", ".cache"); };
  // An unresolved base stays unresolved; otherwise the identifier is appended.
  auto below = [&](std::optional<std::string> base) -> std::optional<std::string> {
    if (!base) return std::nullopt;
    return join(*base, identifier);
  };
  struct Entry {
    std::string_view name;
    std::function<std::optional<std::string>()> resolve;
  };
  // Searched in order by exact name; an unknown variable gives nothing.
  const std::array<Entry, 24> table{{
      {"$APPCACHE", [&] { return below(cache()); }},
      {"$APPCONFIG", [&] { return below(config()); }},
      {"$APPDATA", [&] { return below(data()); }},
      {"$APPLOCALDATA", [&] { return below(data()); }},
      {"$APPLOG", [&]() -> std::optional<std::string> { return join(*below(data()), "logs"); }},
      {"$AUDIO", [] { return special(G_USER_DIRECTORY_MUSIC); }},
      {"$CACHE", cache},
      {"$CONFIG", config},
      {"$DATA", data},
      {"$DESKTOP", [] { return special(G_USER_DIRECTORY_DESKTOP); }},
      {"$DOCUMENT", [] { return special(G_USER_DIRECTORY_DOCUMENTS); }},
      {"$DOWNLOAD", [] { return special(G_USER_DIRECTORY_DOWNLOAD); }},
      {"$EXE", [] { return xdg_or_home("XDG_BIN_HOME", ".local/bin"); }},
      {"$FONT", [&]() -> std::optional<std::string> { return join(*data(), "fonts"); }},
      {"$HOME", []() -> std::optional<std::string> { return std::string(g_get_home_dir()); }},
      {"$LOCALDATA", data},
      {"$LOG", [] { return xdg_or_home("XDG_STATE_HOME", ".local/state"); }},
      {"$PICTURE", [] { return special(G_USER_DIRECTORY_PICTURES); }},
      {"$PUBLIC", [] { return special(G_USER_DIRECTORY_PUBLIC_SHARE); }},
      {"$RESOURCE", executable_dir},
      {"$RUNTIME", []() -> std::optional<std::string> {
         // Unlike the other XDG variables, there is no fallback under home: unset or relative
         // gives nothing.
         const char* value = g_getenv("XDG_RUNTIME_DIR");
         if (!value || !g_path_is_absolute(value)) return std::nullopt;
         return std::string(value);
       }},
      {"$TEMP", []() -> std::optional<std::string> { return std::string(g_get_tmp_dir()); }},
      {"$TEMPLATE", [] { return special(G_USER_DIRECTORY_TEMPLATES); }},
      {"$VIDEO", [] { return special(G_USER_DIRECTORY_VIDEOS); }},
  }};
  for (const auto& entry : table)
    if (entry.name == variable) return entry.resolve();
  return std::nullopt;
}

// Relative paths come back unchanged; ".." above the root is dropped, so "/a/../../b" gives "/b"
// and "/./" gives "/".
std::string normalize_lexically(std::string_view path) {
  if (!path.starts_with('/')) return std::string(path);
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (auto part : kept) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// For "/home/u/new/file" where only "/home/u" exists, head shrinks to "/home/u", its links are
// resolved, and "new/file" is joined back on.
std::string normalize_path(std::string_view absolute_path) {
  std::string path = normalize_lexically(absolute_path);
  if (!path.starts_with('/')) return path;
  // Walk back to the longest leading part that exists, resolve its links,
  // and put the rest back. The rest holds no "." or "..", so it cannot climb
  // out of the resolved part.
  std::string head = path;
  std::string tail;
  while (true) {
    std::array<char, PATH_MAX> buffer{};
    if (realpath(head.c_str(), buffer.data())) {
      std::string resolved(buffer.data());
      return tail.empty() ? resolved : join(resolved, tail);
    }
    // When not even "/" resolves, the lexical result is returned.
    if (head == "/") return path;
    auto slash = head.rfind('/');
    std::string name = head.substr(slash + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    // A slash at index 0 means head was "/name", so its parent is the root.
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool path_pattern_matches(std::string_view pattern, std::string_view path) {
  // A relative pattern never matches an absolute path, nor the other way round.
  if (pattern.starts_with('/') != path.starts_with('/')) return false;
  return match_from(components(pattern), 0, components(path), 0);
}

std::vector<std::string> expand_patterns(const std::vector<std::string>& texts, const DirResolver& resolve) {
  std::vector<std::string> patterns;
  for (const auto& text : texts) {
    std::string_view view = text;
    if (view.starts_with('$')) {
      auto end = view.find('/');
      std::string_view variable = view.substr(0, end);
      auto dir = resolve ? resolve(variable) : std::nullopt;
      // A missing resolver, an unknown variable or a non-absolute folder drops the pattern
      // entirely.
      if (!dir || !dir->starts_with('/')) continue;
      std::string rest = end == std::string_view::npos ? "" : std::string(view.substr(end));
      patterns.push_back(escape_glob(normalize_path(*dir)) + rest);
    } else if (view.starts_with('/')) {
      patterns.push_back(text);
    }
  }
  return patterns;
}

PathScope::PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                     const DirResolver& resolve)
    : allow_(expand_patterns(allow, resolve)), deny_(expand_patterns(deny, resolve)) {}

// Deny patterns are checked first, and an empty allow list allows nothing.
bool PathScope::allows(std::string_view normalized_path) const {
  for (const auto& pattern : deny_)
    if (path_pattern_matches(pattern, normalized_path)) return false;
  for (const auto& pattern : allow_)
    if (path_pattern_matches(pattern, normalized_path)) return true;
  return false;
}

}  // namespace shell::fs
