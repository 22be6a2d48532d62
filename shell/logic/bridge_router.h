#pragma once
// The page-call handler of the bridge, without the web view around it: it
// reads one message of the core page script, checks the run's key, finds the
// caller's origin, applies the command check and hands the call to a
// facility, a module of the core or the program's command handler. Every call
// that carries the run's key is answered exactly once. Plain C++: the web
// view glue (shell/bridge.cpp) feeds it and delivers its replies.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability/capability_set.h"
#include "shell/app.h"
#include "shell/command.h"

namespace shell {

// Local when the page's URI is on the application's own origin, else Remote
// with that URI.
config::Origin origin_of(std::string_view uri);

// One call as the core page script sends it: a JSON object with the run's
// key, the command and either `payload` (any JSON value) or `bytes` (the
// page's byte buffer in base64). The call needs no id of its own: each
// message gets its own reply, which settles the page's promise for it.
struct BridgeMessage {
  std::string key;
  std::string cmd;
  Payload payload;
  // Nested deeper than MAX_MESSAGE_DEPTH: then only the key and the command
  // are read, and the payload stays null.
  bool too_deep = false;
};
// An error for anything that is not such an object.
std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// How many levels of arrays and objects a message may nest, its own object
// included. The page's calls stay far below it. The commands copy and write
// their values recursively, and the web process, which is another process,
// could send a value deep enough to overflow the stack there.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 1000;
// The answer to a call with the run's key that nests deeper, whatever its
// command.
std::string too_deep_text();

// Who made the call.
struct Caller {
  App* app = nullptr;
  Webview* webview = nullptr;
  std::string uri;  // the calling web view's current URI
  std::string window_label;
  std::string webview_label;
};

// The command check (run under the capability set's lock by the
// implementation that the shell passes in): the refusal text, or admission
// with the admitting entries and the command's parts.
using AccessCheck = std::function<config::AclDecision(const std::string& cmd, const std::string& window,
                                                      const std::string& webview, const config::Origin& origin)>;
// The facility or core module registered under an identifier, or null.
using FacilityLookup = std::function<Facility*(std::string_view id)>;

class BridgeRouter {
 public:
  BridgeRouter(std::string key, AccessCheck check, FacilityLookup lookup, CommandHandler handler);

  // The answer to one call.
  using Reply = std::function<void(CommandReply reply)>;

  // Handles one message. Returns false when it was ignored (not a message of
  // the core script, or a wrong key): then nothing ran and reply was dropped
  // unused. Otherwise reply is called exactly once, now or later, from
  // whichever thread the command answers on.
  bool route(std::string_view message_text, const Caller& caller, Reply reply) const;

 private:
  std::string key_;
  AccessCheck check_;
  FacilityLookup lookup_;
  CommandHandler handler_;
};

}  // namespace shell
