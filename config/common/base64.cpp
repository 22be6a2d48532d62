#include "config/common/base64.h"

#include <array>
#include <cstddef>

namespace config {

namespace {

constexpr std::uint8_t kNotSymbol = 0xFF;
constexpr char kPad = '=';
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotSymbol);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}

constexpr auto kSymbolValue = make_symbol_values();

// A symbol's six bits already shifted to their place in a group's 24 bits, so
// that a group is four look-ups OR-ed together. A byte that is not a symbol
// sets the top bit, which survives the OR and flags the whole group.
constexpr std::uint32_t kGroupInvalid = 0x8000'0000u;

constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t b = 0; b < 256; ++b)
    table[b] = kSymbolValue[b] == kNotSymbol ? kGroupInvalid : std::uint32_t{kSymbolValue[b]} << shift;
  return table;
}

constexpr auto kShift18 = make_shifted(18);
constexpr auto kShift12 = make_shifted(12);
constexpr auto kShift6 = make_shifted(6);
constexpr auto kShift0 = make_shifted(0);

bool is_symbol(unsigned char b) { return kSymbolValue[b] != kNotSymbol; }

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

std::string invalid_last_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

std::uint32_t group_bits(const unsigned char* p) {
  return kShift18[p[0]] | kShift12[p[1]] | kShift6[p[2]] | kShift0[p[3]];
}

void put_group(std::uint8_t* out, std::uint32_t bits) {
  out[0] = static_cast<std::uint8_t>(bits >> 16);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits);
}

// The first byte of a flagged group that is not a symbol. Padding is not
// allowed before the last group, so "=" counts as one here.
std::string invalid_in_group(const unsigned char* in, std::size_t group_start) {
  for (std::size_t i = group_start;; ++i)
    if (!is_symbol(in[i])) return invalid_symbol(in[i], i);
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : kPad;
    out += kPad;
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return std::vector<std::uint8_t>{};

  // A stray byte after the last full group (a trailing line feed, typically)
  // is reported for itself, ahead of anything earlier.
  if (n % 4 == 1 && !is_symbol(in[n - 1]) && in[n - 1] != kPad) return std::unexpected(invalid_symbol(in[n - 1], n - 1));

  // The last group is the final one to four characters; every group before
  // it is four symbols.
  const std::size_t last_start = (n - 1) / 4 * 4;
  std::vector<std::uint8_t> out(last_start / 4 * 3 + 3);
  std::uint8_t* dst = out.data();

  std::size_t i = 0;
  for (; i + 8 <= last_start; i += 8, dst += 6) {
    const std::uint32_t a = group_bits(in + i);
    const std::uint32_t b = group_bits(in + i + 4);
    if ((a | b) & kGroupInvalid) return std::unexpected(invalid_in_group(in, i));
    put_group(dst, a);
    put_group(dst + 3, b);
  }
  for (; i < last_start; i += 4, dst += 3) {
    const std::uint32_t a = group_bits(in + i);
    if (a & kGroupInvalid) return std::unexpected(invalid_in_group(in, i));
    put_group(dst, a);
  }

  std::uint8_t values[4] = {};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  for (std::size_t k = 0; last_start + k < n; ++k) {
    const unsigned char b = in[last_start + k];
    if (b == kPad) {
      // Padding may only fill the third and fourth places.
      if (k < 2) return std::unexpected(invalid_symbol(b, last_start + k));
      if (pads++ == 0) first_pad = k;
      continue;
    }
    // Once padding has begun only more padding may follow; whatever else
    // comes, symbol or not, the padding is what is out of place.
    if (pads > 0) return std::unexpected(invalid_symbol(kPad, last_start + first_pad));
    if (!is_symbol(b)) return std::unexpected(invalid_symbol(b, last_start + k));
    values[symbols++] = kSymbolValue[b];
  }

  if (symbols == 1) return std::unexpected("Invalid input length: " + std::to_string(n));
  if (symbols + pads != 4) return std::unexpected(std::string("Invalid padding"));

  // Two symbols carry one byte and three carry two; the bits of the last
  // symbol beyond those bytes must be zero for the text to be canonical.
  const std::uint8_t unused_mask = symbols == 2 ? 0x0F : symbols == 3 ? 0x03 : 0x00;
  if (values[symbols - 1] & unused_mask)
    return std::unexpected(invalid_last_symbol(in[last_start + symbols - 1], last_start + symbols - 1));

  const std::uint32_t bits = std::uint32_t{values[0]} << 18 | std::uint32_t{values[1]} << 12 |
                             std::uint32_t{values[2]} << 6 | std::uint32_t{values[3]};
  put_group(dst, bits);
  out.resize(out.size() - (4 - symbols));
  return out;
}

}  // namespace config
