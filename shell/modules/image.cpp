// The image module: images made from RGBA pixels or decoded from PNG, JPEG
// and ICO bytes, held in the resource table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "config/common/os_error.h"
#include "shell/modules/core_state.h"
#include "shell/open_file.h"

namespace shell::core {

namespace {

// Large enough for any icon or picture a page has use for; it keeps a
// hostile file from making the program allocate without bound.
constexpr std::size_t kMaxPixels = 4096 * 4096;
// A file above this size is refused before it is read, whatever pixel size it claims.
constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

using config::os_error_text;

// The decoders the module uses, chosen by the bytes' signature rather than by
// what gdk-pixbuf would guess, so that no other loader (an SVG one that
// follows external references, say) ever sees page data.
const char* format_of(const Bytes& bytes) {
  // Each format is recognised by a fixed pattern of leading bytes. Data that matches none gets
  // null, and decode refuses it before any loader is made.
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0) return "png";
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return "jpeg";
  if (bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0) return "ico";
  return nullptr;
}

// Filled in by the loader's signals while decode writes the bytes, and read once the loader is
// closed.
struct SizeCheck {
  int width = 0, height = 0;
  bool too_large = false;
  // Rows the decoder has filled in: a loader that runs out of data hands
  // back the picture so far without an error, so a short file shows here.
  std::vector<bool> rows;
};

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto& rows = static_cast<SizeCheck*>(data)->rows;
  // Marks rows y to y+height-1 as filled, clamped to the rows the size check set aside, so an
  // update outside them changes nothing.
  for (int row = std::max(y, 0); row < y + height && row < static_cast<int>(rows.size()); ++row) rows[row] = true;
}

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->width = width;
  check->height = height;
  // A picture with no area, or with more than kMaxPixels pixels, is marked too large: 5000 x 5000
  // is 25,000,000, above 4096 x 4096 = 16,777,216. Asking the loader for 1 x 1 keeps it from
  // allocating the full picture, and only one row is then tracked.
  if (width <= 0 || height <= 0 || std::size_t(width) * std::size_t(height) > kMaxPixels) {
    check->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);  // decode nothing big
    height = 1;
  }
  check->rows.assign(static_cast<std::size_t>(height), false);
}

std::expected<std::shared_ptr<Image>, std::string> decode(const Bytes& bytes);

// Reads size bytes starting at offset at, least significant byte first: the bytes 0x34, 0x12 give
// 0x1234.
std::uint32_t little_endian(const Bytes& b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | b[at + i];
  return value;
}

// An icon file's largest picture, when it is stored as PNG. Icon files made
// today hold PNG pictures, which gdk-pixbuf's ICO decoder refuses; the older
// bitmap pictures are left to that decoder.
std::optional<Bytes> png_in_icon(const Bytes& bytes) {
  if (bytes.size() < 6) return std::nullopt;
  // The count is read from offsets 4 and 5. The table of 16-byte entries after the 6-byte header
  // must fit inside the data before any entry is read.
  std::size_t count = little_endian(bytes, 4, 2);
  if (bytes.size() < 6 + 16 * count) return std::nullopt;
  std::optional<Bytes> best;
  std::uint64_t best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * i;
    // A width or height byte of 0 counts as 256, so an entry with both bytes 0 has an area of
    // 65,536 and beats a 128 x 128 one.
    std::uint64_t width = bytes[entry] ? bytes[entry] : 256, height = bytes[entry + 1] ? bytes[entry + 1] : 256;
    std::uint64_t size = little_endian(bytes, entry + 8, 4), offset = little_endian(bytes, entry + 12, 4);
    // An entry smaller than 8 bytes cannot match the PNG signature that format_of needs. Entries
    // reaching past the end of the data are skipped rather than failing the whole file.
    if (size < 8 || offset + size > bytes.size()) continue;
    Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    if (std::string_view(format_of(data) ? format_of(data) : "") != "png") continue;
    // Only a strictly larger area replaces the best, so of two PNG pictures of equal size the
    // first one listed wins.
    if (width * height > best_area) {
      best_area = width * height;
      best = std::move(data);
    }
  }
  return best;
}

std::expected<std::shared_ptr<Image>, std::string> decode(const Bytes& bytes) {
  const char* format = format_of(bytes);
  if (!format) return std::unexpected(std::string("unsupported image format: expected PNG, JPEG or ICO data"));
  // An icon holding a PNG picture is decoded as that PNG, and the recursion stops there because
  // the extracted bytes test as PNG. An icon without one goes whole to the ICO loader.
  if (std::string_view(format) == "ico")
    if (auto png = png_in_icon(bytes)) return decode(*png);
  GError* raw_error = nullptr;
  auto loader = gobject_ptr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(format, &raw_error));
  if (!loader) {
    gerror_ptr error(raw_error);
    return std::unexpected(std::string("no ") + format + " decoder: " + (error ? error->message : ""));
  }
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &check);
  bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
  // The error pointer is passed to close only when write succeeded. After a failed write raw_error
  // already holds an error, and GLib expects an unset one.
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  gerror_ptr error(raw_error);
  if (!written || !closed)
    return std::unexpected(std::string("failed to decode the ") + format + " image: " +
                           (error ? error->message : "the data is incomplete"));
  // The size check comes after close because a loader shrunk to 1 x 1 can still report success.
  if (check.too_large)
    return std::unexpected("the image is " + std::to_string(check.width) + " x " + std::to_string(check.height) +
                           " pixels, more than the " + std::to_string(kMaxPixels) + " pixels an image may have");
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded) return std::unexpected(std::string("failed to decode the image: no picture in the data"));
  // A row that was never updated means the data stopped early. The loader can still hand back a
  // picture without an error, so this is the only sign of it.
  if (std::ranges::find(check.rows, false) != check.rows.end())
    return std::unexpected(std::string("failed to decode the ") + format + " image: the data ends before the picture does");
  // An alpha channel is added so every picture has four bytes per pixel, whatever the decoder
  // produced.
  auto rgba = gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba) return std::unexpected(std::string("failed to convert the image to RGBA"));

  auto image = std::make_shared<Image>();
  image->width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image->height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Rows are copied one by one into a packed buffer of width*4 bytes each, because the pixbuf's
  // rowstride may be larger: a row 3 pixels wide takes 12 bytes here even when the stride pads it.
  std::size_t row = std::size_t{image->width} * 4;
  image->rgba.resize(row * image->height);
  for (std::uint32_t y = 0; y < image->height; ++y)
    std::memcpy(image->rgba.data() + y * row, pixels + std::size_t(y) * stride, row);
  return image;
}

std::expected<Bytes, std::string> read_image_file(const std::string& path) {
  // Opened without waiting, so that a FIFO or a device does not block; only
  // a regular file is read.
  auto file = open_without_waiting(path, O_RDONLY);
  if (!file) return std::unexpected("failed to open image file \"" + path + "\": " + os_error_text(file.error()));
  const int fd = file->fd();
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::unexpected("failed to read image file \"" + path + "\": " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected("\"" + path + "\" is not a regular file");
  // The size from fstat bounds the buffer, so a file larger than kMaxFileBytes is refused before
  // anything is allocated.
  if (std::size_t(info.st_size) > kMaxFileBytes)
    return std::unexpected("image file \"" + path + "\" is larger than " + std::to_string(kMaxFileBytes) + " bytes");
  Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  // Reading stops at end of file and the buffer is cut to what was read. A file that shrank after
  // fstat gives fewer bytes rather than trailing zeros, and bytes added after fstat are not read.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("failed to read image file \"" + path + "\": " + os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Result held(Call& call, std::shared_ptr<Image> image) { return call.state.resources.add(std::move(image)); }

Result image_new(Call& call) {
  auto width = call.args.u32("width");
  if (!width) return std::unexpected(width.error());
  auto height = call.args.u32("height");
  if (!height) return std::unexpected(height.error());
  // Zero dimensions are refused, and the pixel count is checked before the byte count is computed,
  // so the product below stays bounded.
  if (*width == 0 || *height == 0) return std::unexpected(call.args.error("width", "an image must not be empty"));
  if (std::size_t{*width} * *height > kMaxPixels)
    return std::unexpected(call.args.error("width", "an image may have at most " + std::to_string(kMaxPixels) + " pixels"));
  auto rgba = call.args.bytes("rgba");
  if (!rgba) return std::unexpected(rgba.error());
  // Four bytes per pixel: 2 x 3 pixels need 24 bytes, and any other length is refused with both
  // numbers in the text.
  std::size_t expected = std::size_t{*width} * *height * 4;
  if (rgba->size() != expected)
    return std::unexpected(call.args.error("rgba", std::to_string(rgba->size()) + " bytes for " +
                                                       std::to_string(*width) + " x " + std::to_string(*height) +
                                                       " pixels, which need " + std::to_string(expected)));
  auto image = std::make_shared<Image>();
  image->width = *width;
  image->height = *height;
  image->rgba = std::move(*rgba);
  return held(call, std::move(image));
}

// The bytes come as the whole argument (a byte buffer) or under `bytes`.
Result from_bytes(Call& call) {
  Bytes bytes;
  // When the whole argument is a byte buffer it is used as is; otherwise the bytes must be listed
  // under the bytes key.
  if (const Bytes* raw = call.args.raw_bytes()) {
    bytes = *raw;
  } else {
    auto listed = call.args.bytes("bytes");
    if (!listed) return std::unexpected(listed.error());
    bytes = std::move(*listed);
  }
  auto image = decode(bytes);
  if (!image) return std::unexpected(image.error());
  return held(call, std::move(*image));
}

Result from_path(Call& call) {
  auto path = call.args.string("path");
  if (!path) return std::unexpected(path.error());
  // Only an absolute path without NUL characters is accepted; a relative one is refused rather
  // than resolved against any folder.
  if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
    return std::unexpected(call.args.error("path", "expected an absolute path, got \"" + *path + "\""));
  auto bytes = read_image_file(*path);
  if (!bytes) return std::unexpected(bytes.error());
  auto image = decode(*bytes);
  // Decoding errors are prefixed with the path so the page can tell which file failed.
  if (!image) return std::unexpected("image file \"" + *path + "\": " + image.error());
  return held(call, std::move(*image));
}

std::expected<std::shared_ptr<Image>, std::string> image_arg(const Call& call) {
  auto rid = call.args.u32("rid");
  if (!rid) return std::unexpected(rid.error());
  // Fails when rid is missing or names a resource that is not an image.
  return call.state.resources.get_as<Image>(*rid, "image");
}

Result rgba(Call& call) {
  auto image = image_arg(call);
  if (!image) return std::unexpected(image.error());
  // The pixels come back as stored: width*4 bytes per row, with rows from top to bottom.
  return Json((*image)->rgba);
}

Result size(Call& call) {
  auto image = image_arg(call);
  if (!image) return std::unexpected(image.error());
  return Json{{"width", (*image)->width}, {"height", (*image)->height}};
}

constexpr Command kCommands[] = {
    {"from_bytes", from_bytes}, {"from_path", from_path}, {"new", image_new}, {"rgba", rgba}, {"size", size},
};

}  // namespace

std::unique_ptr<Facility> make_image_module(std::shared_ptr<CoreState> state) {
  return std::make_unique<Module>("image", kCommands, std::move(state));
}

}  // namespace shell::core
