#pragma once
// SipHash-1-3 with 128-bit output: one compression round per 8-byte word and
// three finalization rounds. The asset table hashes its paths with it, both
// when the generator lays the table out and when a lookup probes it, so the two
// sides must agree bit for bit.

#include <cstdint>
#include <span>
#include <string_view>

namespace config {

struct Hash128 {
  std::uint64_t h1 = 0;  // the first 8 output bytes, read little-endian
  std::uint64_t h2 = 0;  // the last 8 output bytes, read little-endian
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> message);

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
  return siphash13_128(
      k0, k1, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace config
