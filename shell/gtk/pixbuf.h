#pragma once
// RGBA pixels as a GdkPixbuf: the one conversion, for window icons, tray
// icons and menu icons. Private to the shell: includes GTK.

#include <cstdint>
#include <span>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "config/settings/context.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/logic/rgba_image.h"

namespace shell {

enum class PixelLifetime {
  Static,  // the program's own constant data: the pixbuf refers to it
  Copied,  // anything else: the pixbuf gets a copy of its own
};

// Null when the pixels do not fill width × height exactly or the picture is empty.
gobject_ptr<GdkPixbuf> rgba_pixbuf(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   PixelLifetime lifetime);

inline gobject_ptr<GdkPixbuf> rgba_pixbuf(const RgbaImage& image) {
  return rgba_pixbuf(image.rgba, image.width, image.height, PixelLifetime::Copied);
}
inline gobject_ptr<GdkPixbuf> rgba_pixbuf(const config::IconImage& icon) {
  return rgba_pixbuf(icon.rgba, icon.width, icon.height, PixelLifetime::Static);
}

}  // namespace shell
