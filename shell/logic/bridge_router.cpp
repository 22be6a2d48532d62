#include "shell/logic/bridge_router.h"

#include <exception>
#include <optional>

#include "config/common/base64.h"
#include "config/common/hex.h"
#include "shell/logic/app_origin.h"

namespace shell {

config::Origin origin_of(std::string_view uri) {
  if (is_app_origin_url(uri)) return {config::Origin::Kind::Local, {}};
  return {config::Origin::Kind::Remote, std::string(uri)};
}

namespace {

// The UTF-16 code unit of the escape "\uXXXX" at text[i], if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = config::hex_digit_value(text[k]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(d);
  }
  return unit;
}

// JSON.stringify writes a string holding a lone UTF-16 surrogate (which
// JavaScript allows) as an escape of that surrogate, and no UTF-8 JSON reader
// takes it. Each such escape becomes the replacement character U+FFFD, as
// WebKit itself does when it turns such a string into UTF-8; pairs stay.
// Only backslashes inside strings can occur in JSON, so the escapes are found
// without following the strings.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const auto unit = escaped_unit(text, i);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      out.append(text.substr(i, 2));  // any other escape, kept whole
      i += 2;
      continue;
    }
    const auto next = escaped_unit(text, i + 6);
    if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 12;
      continue;
    }
    out += "\\ufffd";
    i += 6;
  }
  return out;
}

// Whether the text nests arrays and objects deeper than `limit`. For JSON
// this is exact, since its brackets outside strings are its structure; for
// other text the answer does not matter, as no reader takes it.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Reads the members `key` and `cmd` of a message's object as the parse into
// a value would (the last of a name counts), keeping nothing of the rest, so
// that a message too deep to be taken is never built.
class OuterMembers {
 public:
  bool is_object = false;
  std::optional<std::string> key_text, cmd_text;

  bool null() { return value(nullptr); }
  bool boolean(bool) { return value(nullptr); }
  bool number_integer(Json::number_integer_t) { return value(nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return value(nullptr); }
  bool number_float(Json::number_float_t, const std::string&) { return value(nullptr); }
  bool string(std::string& text) { return value(&text); }
  bool binary(Json::binary_t&) { return value(nullptr); }
  bool start_object(std::size_t) {
    if (depth_ == 0) is_object = true;
    return open();
  }
  bool key(std::string& name) {
    if (depth_ == 1) member_ = name;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  bool value(const std::string* text) {
    if (depth_ != 1) return true;
    std::optional<std::string> read = text ? std::optional<std::string>(*text) : std::nullopt;
    if (member_ == "key")
      key_text = std::move(read);
    else if (member_ == "cmd")
      cmd_text = std::move(read);
    return true;
  }
  bool open() {
    value(nullptr);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string member_;
};

std::expected<BridgeMessage, std::string> read_too_deep(std::string_view text) {
  OuterMembers members;
  bool read = Json::sax_parse(text, &members);
  if (!read && text.find("\\u") != std::string_view::npos) {
    members = OuterMembers();
    read = Json::sax_parse(replace_lone_surrogate_escapes(text), &members);
  }
  if (!read || !members.is_object) return std::unexpected("not a JSON object");
  if (!members.key_text) return std::unexpected("no key");
  if (!members.cmd_text) return std::unexpected("no command");
  return BridgeMessage{std::move(*members.key_text), std::move(*members.cmd_text), Json(nullptr), true};
}

// Compares without stopping at the first difference, so that the time a
// wrong key takes tells nothing about the right one.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

}  // namespace

std::string too_deep_text() {
  return "message nested deeper than " + std::to_string(MAX_MESSAGE_DEPTH) + " levels";
}

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  if (nests_deeper_than(text, MAX_MESSAGE_DEPTH)) return read_too_deep(text);
  Json object = Json::parse(text, nullptr, false);
  if (object.is_discarded() && text.find("\\u") != std::string_view::npos)
    object = Json::parse(replace_lone_surrogate_escapes(text), nullptr, false);
  if (!object.is_object()) return std::unexpected("not a JSON object");
  auto key = object.find("key");
  auto cmd = object.find("cmd");
  if (key == object.end() || !key->is_string()) return std::unexpected("no key");
  if (cmd == object.end() || !cmd->is_string()) return std::unexpected("no command");
  BridgeMessage message{key->get<std::string>(), cmd->get<std::string>(), Json(nullptr)};
  auto bytes = object.find("bytes");
  auto payload = object.find("payload");
  if (bytes != object.end()) {
    if (!bytes->is_string() || payload != object.end()) return std::unexpected("bad bytes payload");
    // The core script encodes with btoa, which writes canonical Base64 only;
    // anything else is not one of its messages.
    auto decoded = config::decode_base64(bytes->get<std::string>());
    if (!decoded) return std::unexpected("bad bytes payload");
    message.payload = std::move(*decoded);
  } else if (payload != object.end()) {
    message.payload = std::move(*payload);
  } else {
    message.payload = Json::object();
  }
  return message;
}

BridgeRouter::BridgeRouter(std::string key, AccessCheck check, FacilityLookup lookup, CommandHandler handler)
    : key_(std::move(key)), check_(std::move(check)), lookup_(std::move(lookup)), handler_(std::move(handler)) {}

bool BridgeRouter::route(std::string_view message_text, const Caller& caller, Reply reply) const {
  auto message = parse_bridge_message(message_text);
  if (!message || key_.empty() || !same_key(message->key, key_)) return false;

  CommandResponder responder(std::move(reply));
  if (message->too_deep) {
    responder.respond(CommandReply::failure(too_deep_text()));
    return true;
  }
  // The shell's own copy: it answers whatever the receiver leaves unanswered.
  const CommandResponder fallback = responder;
  try {
    const config::Origin origin = origin_of(caller.uri);
    config::AclDecision decision = check_(message->cmd, caller.window_label, caller.webview_label, origin);
    if (!decision) {
      fallback.respond(CommandReply::failure(decision.error()));
      return true;
    }
    const config::CommandParts& parts = decision->parts;

    CommandRequest request{caller.webview,
                           caller.app,
                           message->cmd,
                           std::move(message->payload),
                           std::move(responder),
                           std::move(decision->entries)};
    if (parts.is_facility) {
      Facility* facility = lookup_ ? lookup_(parts.facility) : nullptr;
      if (!facility) {
        fallback.respond(CommandReply::failure(config::plugin_not_found_text(parts.facility)));
        return true;
      }
      FacilityCall call{parts.name, std::move(request)};
      if (!facility->handle(call)) fallback.respond(CommandReply::failure(config::command_not_found_text(parts.name)));
      return true;
    }

    if (!handler_ || !handler_(std::move(request)))
      fallback.respond(CommandReply::failure(config::command_not_found_text(message->cmd)));
  } catch (const std::exception& e) {
    // A fault in a command must not leave the page waiting for ever.
    fallback.respond(CommandReply::failure(e.what()));
  }
  return true;
}

}  // namespace shell
