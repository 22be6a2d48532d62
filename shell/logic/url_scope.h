#pragma once
// The link opener's URL scope: glob patterns over the whole URL text, with
// the capability set's glob rules. Plain C++.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability/glob.h"

namespace shell {

class UrlScope {
 public:
  UrlScope() = default;
  // An allow pattern that does not compile admits nothing; a deny pattern
  // that does not compile refuses everything.
  UrlScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny);
  // A deny pattern that matches refuses; then some allow pattern must match.
  bool allows(std::string_view url) const;

 private:
  std::vector<config::GlobPattern> allow_;
  std::vector<config::GlobPattern> deny_;
  bool deny_all_ = false;
};

// The refusal: "Not allowed to open url <url>", plus " with <app>" when the
// call named the application to open it with.
std::string not_allowed_to_open_text(std::string_view url, const std::optional<std::string>& with);

}  // namespace shell
