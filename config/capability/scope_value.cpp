/*
 * Builds the one-entry maps that scopes use and turns any ScopeValue into JSON by visiting its
 * variant, recursing through lists and maps.
 */
#include "config/capability/scope_value.h"

namespace config {

// The text is stored as the string alternative, then the map as the Map alternative.
ScopeValue ScopeValue::single_entry_map(std::string key, std::string text) {
  Map map;
  map.emplace(std::move(key), ScopeValue{std::move(text)});
  return ScopeValue{std::move(map)};
}

nlohmann::json to_json(const ScopeValue& value) {
  struct Visitor {
    nlohmann::json operator()(ScopeValue::Null) const { return nullptr; }
    nlohmann::json operator()(bool b) const { return b; }
    nlohmann::json operator()(const ScopeValue::Number& n) const {
      // An int64 stays a JSON integer and a double a floating number, so 3 and 3.0 stay distinct.
      return std::visit([](auto x) { return nlohmann::json(x); }, n);
    }
    nlohmann::json operator()(const std::string& s) const { return s; }
    nlohmann::json operator()(const ScopeValue::List& list) const {
      nlohmann::json out = nlohmann::json::array();
      for (const ScopeValue& item : list) out.push_back(to_json(item));
      return out;
    }
    nlohmann::json operator()(const ScopeValue::Map& map) const {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [key, item] : map) out[key] = to_json(item);
      return out;
    }
  };
  return std::visit(Visitor{}, value.value);
}

}  // namespace config
