#include "shell/scopes.h"

#include "shell/app_internal.h"

namespace shell {

ScopeTexts global_scope_texts(const App&, std::string_view, std::string_view) {
  // The capability set does not carry its global scopes yet.
  return {};
}

}  // namespace shell
