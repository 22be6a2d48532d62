#pragma once
// The file-system facility's path scope: base-directory variables, path
// normalisation and the matching of path patterns. Plain C++.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::fs {

// Resolves a base-directory variable ("$HOME", "$APPDATA", ...) to a folder,
// or nothing when the variable is unknown or the system has no such folder.
// The host's resolver is shell::base_folder_resolver.
using DirResolver = std::function<std::optional<std::string>(std::string_view variable)>;

// Removes ".", empty components and ".." (never above the root) from an
// absolute path, and a trailing separator: the path module's normalisation
// without it. A relative path comes back unchanged.
std::string normalize_lexically(std::string_view path);

// The path as the system would reach it: lexically normal, then with the
// symbolic links of its longest existing leading part resolved.
std::string normalize_path(std::string_view absolute_path);

// Matches a whole path against a pattern, component by component: "*", "?"
// and "[...]" stay within one component, a component "**" spans any number of
// components (none included), a backslash escapes the next character.
bool path_pattern_matches(std::string_view pattern, std::string_view path);

// Turns a scope's path texts into patterns: a leading variable becomes its
// folder (normalised, with its glob characters escaped); a text whose
// variable cannot be resolved, or that is not absolute, names nothing and is
// dropped.
std::vector<std::string> expand_patterns(const std::vector<std::string>& texts, const DirResolver& resolve);

class PathScope {
 public:
  PathScope() = default;
  PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
            const DirResolver& resolve);
  // For a normalised path: refused when any deny pattern matches, else
  // allowed when some allow pattern matches.
  bool allows(std::string_view normalized_path) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace shell::fs
