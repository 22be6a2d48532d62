#include "config/common/os_error.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace config {

namespace {

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The message comes in the locale's character set, and replies to the page
// must be UTF-8; kept as it is when it cannot be converted.
std::string to_utf8(std::string text) {
  const char* codeset = nl_langinfo(CODESET);
  if (is_ascii(text) || std::strcmp(codeset, "UTF-8") == 0) return text;
  iconv_t converter = iconv_open("UTF-8", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4, '\0');
  char* in_ptr = text.data();
  std::size_t in_left = text.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const bool converted = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!converted) return text;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: the message, in the buffer or a static one.
  std::string text = to_utf8(strerror_r(code, buffer, sizeof buffer));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace config
