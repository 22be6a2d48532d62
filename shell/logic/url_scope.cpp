/*
 * Compiles the allow and deny glob texts once and then tests whole URLs against them, with deny
 * rules checked first.
 */
#include "shell/logic/url_scope.h"

namespace shell {

UrlScope::UrlScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
  for (const auto& text : allow)
    if (auto pattern = config::GlobPattern::compile(text)) allow_.push_back(std::move(*pattern));
  for (const auto& text : deny) {
    auto pattern = config::GlobPattern::compile(text);
    // A deny rule that cannot be read must not let anything through.
    if (!pattern) deny_all_ = true;
    else deny_.push_back(std::move(*pattern));
  }
}

bool UrlScope::allows(std::string_view url) const {
  // Deny rules win over allow rules, and with no allow pattern every URL is refused.
  if (deny_all_) return false;
  for (const auto& pattern : deny_)
    if (pattern.matches(url)) return false;
  for (const auto& pattern : allow_)
    if (pattern.matches(url)) return true;
  return false;
}

std::string not_allowed_to_open_text(std::string_view url, const std::optional<std::string>& with) {
  // The optional with part names the application requested for opening the URL.
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

}  // namespace shell
