// The host's own share of one page call: reading the core script's message,
// the key and command check against the program's capability set, dispatch to
// the command and its reply, as the bridge does it for a `greet` call
// (the web view's transport left out; the whole-program benchmark measures
// that).

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "config/capability/capability_set.h"
#include "host/dispatch.h"
#include "shell/logic/bridge_router.h"

namespace {

const std::string kKey(64, 'a');

shell::BridgeRouter program_router() {
  static const config::CapabilitySet set = config::build_capability_set();
  shell::AccessCheck check = [](const std::string& cmd, const std::string& window, const std::string& webview,
                                const config::Origin& origin) {
    return config::check_acl(set, cmd, window, webview, origin);
  };
  return shell::BridgeRouter(kKey, std::move(check), [](std::string_view) { return nullptr; },
                             host::dispatch_command);
}

void route(benchmark::State& state, const std::string& message) {
  const shell::BridgeRouter router = program_router();
  const shell::Caller caller{nullptr, nullptr, "tessarine://localhost/index.html", "main", "main"};
  std::string answer;
  for (auto _ : state) {
    router.route(message, caller, [&answer](shell::CommandReply reply) { answer = std::move(reply.json); });
    benchmark::DoNotOptimize(answer);
  }
}

void BM_RouteGreet(benchmark::State& state) {
  route(state, R"({"key":")" + kKey + R"(","cmd":"greet","payload":{"name":"bench"}})");
}

void BM_RouteRefused(benchmark::State& state) {
  route(state, R"({"key":")" + kKey + R"(","cmd":"plugin:fs|write_file","payload":{}})");
}

BENCHMARK(BM_RouteGreet);
BENCHMARK(BM_RouteRefused);

}  // namespace

BENCHMARK_MAIN();
