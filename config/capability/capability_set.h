#pragma once
// Placeholder: the capability data lands here (permission manifests, grant
// resolution, the compiled capability set and the command check). The
// signatures below are the ones the shell relies on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct Origin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // the calling page's URL for Remote
};

struct AllowedCommandEntry {
  std::optional<std::uint64_t> scope_id;
};

// How a command text splits: "plugin:<facility>|<name>[|...]" is a facility
// command; anything else is one of the program's own.
struct CommandParts {
  bool is_facility = false;
  std::string facility;
  std::string name;
};
CommandParts split_command(std::string_view cmd);

class CapabilitySet {
 public:
  std::optional<std::vector<AllowedCommandEntry>> resolve_access(std::string_view key,
                                                                 std::string_view window,
                                                                 std::string_view webview,
                                                                 const Origin& origin) const;
  bool has_app_permissions() const { return false; }
};

CapabilitySet build_capability_set();

}  // namespace config
