/*
 * Computes SipHash-1-3 with a 128-bit result over a byte span. State holds the four 64-bit lanes;
 * compress mixes one message word with a single round, and finish runs three rounds and folds the
 * lanes into one word. siphash13_128 feeds the whole 8-byte words, then one last word built from
 * the tail bytes and the length, and then calls finish twice with different lane tweaks to produce
 * h1 and then h2.
 */
#include "config/assets/siphash.h"

#include <bit>
#include <cstring>

namespace config {

namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }

  std::uint64_t finish() {
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  // Swapping on big-endian hosts makes the same bytes give the same word everywhere, so layouts
  // built on one machine probe correctly on another.
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// The last 0 to 7 bytes of the message, little-endian.
std::uint64_t load_tail(const std::uint8_t* p, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee,
          k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};

  // For a 13-byte message, whole is 8: one full word, then a tail of 5 bytes.
  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(message.data() + i));
  // The last word carries the remaining bytes and the message length's low byte.
  const std::uint64_t last =
      load_tail(message.data() + whole, message.size() - whole) | (std::uint64_t{message.size()} << 56);
  s.compress(last);

  Hash128 out;
  s.v2 ^= 0xee;
  out.h1 = s.finish();
  // The second finish continues from the lanes the first left behind, so h2 depends on this exact
  // order of steps.
  s.v1 ^= 0xdd;
  out.h2 = s.finish();
  return out;
}

}  // namespace config
