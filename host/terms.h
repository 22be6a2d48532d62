#pragma once
#include <string_view>

namespace host {

// The program's terms of use, shown by "Licenza d'uso" and answered by
// get_license. (Placeholder until the menu lands.)
inline constexpr std::string_view TERMS_OF_USE_TEXT = "Tessarine - TERMS OF USE";

}  // namespace host
