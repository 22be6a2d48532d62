#pragma once
// The perfect hash that places every stored path of the asset table at an
// entry of its own. A key is hashed once with SipHash-1-3-128 under
// (0, hash_key); the upper half of h1 picks a displacement pair, which moves
// the key's two other 32-bit hash parts to its slot. The layout is searched at
// build time and only read at run time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
  friend bool operator==(const Displacement&, const Displacement&) = default;
};

// Where the search for a layout starts; the same keys always give the same
// layout.
inline constexpr std::uint64_t kFirstHashKey = 0xb33780d1db3dcb27;

// The three 32-bit parts of a key's hash.
struct KeyHash {
  std::uint32_t g = 0;   // upper half of h1: picks the displacement pair
  std::uint32_t f1 = 0;  // lower half of h1
  std::uint32_t f2 = 0;  // lower half of h2
};

KeyHash hash_key_parts(std::string_view key, std::uint64_t hash_key);

// The slot of a hashed key: d1 * f1 + d2 + f2, wrapping at 32 bits, reduced
// by the table size. Tables stay far below 2^32 entries, so the reduction is
// a 32-bit division, much cheaper than a 64-bit one.
constexpr std::size_t displaced_slot(const KeyHash& h, Displacement d, std::uint32_t entry_count) {
  return (d.d1 * h.f1 + d.d2 + h.f2) % entry_count;
}

// The slot that `key` probes in a table of `entry_count` entries, or absent
// when there are no displacement pairs (an empty map).
std::optional<std::size_t> perfect_hash_slot(std::string_view key, std::uint64_t hash_key,
                                             std::span<const Displacement> displacements,
                                             std::size_t entry_count);

// The number of displacement pairs for n keys: ceil(n / 5).
constexpr std::size_t displacement_count(std::size_t key_count) { return (key_count + 4) / 5; }

struct PerfectHashLayout {
  std::uint64_t hash_key = kFirstHashKey;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slots;  // slots[i]: the entry position of keys[i]
};

// Searches hash keys from `first_hash_key` on, in a fixed sequence, and for
// each the displacement pairs, largest bucket first, until every key has a
// slot of its own. Fails for repeated keys.
std::expected<PerfectHashLayout, std::string> build_perfect_hash(
    std::span<const std::string_view> keys, std::uint64_t first_hash_key = kFirstHashKey);

}  // namespace config
