// The cost of the capability check on every page call, and of building the
// manifests and the compiled set at start-up.

#include <string>

#include <benchmark/benchmark.h>

#include "config/capability/capability_set.h"
#include "config/capability/compiled_set.h"
#include "config/capability/grant.h"
#include "config/settings/context.h"

namespace {

// Built once and shared by every check benchmark, so construction stays out of their timings.
const config::CapabilitySet& program_set() {
  static const config::CapabilitySet set = config::build_capability_set();
  return set;
}

// Every call uses the "main" window and webview and a default-constructed Origin, so only the key
// changes between cases.
void check(benchmark::State& state, const std::string& key) {
  const config::CapabilitySet& set = program_set();
  const config::Origin local;
  for (auto _ : state) benchmark::DoNotOptimize(config::check_acl(set, key, "main", "main", local));
}

void BM_CheckAllowedKey(benchmark::State& state) { check(state, "plugin:dialog|message"); }
void BM_CheckRefusedKey(benchmark::State& state) { check(state, "plugin:fs|write_file"); }
void BM_CheckLongGarbageKey(benchmark::State& state) {
  // Two 64 KiB components give a key of about 128 KiB, which shows how the check's cost grows with
  // the length of an unknown key.
  check(state, "plugin:" + std::string(64 * 1024, 'x') + "|" + std::string(64 * 1024, 'y'));
}

// Calls resolve_access on the set directly, without going through check_acl.
void BM_ResolveAccessAllowedKey(benchmark::State& state) {
  const config::Origin local;
  for (auto _ : state)
    benchmark::DoNotOptimize(program_set().resolve_access("plugin:dialog|message", "main", "main", local));
}

// Rebuilt on every pass, so the result is the full start-up cost.
void BM_BuildManifests(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(config::build_permission_manifests());
}

void BM_BuildCapabilitySet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(config::build_capability_set());
}

void BM_ResolveProgramGrant(benchmark::State& state) {
  // The manifests and the grant are prepared outside the loop, so only resolve_grant is timed.
  const config::ManifestMap manifests = config::build_permission_manifests();
  const config::CapabilityGrant grant = config::compiled::program_grant();
  for (auto _ : state) benchmark::DoNotOptimize(config::resolve_grant(manifests, grant));
}

// The whole start-up record, of which the capability set is the largest part.
void BM_BuildApplicationContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(config::build_application_context());
}

BENCHMARK(BM_CheckAllowedKey);
BENCHMARK(BM_CheckRefusedKey);
BENCHMARK(BM_CheckLongGarbageKey);
BENCHMARK(BM_ResolveAccessAllowedKey);
// The build benchmarks report in microseconds, because each one does far more work than a single
// check.
BENCHMARK(BM_BuildManifests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildCapabilitySet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveProgramGrant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildApplicationContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
