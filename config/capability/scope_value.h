#pragma once
// The tagged values that permissions carry as scopes, and the allow/deny pair
// of them that a facility applies to its commands.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace config {

struct ScopeValue {
  using Null = std::nullptr_t;
  using Number = std::variant<std::int64_t, double>;
  using List = std::vector<ScopeValue>;
  // std::less<> orders the keys by their bytes, a prefix first.
  using Map = std::map<std::string, ScopeValue, std::less<>>;
  // The six kinds, in this order.
  using Value = std::variant<Null, bool, Number, std::string, List, Map>;

  Value value;

  // A map with the one entry key: text, the shape of every scope value of the
  // program ({"path": "$HOME"}, {"url": "https://*"}).
  static ScopeValue single_entry_map(std::string key, std::string text);

  friend bool operator==(const ScopeValue&, const ScopeValue&) = default;
};

// The JSON value of the same shape; facilities read their scopes this way.
nlohmann::json to_json(const ScopeValue& value);

struct ScopeGrant {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
  friend bool operator==(const ScopeGrant&, const ScopeGrant&) = default;
};

}  // namespace config
