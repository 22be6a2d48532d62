// The strict Base64 decoder against a plain reference decoder of the same
// rules, written here from them: for every text both give the same bytes or
// the same error text. Any byte other than "=" after padding is reported as
// the group's first "="; any other byte that is no symbol is reported as
// itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/common/base64.h"

namespace {

using Decoded = std::expected<std::vector<std::uint8_t>, std::string>;

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::unexpected<std::string> invalid_symbol(unsigned char byte, std::size_t offset) {
  return std::unexpected("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

// The rules in the order they are checked: invalid bytes (scanning from the
// start, "=" allowed only in the third or fourth place of the last group), a
// lone symbol in the last group, missing padding, then the unused bits of the
// last symbol.
Decoded reference_decode(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return std::vector<std::uint8_t>{};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t last_group = n % 4 == 0 ? n - 4 : n - n % 4;

  if (n % 4 == 1 && symbol_value(byte(n - 1)) < 0 && byte(n - 1) != '=') return invalid_symbol(byte(n - 1), n - 1);

  std::size_t first_pad = 0;
  bool padded = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = byte(i);
    const bool in_last = i >= last_group;
    if (padded) {
      if (c != '=') return invalid_symbol('=', first_pad);
      continue;
    }
    if (c == '=') {
      if (!in_last || (i - last_group) < 2) return invalid_symbol(c, i);
      padded = true;
      first_pad = i;
      continue;
    }
    if (symbol_value(c) < 0) return invalid_symbol(c, i);
  }

  if (n % 4 == 1) return std::unexpected("Invalid input length: " + std::to_string(n));
  if (n % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  const std::size_t pads = padded ? n - first_pad : 0;
  if (pads == 2 && (symbol_value(byte(n - 3)) & 0x0F) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(byte(n - 3)) + ", offset " +
                           std::to_string(n - 3) + ".");
  if (pads == 1 && (symbol_value(byte(n - 2)) & 0x03) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(byte(n - 2)) + ", offset " +
                           std::to_string(n - 2) + ".");

  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < n - pads; ++i) {
    bits = (bits << 6) | static_cast<std::uint32_t>(symbol_value(byte(i)));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

std::string describe(const Decoded& d) {
  if (!d) return "error \"" + d.error() + "\"";
  return std::to_string(d->size()) + " bytes";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Decoded ours = config::decode_base64(text);
  const Decoded reference = reference_decode(text);
  if (ours != reference) {
    std::fprintf(stderr, "decoder and reference differ on \"%.*s\":\n  decoder:   %s\n  reference: %s\n",
                 static_cast<int>(size > 200 ? 200 : size), text.data(), describe(ours).c_str(),
                 describe(reference).c_str());
    std::abort();
  }
  return 0;
}
