// The asset table's lookups and the serving rule, beside the same lookups
// through a std::unordered_map over the same entries, and decompression
// beside brotli's one-shot decoder.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/assets/asset_table.h"
#include "config/assets/siphash.h"

namespace {

// Built once on the first call, so every benchmark looks up the same table and the table's
// construction never falls inside a timed loop.
const config::AssetTable& table() {
  static const config::AssetTable t = config::embedded_asset_table();
  return t;
}

// Transparent, and paired with std::equal_to<> in Baseline, so map.find takes a string_view
// without building a std::string on each lookup.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// The same map hashing with SipHash-1-3 too, to set the table's layout
// against the map's with the hash function the same.
struct SipHash {
  using is_transparent = void;
  // Takes the h1 half of the 128-bit SipHash-1-3 result as the bucket hash.
  std::size_t operator()(std::string_view s) const { return config::siphash13_128(0, config::kFirstHashKey, s).h1; }
};

template <typename Hash>
using Baseline = std::unordered_map<std::string, config::AssetEntry, Hash, std::equal_to<>>;

template <typename Hash>
const Baseline<Hash>& baseline() {
  // One map per Hash type, filled once from every table entry; each path is copied into an owned
  // std::string key.
  static const Baseline<Hash> map = [] {
    Baseline<Hash> m;
    for (const auto& e : table().iterate()) m.emplace(std::string(e.path), e);
    return m;
  }();
  return map;
}

// The entry with the most bytes once decompressed.
const config::AssetEntry& largest() {
  // Runs once; each get decompresses its entry, so this scan decompresses the whole table before
  // any timing starts.
  static const config::AssetEntry* entry = [] {
    const config::AssetEntry* best = nullptr;
    std::size_t best_size = 0;
    for (const auto& e : table().iterate()) {
      const std::size_t size = table().get(e.path)->size();
      // The strict comparison keeps the first of two entries of equal size.
      if (size > best_size) best = &e, best_size = size;
    }
    return best;
  }();
  return *entry;
}

constexpr std::string_view kShort = "/index.html";
// The benchmark names treat this path as absent from the table.
constexpr std::string_view kMiss = "/assets/img/favicon.ico";

void BM_Find_PerfectHash(benchmark::State& state, std::string_view key) {
  for (auto _ : state) benchmark::DoNotOptimize(table().find(key));
}
template <typename Hash>
void BM_Find_UnorderedMap(benchmark::State& state, std::string_view key) {
  const auto& map = baseline<Hash>();
  for (auto _ : state) {
    auto it = map.find(key);
    // The iterator is turned into a pointer or null, so the comparison with end() is part of the
    // measured work.
    benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
  }
}
void BM_Find_StdHashMap(benchmark::State& state, std::string_view key) {
  BM_Find_UnorderedMap<StringHash>(state, key);
}
void BM_Find_SipHashMap(benchmark::State& state, std::string_view key) {
  BM_Find_UnorderedMap<SipHash>(state, key);
}
// Hashing alone, so the share of a map lookup spent in SipHash can be read off beside the map
// benchmarks.
void BM_SipHash13_128(benchmark::State& state, std::string_view key) {
  for (auto _ : state) benchmark::DoNotOptimize(config::siphash13_128(0, config::kFirstHashKey, key));
}
// Registers all four lookups under the same name suffix, so each key's results line up in the
// report.
#define LOOKUPS(name, key)                         \
  BENCHMARK_CAPTURE(BM_Find_PerfectHash, name, key); \
  BENCHMARK_CAPTURE(BM_Find_StdHashMap, name, key);  \
  BENCHMARK_CAPTURE(BM_Find_SipHashMap, name, key);  \
  BENCHMARK_CAPTURE(BM_SipHash13_128, name, key)
LOOKUPS(short_path, kShort);
// largest().path is evaluated when the benchmark is registered, before main runs, which triggers
// the decompression scan.
LOOKUPS(largest_file, largest().path);
LOOKUPS(miss, kMiss);

void BM_Get(benchmark::State& state, std::string_view key) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = table().get(key);
    // A miss adds nothing, so the miss case reports no throughput.
    bytes += body ? body->size() : 0;
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_Get, short_path, kShort);
// Microseconds, because decompressing the largest file takes far longer than a lookup.
BENCHMARK_CAPTURE(BM_Get, largest_file, largest().path)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Get, miss, kMiss);

// Brotli's own decoder in one call into a buffer of the right size: the
// speed the table's decompression is measured against.
void BM_BrotliOneShot_LargestFile(benchmark::State& state) {
  const auto& entry = largest();
  // Sized to the decompressed length, so the decoder can finish in a single call.
  std::vector<std::uint8_t> out(table().get(entry.path)->size());
  for (auto _ : state) {
    // Reset on every pass, because the decoder overwrites size with the number of bytes it wrote.
    std::size_t size = out.size();
    BrotliDecoderDecompress(entry.data.size(), entry.data.data(), &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Counts decompressed bytes, the same measure BM_Get uses, so the two throughputs compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_BrotliOneShot_LargestFile)->Unit(benchmark::kMicrosecond);

void BM_Serve(benchmark::State& state, std::string_view request) {
  // For the miss request, serve_asset tries every distinct candidate, then answers with
  // "/index.html".
  for (auto _ : state) benchmark::DoNotOptimize(config::serve_asset(table(), request));
}
BENCHMARK_CAPTURE(BM_Serve, index_html, std::string_view("/index.html"));
BENCHMARK_CAPTURE(BM_Serve, miss_falls_back_to_index, kMiss);

}  // namespace

BENCHMARK_MAIN();
