/*
 * Checks that the committed icon files are byte-identical to what icons/make_icons.py writes into
 * a fresh temporary folder. It also checks that the default window icon in the application context
 * is a 32 by 32 RGBA image whose only fully transparent pixels are the six at each rounded corner.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings/context.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty string, which the caller's ASSERT_FALSE catches.
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TemporaryFolder {
  fs::path path;
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tessarine-icons-XXXXXX").string();
    // mkdtemp writes the unique name into the string's own buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(path, ignored);
  }
};

TEST(Icons, CommittedFilesAreExactlyWhatTheScriptMakes) {
  const fs::path source = TESSARINE_SOURCE_DIR;
  TemporaryFolder out;
  std::string command =
      "/usr/bin/python3 '" + (source / "icons" / "make_icons.py").string() + "' '" + out.path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  for (const char* file : {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                           "icons/icon.icns", "config/settings/default_window_icon.inc"}) {
    SCOPED_TRACE(file);
    std::string made = read_file(out.path / file);
    ASSERT_FALSE(made.empty());
    // Comparing with == rather than EXPECT_EQ keeps binary contents out of the failure message.
    EXPECT_TRUE(made == read_file(source / file)) << "run icons/make_icons.py and commit its output";
  }
}

TEST(Icons, WindowIconIsTransparentExactlyInTheSixPixelsOfEachRoundedCorner) {
  auto context = config::build_application_context();
  const auto& icon = *context.default_window_icon;
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);

  int transparent = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Alpha is byte 3 of each 4-byte pixel.
      if (icon.rgba[(y * 32 + x) * 4 + 3] != 0) continue;
      ++transparent;
      int from_left = x, from_right = 31 - x, from_top = y, from_bottom = 31 - y;
      // The corner region holds pixels whose distances to the two nearest edges sum to at most 2.
      // That is 1 + 2 + 3 = 6 per corner, so a total of 24 means every corner pixel is transparent
      // and none elsewhere.
      bool in_a_corner = std::min(from_left, from_right) + std::min(from_top, from_bottom) <= 2;
      EXPECT_TRUE(in_a_corner) << "transparent pixel at " << x << "," << y;
    }
  }
  EXPECT_EQ(transparent, 24);
}

}  // namespace
