/*
 * Turns scope texts into absolute glob patterns, normalises paths both lexically and through the
 * file system, and matches a path against a pattern one component at a time. Matching uses fnmatch
 * for each component and a recursive search for "**". PathScope expands its allow and deny texts
 * once, when it is built. After that, allows only runs the matcher over those two lists. The
 * patterns are written against resolved folders, so a path has to go through normalize_path before
 * allows is asked.
 */
#include "shell/logic/fs_scope.h"

#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>

#include <array>

#include "shell/logic/paths.h"

namespace shell::fs {

namespace {

// Splits on "/" and drops empty pieces, so "/a//b/" gives {"a","b"}; the leading slash is lost.
// The loop runs while start <= size so the piece after the last slash is kept, and start = size +
// 1 ends it.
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

bool component_matches(std::string_view pattern, std::string_view name) {
  return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), 0) == 0;
}

// p walks the pattern's components and i walks the path's. Each ordinary component must match
// exactly one path component.
bool match_from(const std::vector<std::string_view>& pattern, std::size_t p,
                const std::vector<std::string_view>& path, std::size_t i) {
  for (; p < pattern.size(); ++p, ++i) {
    if (pattern[p] == "**") {
      // Collapse repeated "**" and try every split of what follows.
      while (p + 1 < pattern.size() && pattern[p + 1] == "**") ++p;
      // k may reach path.size(), so "**" can match no components. For {"a","**","c"} against
      // {"a","b","c"}, k = 1 fails and k = 2 matches "c".
      for (std::size_t k = i; k <= path.size(); ++k)
        if (match_from(pattern, p + 1, path, k)) return true;
      return false;
    }
    if (i >= path.size() || !component_matches(pattern[p], path[i])) return false;
  }
  // Every pattern component is used up, and the match holds only if the path is used up too.
  return i == path.size();
}

// Escaping keeps a resolved folder that contains "*", "?" or brackets from acting as a glob; it
// matches only itself.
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

}  // namespace

// The trailing separator is dropped except for the root, which stays "/".
std::string normalize_lexically(std::string_view path) {
  if (!path.starts_with('/')) return std::string(path);
  std::string normal = paths::normalize(path);
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string normalize_path(std::string_view absolute_path) {
  std::string path = normalize_lexically(absolute_path);
  if (!path.starts_with('/')) return path;
  // Walk back to the longest leading part that exists, resolve its links,
  // and put the rest back. The rest holds no "." or "..", so it cannot climb
  // out of the resolved part.
  std::string head = path;
  std::string tail;
  // For "/home/u/new/f" where "new" does not exist, realpath fails twice, tail grows to "new/f",
  // and "/home/u" resolves and is joined back.
  while (true) {
    std::array<char, PATH_MAX> buffer{};
    if (realpath(head.c_str(), buffer.data())) {
      std::string resolved(buffer.data());
      return tail.empty() ? resolved : join(resolved, tail);
    }
    // Even the root did not resolve, so the lexical path is the answer.
    if (head == "/") return path;
    auto slash = head.rfind('/');
    std::string name = head.substr(slash + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    // When the slash is at 0, head was one component under the root, so its parent is "/".
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool path_pattern_matches(std::string_view pattern, std::string_view path) {
  // Components drop the leading slash, so an absolute pattern would otherwise match a relative
  // path.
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
      if (!dir || !dir->starts_with('/')) continue;
      std::string rest = end == std::string_view::npos ? "" : std::string(view.substr(end));
      patterns.push_back(escape_glob(normalize_path(*dir)) + rest);
    } else if (view.starts_with('/')) {
      // A text that starts with neither "$" nor "/" adds no pattern.
      patterns.push_back(text);
    }
  }
  return patterns;
}

PathScope::PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                     const DirResolver& resolve)
    : allow_(expand_patterns(allow, resolve)), deny_(expand_patterns(deny, resolve)) {}

bool PathScope::allows(std::string_view normalized_path) const {
  // Deny is checked first, so a denied path stays refused even when an allow pattern also matches
  // it.
  for (const auto& pattern : deny_)
    if (path_pattern_matches(pattern, normalized_path)) return false;
  for (const auto& pattern : allow_)
    if (path_pattern_matches(pattern, normalized_path)) return true;
  return false;
}

}  // namespace shell::fs
