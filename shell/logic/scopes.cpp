/*
 * Turns capability grants into facility scopes. scope_value_texts pulls the text under one key
 * from each allow or deny value. opener_scope and fs_scope pass those texts to the URL or path
 * scope's constructor through the set's cached_global_scope, under the names "opener" and "fs".
 */
#include "shell/logic/scopes.h"

namespace shell {

std::vector<std::string> scope_value_texts(const std::vector<config::ScopeValue>& values, std::string_view key) {
  std::vector<std::string> texts;
  for (const auto& value : values) {
    const auto* map = std::get_if<config::ScopeValue::Map>(&value.value);
    if (!map || map->size() != 1) continue;
    auto it = map->find(key);
    if (it == map->end()) continue;
    if (const auto* text = std::get_if<std::string>(&it->second.value)) texts.push_back(*text);
  }
  return texts;
}

std::shared_ptr<const UrlScope> opener_scope(const config::CapabilitySet& set) {
  return set.cached_global_scope<UrlScope>("opener", [](const config::ScopeGrant& grant) {
    return UrlScope(scope_value_texts(grant.allow, "url"), scope_value_texts(grant.deny, "url"));
  });
}

std::shared_ptr<const fs::PathScope> fs_scope(const config::CapabilitySet& set, const fs::DirResolver& resolve) {
  return set.cached_global_scope<fs::PathScope>("fs", [&](const config::ScopeGrant& grant) {
    return fs::PathScope(scope_value_texts(grant.allow, "path"), scope_value_texts(grant.deny, "path"), resolve);
  });
}

}  // namespace shell
