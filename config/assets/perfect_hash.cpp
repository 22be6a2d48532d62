#include "config/assets/perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "config/assets/siphash.h"

namespace config {

namespace {

// The wrap-around arithmetic of the lookup: products and sums are taken
// modulo 2^32 before the reduction to the table size.
// Tries to place every key under one hash key; absent if some bucket finds no
// displacement pair that puts all its keys on free slots.
std::optional<PerfectHashLayout> try_hash_key(std::span<const std::string_view> keys,
                                              std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  const std::size_t m = displacement_count(n);

  const auto n32 = static_cast<std::uint32_t>(n);
  std::vector<KeyHash> hashes(n);
  std::vector<std::vector<std::size_t>> buckets(m);
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = hash_key_parts(keys[i], hash_key);
    buckets[hashes[i].g % static_cast<std::uint32_t>(m)].push_back(i);
  }
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout layout;
  layout.hash_key = hash_key;
  layout.displacements.assign(m, {});
  layout.slots.assign(n, 0);
  std::vector<bool> taken(n, false);
  // Slots claimed by the pair under trial carry that trial's number, so a
  // failed trial needs no clearing.
  std::vector<std::uint64_t> trial_of_slot(n, 0);
  std::uint64_t trial = 0;

  for (const std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) break;  // the rest are empty as well
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++trial;
        bool fits = true;
        for (const std::size_t key : members) {
          const std::size_t slot = displaced_slot(hashes[key], {d1, d2}, n32);
          if (taken[slot] || trial_of_slot[slot] == trial) {
            fits = false;
            break;
          }
          trial_of_slot[slot] = trial;
        }
        if (!fits) continue;
        layout.displacements[bucket] = {d1, d2};
        for (const std::size_t key : members) {
          const std::size_t slot = displaced_slot(hashes[key], {d1, d2}, n32);
          taken[slot] = true;
          layout.slots[key] = slot;
        }
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

KeyHash hash_key_parts(std::string_view key, std::uint64_t hash_key) {
  const Hash128 h = siphash13_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

std::optional<std::size_t> perfect_hash_slot(std::string_view key, std::uint64_t hash_key,
                                             std::span<const Displacement> displacements,
                                             std::size_t entry_count) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const KeyHash h = hash_key_parts(key, hash_key);
  return displaced_slot(h, displacements[h.g % static_cast<std::uint32_t>(displacements.size())],
                        static_cast<std::uint32_t>(entry_count));
}

std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string_view> keys,
                                                                 std::uint64_t first_hash_key) {
  std::unordered_set<std::string_view> seen;
  for (const std::string_view key : keys) {
    if (!seen.insert(key).second) return std::unexpected("the key \"" + std::string(key) + "\" occurs twice");
  }
  if (keys.empty()) return PerfectHashLayout{first_hash_key, {}, {}};
  if (keys.size() > 0xffffffffu) return std::unexpected("too many keys for 32-bit slots");

  // Each hash key almost always succeeds; a fixed odd step keeps the sequence
  // the same from run to run.
  constexpr int kHashKeyAttempts = 1000;
  std::uint64_t hash_key = first_hash_key;
  for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
    if (auto layout = try_hash_key(keys, hash_key)) return std::move(*layout);
    hash_key += 0x9e3779b97f4a7c15ULL;
  }
  return std::unexpected("no perfect hash found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace config
