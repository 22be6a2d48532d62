/*
 * Reads typed values out of a command's payload by key and returns either the value or an error
 * text in one of two wordings. The constructor points the reader at the payload's JSON value or at
 * its byte buffer. Each required read (string, u32, number, boolean, strings, bytes) first goes
 * through required, which applies the wording's rules on byte buffers, non-object arguments and
 * null members. It then checks the value's type and builds any failure through mismatch and error.
 * Optional reads wrap a required read in optional, which returns nothing when find sees an absent
 * or null key.
 */
#include "shell/logic/args.h"

#include <cmath>
#include <limits>

namespace shell {

namespace {

// The shared null a reader points at when its payload is a byte buffer, so json_ is never a null
// pointer and member simply finds no object.
const Json kNull;

// What a read expects, in each wording.
struct Expectation {
  std::string_view typed;
  std::string_view plain;
  // Typed wording gets the text a typed reader would use ("u32"), and the plain wording gets the
  // spelled-out one.
  std::string_view in(Wording wording) const { return wording == Wording::Typed ? typed : plain; }
};

constexpr Expectation kBoolean{"a boolean", "a boolean"};
constexpr Expectation kU32{"u32", "an unsigned 32-bit integer"};
constexpr Expectation kNumber{"f64", "a number"};

// Integers pass in either wording when they lie from 0 to 4294967295. A float passes only in the
// plain wording, and only when it is finite, non-negative, whole and in range: 5.0 gives true,
// while 5.5, -1.0 and NaN give false.
bool is_u32(const Json& v, Wording wording) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
  // A negative signed integer such as -1 fails the lower bound before the upper one is compared.
  if (v.is_number_integer())
    return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  // The typed wording takes no float at all, so 5.0 fails there, while the plain wording goes on
  // to the float test.
  if (wording == Wording::Typed || !v.is_number_float()) return false;
  const double d = v.get<double>();
  // isfinite comes first so that infinity and NaN never reach floor; floor(d) == d rules out any
  // fraction.
  return std::isfinite(d) && d >= 0 && std::floor(d) == d && d <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

// json_ starts at kNull. A JSON payload replaces it and leaves raw_ null, while a byte payload
// sets raw_ and keeps the shared null. Both pointers borrow from payload.
Args::Args(std::string command, const Payload& payload, Wording wording)
    : command_(std::move(command)), json_(&kNull), wording_(wording) {
  if (const auto* json = std::get_if<Json>(&payload))
    json_ = json;
  else
    raw_ = &std::get<Bytes>(payload);
}

// Strings longer than 40 bytes are cut to their first 40 plus "...", so a 50-byte text shows 40
// bytes then "...". The replace handler turns bytes left invalid by the cut or the input into
// U+FFFD instead of throwing.
std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "the number " + value.dump();
    case Json::value_t::string: {
      std::string text = value.get<std::string>();
      if (text.size() > 40) text = text.substr(0, 40) + "...";
      return "the string " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// Strings are shown whole here, not cut at 40. Objects and any kind not listed all read as "map".
std::string describe_typed(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string Args::describe(const Json& value) const {
  return wording_ == Wording::Typed ? describe_typed(value) : describe_value(value);
}

std::string Args::error(std::string_view key, std::string_view what) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(what);
}

std::string Args::mismatch(std::string_view key, const Json& found, std::string_view expected) const {
  if (wording_ == Wording::Typed)
    return error(key, "invalid type: " + describe_typed(found) + ", expected " + std::string(expected));
  return error(key, "expected " + std::string(expected) + ", got " + describe_value(found));
}

// The text names the key and command again after the common prefix built by error.
std::string Args::bytes_payload_error(std::string_view key) const {
  return error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                        " but the IPC call used a bytes payload");
}

// Returns null whenever the arguments are not an object, including the shared null of a byte
// payload, so it can be called on any payload.
const Json* Args::member(std::string_view key) const {
  if (!json_->is_object()) return nullptr;
  auto it = json_->find(key);
  return it == json_->end() ? nullptr : &*it;
}

const Json* Args::find(std::string_view key) const {
  const Json* value = member(key);
  return value && !value->is_null() ? value : nullptr;
}

// In the typed wording an empty key fails first, then a byte buffer. member is used there, so a
// null member is returned and fails the caller's type check. In the plain wording a null argument
// is let through to find, which sees nothing and reports the key missing. A payload of 5 read for
// `rid` gives "expected an object of arguments, got the number 5".
std::expected<const Json*, std::string> Args::required(std::string_view key) const {
  if (wording_ == Wording::Typed) {
    if (key.empty()) return std::unexpected(error(key, "command " + command_ + " has an argument with no name with a non-optional value"));
    if (raw_) return std::unexpected(bytes_payload_error(key));
    const Json* value = member(key);
    if (!value) return std::unexpected(error(key, "command " + command_ + " missing required key " + std::string(key)));
    return value;
  }
  if (raw_) return std::unexpected(error(key, "expected an object of arguments, got a byte buffer"));
  if (!json_->is_object() && !json_->is_null())
    return std::unexpected(error(key, "expected an object of arguments, got " + describe_value(*json_)));
  const Json* value = find(key);
  if (!value) return std::unexpected(error(key, "missing required key " + std::string(key)));
  return value;
}

// The byte-buffer check comes first because find on the shared null would otherwise report an
// empty optional. A present, non-null key always goes through read, so a wrong type still fails
// rather than counting as absent.
template <typename T, typename Read>
std::expected<std::optional<T>, std::string> Args::optional(std::string_view key, Read read) const {
  if (wording_ == Wording::Typed && raw_) return std::unexpected(bytes_payload_error(key));
  if (!find(key)) return std::optional<T>();
  auto value = read(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// kind changes only the typed wording's expectation text, never what is accepted.
std::expected<std::string, std::string> Args::string(std::string_view key, StringArg kind) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string())
    return std::unexpected(mismatch(key, **value, wording_ == Wording::Typed && kind == StringArg::Borrowed
                                                      ? "a borrowed string"
                                                      : "a string"));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Args::optional_string(std::string_view key) const {
  return optional<std::string>(key, [this](std::string_view k) { return string(k); });
}

// A float reaches the cast only after is_u32 proved it whole and in range in the plain wording, so
// 5.0 becomes 5.
std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const Json& v = **value;
  if (!is_u32(v, wording_)) return std::unexpected(mismatch(key, v, kU32.in(wording_)));
  return v.is_number_float() ? static_cast<std::uint32_t>(v.get<double>()) : v.get<std::uint32_t>();
}

// Any JSON number kind is accepted; the finite test runs on its double form.
std::expected<double, std::string> Args::number(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number() || !std::isfinite((*value)->get<double>()))
    return std::unexpected(mismatch(key, **value, kNumber.in(wording_)));
  return (*value)->get<double>();
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(mismatch(key, **value, kBoolean.in(wording_)));
  return (*value)->get<bool>();
}

std::expected<std::optional<bool>, std::string> Args::optional_bool(std::string_view key) const {
  return optional<bool>(key, [this](std::string_view k) { return boolean(k); });
}

// An empty array gives an empty vector. The first non-string element stops the read: the typed
// wording describes that element against "a string", the plain wording restates the whole
// expectation.
std::expected<std::vector<std::string>, std::string> Args::strings(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const bool typed = wording_ == Wording::Typed;
  if (!(*value)->is_array()) return std::unexpected(mismatch(key, **value, typed ? "a sequence" : "an array of strings"));
  std::vector<std::string> out;
  for (const Json& item : **value) {
    if (!item.is_string())
      return std::unexpected(typed ? mismatch(key, item, "a string")
                                   : error(key, "expected an array of strings, found " + describe_value(item)));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Only integer kinds from 0 to 255 count, so 1.0 or 256 fails. An empty array gives empty Bytes.
// Errors carry no key and are wrapped by the caller.
std::expected<Bytes, std::string> bytes_from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected("expected an array of bytes, got " + describe_value(value));
  Bytes out;
  out.reserve(value.size());
  for (const Json& item : value) {
    bool byte = (item.is_number_unsigned() || item.is_number_integer()) && item.get<std::int64_t>() >= 0 &&
                item.get<std::int64_t>() <= 255;
    if (!byte) return std::unexpected("expected an array of bytes (0 to 255), found " + describe_value(item));
    out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return out;
}

// The typed wording checks the array and each element first, so its error reads "invalid type: …,
// expected u8" for the element. The shared conversion then runs in both wordings, and its error is
// prefixed with the key and command.
std::expected<Bytes, std::string> Args::bytes(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (wording_ == Wording::Typed) {
    if (!(*value)->is_array()) return std::unexpected(mismatch(key, **value, "a sequence"));
    for (const Json& item : **value)
      if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
        return std::unexpected(mismatch(key, item, "u8"));
  }
  auto out = bytes_from_json(**value);
  if (!out) return std::unexpected(error(key, out.error()));
  return out;
}

}  // namespace shell
