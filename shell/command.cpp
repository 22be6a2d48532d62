/*
 * Builds the JSON replies that go back to the page, keeps the one-shot reply slot that copies of a
 * responder share, and reads one text argument from a call's payload. Every copy of a
 * CommandResponder points at the same mutex-guarded Slot, so whichever copy responds first sends
 * the reply and every later respond returns false.
 */
#include "shell/command.h"

#include <mutex>

namespace shell {

namespace {

// A text that is not valid UTF-8 (a file name, say) must not make the reply
// throw: its bad bytes become U+FFFD, so every call still gets its answer.
std::string to_json_text(const Json& value) {
  // Indent -1 gives compact text, and ensure_ascii false leaves non-ASCII characters as they are
  // instead of escaping them.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

CommandReply CommandReply::success(const Json& value) { return {true, to_json_text(value)}; }

// The failure text is sent as a JSON string, so quotes and line feeds in it are escaped.
CommandReply CommandReply::failure(std::string_view text) { return {false, to_json_text(Json(std::string(text)))}; }

struct CommandResponder::Slot {
  std::mutex mutex;
  ReplyFn reply;
};

CommandResponder::CommandResponder(ReplyFn reply, std::string cmd, std::uint32_t callback,
                                   std::uint32_t error)
    : slot_(std::make_shared<Slot>()), cmd_(std::move(cmd)), callback_(callback), error_(error) {
  slot_->reply = std::move(reply);
}

// The function is called after the lock is released, so a reply function that asks replied() on
// this slot does not block on the mutex it would still hold.
bool CommandResponder::respond(CommandReply reply) const {
  ReplyFn fn;
  {
    std::lock_guard lock(slot_->mutex);
    fn = std::move(slot_->reply);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly;
    // replied() depends on that.
    slot_->reply = nullptr;
  }
  if (!fn) return false;
  fn(std::move(reply));
  return true;
}

bool CommandResponder::replied() const {
  std::lock_guard lock(slot_->mutex);
  return !slot_->reply;
}

const std::string& CommandResponder::cmd() const { return cmd_; }
std::uint32_t CommandResponder::callback() const { return callback_; }
std::uint32_t CommandResponder::error() const { return error_; }

namespace {

// The JSON reader's description of a value that is not a string.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

}  // namespace

std::expected<std::string, std::string> read_string_arg(const CommandRequest& request,
                                                         std::string_view key, StringArg kind) {
  const std::string& cmd = request.cmd;
  std::string head = "invalid args `" + std::string(key) + "` for command `" + cmd + "`: ";
  if (key.empty())
    return std::unexpected(head + "command " + cmd + " has an argument with no name with a non-optional value");
  if (std::holds_alternative<Bytes>(request.payload))
    return std::unexpected(head + "command " + cmd + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  const Json& payload = std::get<Json>(request.payload);
  auto it = payload.is_object() ? payload.find(key) : payload.end();
  if (!payload.is_object() || it == payload.end())
    return std::unexpected(head + "command " + cmd + " missing required key " + std::string(key));
  // For example, a value of 5 under "path" gives "invalid type: integer `5`, expected a string".
  if (!it->is_string())
    return std::unexpected(head + "invalid type: " + describe(*it) + ", expected " +
                           (kind == StringArg::Borrowed ? "a borrowed string" : "a string"));
  return it->get<std::string>();
}

}  // namespace shell
