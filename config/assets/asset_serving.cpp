// The host's serving rule: which table entry answers a request on the
// application's origin, and with which content type. Requests only ever reach
// entries of the table; nothing here touches the file system.

#include <algorithm>
#include <cctype>

#include "config/assets/asset_table.h"
#include "config/common/hex.h"

namespace config {

namespace {

// "%XX" becomes the byte XX; a "%" without two hex digits after it stays.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Reads bytes as UTF-8, putting one U+FFFD in place of each maximal invalid
// subsequence, the way browsers decode.
std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    int continuation = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) lower = 0xA0;  // no overlong forms
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 0; k < continuation; ++k, ++j) {
      if (j >= bytes.size()) {
        valid = false;
        break;
      }
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < lower || c > upper) {
        valid = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
    }
    if (valid) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += kReplacement;  // the byte that broke the sequence is read again
    }
    i = j;
  }
  return out;
}

// A relative path made into a table key: its non-empty components joined by
// "/" after a leading "/". "." components name nothing and are left out; ".."
// stays a component of its own, so it can only ever match a stored path.
std::string key_of(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

constexpr TypeByExtension kTypesByExtension[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"cjs", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"scss", "text/x-scss"},
    {"sass", "text/x-sass"},
    {"csv", "text/csv"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"zip", "application/zip"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

struct TypeByMagic {
  std::string_view magic;
  std::string_view type;
};

constexpr TypeByMagic kTypesByMagic[] = {
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"%PDF-", "application/pdf"},
    {std::string_view("\0asm", 4), "application/wasm"},
    {"wOFF", "font/woff"},
    {"wOF2", "font/woff2"},
    {std::string_view("\0\0\1\0", 4), "image/x-icon"},
};

// Text is valid UTF-8 without NUL or other control bytes besides the usual
// white space and the escape.
bool looks_like_text(std::string_view bytes) {
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1b) return false;
    if (u == 0x7f) return false;
  }
  return utf8_lossy(bytes) == bytes;
}

std::string_view type_from_content(std::string_view bytes) {
  for (const auto& [magic, type] : kTypesByMagic) {
    if (bytes.starts_with(magic)) return type;
  }
  if (!looks_like_text(bytes)) return "application/octet-stream";
  const std::size_t first = bytes.find_first_not_of(" \t\r\n\f");
  const std::string head = lower_ascii(bytes.substr(first == std::string_view::npos ? bytes.size() : first, 64));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg")) return "image/svg+xml";
  return "text/plain";
}

}  // namespace

std::string content_type_for(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  const std::string_view name = file_name.substr(file_name.rfind('/') + 1);
  // A name that only starts with a dot (".DS_Store") has no extension.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    const std::string extension = lower_ascii(name.substr(dot + 1));
    for (const auto& [known, type] : kTypesByExtension) {
      if (extension == known) return std::string(type);
    }
  }
  return std::string(type_from_content(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::vector<std::string> asset_candidates(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.starts_with('/')) {
    decoded.erase(0, 1);
  }
  return {key_of(decoded), key_of(decoded + ".html"), key_of(decoded + "/index.html"), key_of("index.html")};
}

AssetResponse serve_asset(const AssetTable& table, std::string_view path) {
  const std::vector<std::string> candidates = asset_candidates(path);
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    if (std::find(candidates.begin(), it, *it) != it) continue;  // tried already
    if (auto body = table.get(*it)) {
      AssetResponse response;
      response.content_type = content_type_for(*it, *body);
      response.body = std::move(*body);
      return response;
    }
  }
  // Only a table without "/index.html" gets here.
  static constexpr std::string_view kNotFound = "Not Found";
  AssetResponse response;
  response.status = 404;
  response.content_type = "text/plain";
  response.body.assign(kNotFound.begin(), kNotFound.end());
  return response;
}

}  // namespace config
