#include "shell/url_scope.h"

#include <fnmatch.h>

namespace shell {

namespace {

// The whole text, case-sensitive; "*" spans any run (slashes included), "?"
// one character, "[...]" a set: fnmatch without flags.
bool glob_matches(const std::string& pattern, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  return fnmatch(pattern.c_str(), std::string(text).c_str(), 0) == 0;
}

}  // namespace

UrlScope::UrlScope(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

bool UrlScope::allows(std::string_view url) const {
  for (const auto& pattern : deny_)
    if (glob_matches(pattern, url)) return false;
  for (const auto& pattern : allow_)
    if (glob_matches(pattern, url)) return true;
  return false;
}

std::string not_allowed_to_open_text(std::string_view url, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

}  // namespace shell
