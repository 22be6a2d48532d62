#pragma once
// Pixels as the page and the menus hand them around. Plain C++: no GTK types.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shell {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel (R, G, B, A), rows top to bottom
};

}  // namespace shell
