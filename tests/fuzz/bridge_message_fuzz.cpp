// The bridge's page-call handler on arbitrary message texts, with the
// program's capability set and command check: a message without the run's
// key is ignored, and every other one is answered exactly once with a reply
// that reads back as JSON, one nested too deep with the one refusal. No facility is registered here, and the program's
// handler serves "greet" alone.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/capability/capability_set.h"
#include "shell/logic/bridge_router.h"

namespace {

constexpr std::string_view kKey = "k3y";

[[noreturn]] void fail(const char* what, std::string_view message) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(message.size() > 300 ? 300 : message.size()),
               message.data());
  std::abort();
}

const shell::BridgeRouter& router() {
  static const config::CapabilitySet set = config::build_capability_set();
  static const shell::BridgeRouter r(
      std::string(kKey),
      [](const std::string& cmd, const std::string& window, const std::string& webview, const config::Origin& origin) {
        return config::check_acl(set, cmd, window, webview, origin);
      },
      [](std::string_view) -> shell::Facility* { return nullptr; },
      [](shell::CommandRequest request) {
        if (request.cmd != "greet") return false;
        auto name = shell::read_string_arg(request, "name", shell::StringArg::Borrowed);
        request.responder.respond(name ? shell::CommandReply::success("Hello, " + *name)
                                       : shell::CommandReply::failure(name.error()));
        return true;
      });
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every other byte of the input picks the caller: the application's page
  // or another one, in window "main" or not.
  const bool local = size % 2 == 0;
  const shell::Caller caller{nullptr, nullptr, local ? "tessarine://localhost/index.html" : "https://example.org/",
                             size % 3 ? "main" : "other", size % 3 ? "main" : "other"};
  int replies = 0;
  std::string answer;
  const bool routed = router().route(text, caller, [&](shell::CommandReply reply) {
    ++replies;
    answer = reply.json;
  });

  const auto message = shell::parse_bridge_message(text);
  const bool has_key = message && message->key == kKey;
  if (routed != has_key) fail(routed ? "routed a message without the key" : "ignored a message with the key", text);
  if (replies != (routed ? 1 : 0)) fail("not answered exactly once", text);
  if (routed && shell::Json::parse(answer, nullptr, false).is_discarded()) fail("a reply that is no JSON", answer);
  if (routed && message->too_deep && answer != shell::CommandReply::failure(shell::too_deep_text()).json)
    fail("a deep message answered otherwise", answer);
  return 0;
}
