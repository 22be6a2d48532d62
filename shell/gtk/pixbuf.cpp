/*
 * Wraps tightly packed 8-bit RGBA pixels in a GdkPixbuf that either refers to the caller's buffer
 * or holds its own copy.
 */
#include "shell/gtk/pixbuf.h"

namespace shell {

gobject_ptr<GdkPixbuf> rgba_pixbuf(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   PixelLifetime lifetime) {
  // The product is taken in size_t, so a 2 × 3 picture needs exactly 24 bytes.
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return {};
  gbytes_ptr bytes(lifetime == PixelLifetime::Static ? g_bytes_new_static(rgba.data(), rgba.size())
                                                      : g_bytes_new(rgba.data(), rgba.size()));
  return gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width) * 4));
}

}  // namespace shell
