#pragma once
// A facility's global scope from the capability set, as the texts of one key
// of its scope values ("url" for the link opener, "path" for the file
// system). Read under the set's lock.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

class App;

struct ScopeTexts {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

ScopeTexts global_scope_texts(const App& app, std::string_view facility, std::string_view key);

}  // namespace shell
