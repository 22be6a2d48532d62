#pragma once
// The facilities' global scopes from the capability set, each converted once
// to the facility's own form and then kept in the set's cache. Callers pass
// the set as App::with_capabilities lends it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability/capability_set.h"
#include "config/capability/scope_value.h"
#include "shell/logic/fs_scope.h"
#include "shell/logic/url_scope.h"

namespace shell {

// The texts under `key` of scope values of the form {key: text}; values of
// another form name nothing and are left out.
std::vector<std::string> scope_value_texts(const std::vector<config::ScopeValue>& values, std::string_view key);

// The link opener's URL scope ("opener", key "url").
std::shared_ptr<const UrlScope> opener_scope(const config::CapabilitySet& set);

// The file-system facility's path scope ("fs", key "path"), its variables
// resolved with resolve when it is first converted.
std::shared_ptr<const fs::PathScope> fs_scope(const config::CapabilitySet& set, const fs::DirResolver& resolve);

}  // namespace shell
