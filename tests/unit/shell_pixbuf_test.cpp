/*
 * Tests shell::rgba_pixbuf, which turns RGBA bytes into a GdkPixbuf with alpha. It returns nothing
 * when a side is zero or the byte count is not width × height × 4. From an RgbaImage it copies the
 * bytes, so later changes to the image leave the pixbuf as it was. From a config::IconImage over
 * static bytes it points at those bytes without copying. pixels_of reads the bytes back for
 * comparison.
 */
#include "shell/gtk/pixbuf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> pixels_of(GdkPixbuf* pixbuf) {
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  return {data, data + gdk_pixbuf_get_byte_length(pixbuf)};
}

TEST(RgbaPixbuf, RefusesPixelsThatDoNotFillThePicture) {
  const std::vector<std::uint8_t> four(16, 7);
  // Each case has a zero side or a byte count other than width × height × 4 (a 2 × 2 picture needs
  // 16 bytes, a 1 × 1 needs 4); every count fits in the 16 bytes of four.
  const struct {
    std::uint32_t width, height;
    std::size_t bytes;
  } cases[] = {{0, 2, 0}, {2, 0, 0}, {2, 2, 12}, {2, 2, 20}, {1, 1, 3}};
  for (const auto& c : cases)
    EXPECT_FALSE(shell::rgba_pixbuf(std::span(four.data(), c.bytes), c.width, c.height, shell::PixelLifetime::Copied))
        << c.width << " x " << c.height << " from " << c.bytes << " bytes";
}

TEST(RgbaPixbuf, CopiedPixelsOutliveTheirSourceAndStaticOnesAreReferredTo) {
  shell::RgbaImage image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  const std::vector<std::uint8_t> original = image.rgba;
  auto copied = shell::rgba_pixbuf(image);
  ASSERT_TRUE(copied);
  EXPECT_EQ(gdk_pixbuf_get_width(copied.get()), 2);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(copied.get()));
  image.rgba.assign(image.rgba.size(), 0);
  image.rgba.shrink_to_fit();
  EXPECT_EQ(pixels_of(copied.get()), original);

  static constexpr std::uint8_t program_pixels[] = {1, 2, 3, 4};
  auto referred = shell::rgba_pixbuf(config::IconImage{program_pixels, 1, 1});
  ASSERT_TRUE(referred);
  EXPECT_EQ(gdk_pixbuf_read_pixels(referred.get()), program_pixels);
}

}  // namespace
