// Reading a text argument, and sending the reply that carries its result or
// its error, on arbitrary calls. The input is a flags byte, the command name
// up to a line feed, the key up to a line feed, and the arguments: JSON text,
// or raw bytes when the flags' bit 1 is set (bit 0 asks for an owned text).
// The command name is any bytes, as a page may send any name.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/command.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string cmd(take_line(rest));
  const std::string key(take_line(rest));

  shell::Payload payload;
  if (flags & 2) {
    payload = shell::Bytes(rest.begin(), rest.end());
  } else {
    auto parsed = shell::Json::parse(rest, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return 0;
    payload = std::move(parsed);
  }

  std::string sent;
  bool sent_ok = false;
  shell::CommandRequest request{
      .cmd = cmd,
      .payload = std::move(payload),
      .responder = shell::CommandResponder(
          [&](shell::CommandReply reply) {
            sent = reply.json;
            sent_ok = reply.ok;
          })};
  const auto kind = (flags & 1) ? shell::StringArg::Owned : shell::StringArg::Borrowed;
  const auto value = shell::read_string_arg(request, key, kind);

  // The reader's own verdict, worked out here from the payload.
  const auto* json = std::get_if<shell::Json>(&request.payload);
  const bool has_text = !key.empty() && json && json->is_object() && json->contains(key) && (*json)[key].is_string();
  if (value.has_value() != has_text) fail("wrong verdict for key", key);
  if (value && *value != (*json)[key].get<std::string>()) fail("wrong text for key", key);
  if (!value && !value.error().starts_with("invalid args `" + key + "` for command `" + cmd + "`: "))
    fail("error without its head", value.error());

  // The reply reaches the page as JSON text that reads back as one string.
  const bool first = request.responder.respond(value ? shell::CommandReply::success(*value)
                                                     : shell::CommandReply::failure(value.error()));
  if (!first || request.responder.respond(shell::CommandReply::success(nullptr))) fail("replied twice", cmd);
  if (sent_ok != value.has_value()) fail("reply kind", sent);
  const auto back = shell::Json::parse(sent, nullptr, false);
  if (back.is_discarded() || !back.is_string()) fail("reply is not one JSON string", sent);
  return 0;
}
