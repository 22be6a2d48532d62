// The window-definition reader on arbitrary text: it answers every input with
// a definition or one error naming what is wrong, and accepts only JSON
// objects.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/settings/window_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto definition = config::parse_window_definition(input);
  if (definition) {
    if (!nlohmann::json::accept(input)) {
      std::fprintf(stderr, "accepted a text that is not JSON\n");
      std::abort();
    }
  } else if (!definition.error().starts_with("invalid window definition: ")) {
    std::fprintf(stderr, "unexpected error text: %s\n", definition.error().c_str());
    std::abort();
  }
  return 0;
}
