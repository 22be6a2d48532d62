#pragma once
// The link opener's URL scope: glob patterns over the whole URL text. Plain
// C++.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class UrlScope {
 public:
  UrlScope() = default;
  UrlScope(std::vector<std::string> allow, std::vector<std::string> deny);
  // A deny pattern that matches refuses; then some allow pattern must match.
  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

// The refusal: "Not allowed to open url <url>", plus " with <app>" when the
// call named the application to open it with.
std::string not_allowed_to_open_text(std::string_view url, const std::optional<std::string>& with);

}  // namespace shell
