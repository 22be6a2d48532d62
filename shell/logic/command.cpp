#include "shell/command.h"

#include <mutex>

#include "shell/logic/args.h"

namespace shell {

namespace {

// A text that is not valid UTF-8 (a file name, say) must not make the reply
// throw: its bad bytes become U+FFFD, so every call still gets its answer.
std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

CommandReply CommandReply::success(const Json& value) { return {true, to_json_text(value)}; }

CommandReply CommandReply::failure(std::string_view text) { return {false, to_json_text(Json(std::string(text)))}; }

struct CommandResponder::Slot {
  std::mutex mutex;
  ReplyFn reply;
};

CommandResponder::CommandResponder(ReplyFn reply) : slot_(std::make_shared<Slot>()) {
  slot_->reply = std::move(reply);
}

bool CommandResponder::respond(CommandReply reply) const {
  ReplyFn fn;
  {
    std::lock_guard lock(slot_->mutex);
    fn = std::move(slot_->reply);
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


std::expected<std::string, std::string> read_string_arg(const CommandRequest& request,
                                                         std::string_view key, StringArg kind) {
  return Args(request.cmd, request.payload, Wording::Typed).string(key, kind);
}

}  // namespace shell
