#include "config/capability/capability_set.h"

namespace config {

CommandParts split_command(std::string_view cmd) {
  constexpr std::string_view prefix = "plugin:";
  if (!cmd.starts_with(prefix)) return {false, {}, std::string(cmd)};
  std::string_view rest = cmd.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, std::string(rest), {}};
  std::string_view name = rest.substr(bar + 1);
  name = name.substr(0, name.find('|'));
  return {true, std::string(rest.substr(0, bar)), std::string(name)};
}

std::optional<std::vector<AllowedCommandEntry>> CapabilitySet::resolve_access(std::string_view,
                                                                              std::string_view,
                                                                              std::string_view,
                                                                              const Origin&) const {
  return std::nullopt;
}

CapabilitySet build_capability_set() { return {}; }

}  // namespace config
