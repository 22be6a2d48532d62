#pragma once
// One page call of a command, its one-shot reply path and the reply.
// Plain C++: no GTK types.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/capability/capability_set.h"

namespace shell {

class App;
class Webview;  // owned by the shell for the life of the process

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
// A JSON value (normally an object), or raw bytes when the page passed a
// byte buffer.
using Payload = std::variant<Json, Bytes>;

// What travels back: success carries the JSON text of the result, failure one
// JSON value (a string for every failure the shell or the program raises).
struct CommandReply {
  bool ok = true;
  std::string json;
  static CommandReply success(const Json& value);
  static CommandReply failure(std::string_view text);
};

// The one-shot reply path of one call. Copies share one reply slot: the first
// reply takes the reply function out, later ones do nothing.
class CommandResponder {
 public:
  using ReplyFn = std::function<void(CommandReply)>;
  explicit CommandResponder(ReplyFn reply);
  // Sends the reply unless one was sent already. Returns whether this call sent it.
  bool respond(CommandReply reply) const;
  bool replied() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

struct CommandRequest {
  Webview* webview = nullptr;
  App* app = nullptr;
  std::string cmd;
  Payload payload;
  CommandResponder responder;
  std::optional<std::vector<config::AllowedCommandEntry>> permission_entries;
};

// Reading a text argument by key, with the shell's argument error.
enum class StringArg { Borrowed, Owned };
std::expected<std::string, std::string> read_string_arg(const CommandRequest& request,
                                                         std::string_view key, StringArg kind);

// The program's command handler: true when it took the call (and replied or
// will reply), false when the name is not its own.
using CommandHandler = std::function<bool(CommandRequest)>;

}  // namespace shell
