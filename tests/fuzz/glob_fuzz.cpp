// Glob patterns against the C library's fnmatch(pattern, text, 0), whose
// rules they follow on ASCII text. The input is the pattern, a NUL byte and
// the text; without a NUL the input is matched against itself.

#include <fnmatch.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/capability/glob.h"

namespace {

bool is_ascii_without_nul(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0 || u >= 0x80) return false;
  }
  return true;
}

[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view text) {
  std::fprintf(stderr, "%s\n  pattern: \"%.*s\"\n  text:    \"%.*s\"\n", what, static_cast<int>(pattern.size()),
               pattern.data(), static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view pattern = input.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? input : input.substr(nul + 1);

  // Any text made literal by escaping each byte matches itself and nothing
  // longer: this holds for multi-byte and broken UTF-8 as well.
  std::string escaped;
  for (char c : text) {
    escaped += '\\';
    escaped += c;
  }
  const auto literal = config::GlobPattern::compile(escaped);
  if (!literal) fail("an escaped text does not compile", escaped, text);
  if (!literal->matches(text)) fail("an escaped text does not match itself", escaped, text);
  if (literal->matches(std::string(text) + "x")) fail("an escaped text matches a longer one", escaped, text);

  const auto glob = config::GlobPattern::compile(pattern);
  if (!glob) {
    if (!glob.error().starts_with("invalid glob pattern \"")) fail("unexpected error text", pattern, glob.error());
    return 0;
  }
  const bool ours = glob->matches(text);
  if (is_ascii_without_nul(pattern) && is_ascii_without_nul(text)) {
    const std::string p(pattern), t(text);
    const bool theirs = fnmatch(p.c_str(), t.c_str(), 0) == 0;
    if (ours != theirs) fail(ours ? "matches where fnmatch does not" : "fnmatch matches where we do not", pattern, text);
  }
  return 0;
}
