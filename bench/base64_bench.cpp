// Decoding throughput of the strict Base64 decoder (the save command's and the
// bridge's), side by side with GLib's g_base64_decode on the same text (4 KB,
// 400 KB and 40 MB of Base64).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/common/base64.h"

namespace {

// Random bytes encoded with GLib, cut so that the text is exactly `size`
// characters of valid padded Base64.
const std::string& payload(std::size_t size) {
  static std::vector<std::pair<std::size_t, std::string>> cache;
  for (auto& [n, text] : cache)
    if (n == size) return text;
  std::mt19937 rng(42);
  std::vector<guchar> data(size / 4 * 3);
  for (auto& b : data) b = static_cast<guchar>(rng());
  gchar* encoded = g_base64_encode(data.data(), data.size());
  cache.emplace_back(size, encoded);
  g_free(encoded);
  return cache.back().second;
}

void set_counters(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The console report, followed by a table of MB/s (10^6 bytes of Base64 text
// a second) for both decoders and their ratio at each size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const auto slash = name.find('/');
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const long size = std::stol(name.substr(slash + 1));
      mb_per_s_[size][name.substr(0, slash)] = static_cast<double>(size) / seconds / 1e6;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%12s %14s %14s %7s\n", "text bytes", "ours MB/s", "GLib MB/s", "ratio");
    for (auto& [size, by_name] : mb_per_s_) {
      const double ours = by_name["BM_decode_base64"];
      const double glib = by_name["BM_g_base64_decode"];
      std::printf("%12ld %14.0f %14.0f %7.2f\n", size, ours, glib, glib > 0 ? ours / glib : 0.0);
    }
  }

 private:
  std::map<long, std::map<std::string, double>> mb_per_s_;
};

void BM_decode_base64(benchmark::State& state) {
  const std::string& text = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto decoded = config::decode_base64(text);
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  set_counters(state, text.size());
}

void BM_g_base64_decode(benchmark::State& state) {
  const std::string& text = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    benchmark::DoNotOptimize(decoded);
    g_free(decoded);
  }
  set_counters(state, text.size());
}

constexpr std::int64_t kSizes[] = {4'000, 400'000, 40'000'000};

}  // namespace

BENCHMARK(BM_decode_base64)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);
BENCHMARK(BM_g_base64_decode)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2]);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
