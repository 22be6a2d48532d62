/*
 * Reads typed arguments out of a call's payload, and each reader answers either the value or an
 * error text that names the key and the command. Args keeps a pointer into the payload's JSON, or
 * to a static null when the payload is a byte buffer. Each required reader goes through required,
 * which refuses a byte buffer and a non-object, and then through find, which treats a null value
 * like a missing key. The optional readers answer nothing for an absent or null key and otherwise
 * defer to the required reader, so a present value of the wrong type is still an error.
 */
#include "shell/core_args.h"

#include <cmath>
#include <limits>

namespace shell::core {

namespace {
// A static null gives json() something to point at for a byte payload, so it never needs a null
// check.
const Json kNull;
}  // namespace

Args::Args(std::string command, const Payload& payload) : command_(std::move(command)), json_(&kNull) {
  if (const auto* json = std::get_if<Json>(&payload))
    json_ = json;
  else
    raw_ = &std::get<Bytes>(payload);
}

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
      // Cutting at 40 bytes can split a multi-byte character; the replace handler turns the broken
      // bytes into U+FFFD instead of throwing. The dump also adds the quotes, as in `the string
      // "abc"`.
      return "the string " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

std::string Args::error(std::string_view key, std::string_view what) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(what);
}

const Json* Args::find(std::string_view key) const {
  if (!json_->is_object()) return nullptr;
  auto it = json_->find(key);
  // An explicit null counts as absent, so {"accelerator": null} reads the same as leaving the key
  // out.
  if (it == json_->end() || it->is_null()) return nullptr;
  return &*it;
}

std::expected<const Json*, std::string> Args::required(std::string_view key) const {
  if (raw_) return std::unexpected(error(key, "expected an object of arguments, got a byte buffer"));
  // A null payload (a call with no arguments) gets through here and then fails as a missing key.
  if (!json_->is_object() && !json_->is_null())
    return std::unexpected(error(key, "expected an object of arguments, got " + describe_value(*json_)));
  const Json* value = find(key);
  if (!value) return std::unexpected(error(key, "missing required key " + std::string(key)));
  return value;
}

std::expected<std::string, std::string> Args::string(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(error(key, "expected a string, got " + describe_value(**value)));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Args::optional_string(std::string_view key) const {
  // Only an absent or null key gives nothing; a present value of another type fails inside
  // string().
  if (!find(key)) return std::optional<std::string>();
  auto value = string(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const Json& v = **value;
  // Besides plain integers, a float that is finite, not negative and whole is accepted: 3.0 reads
  // as 3, while 3.5, -1 and 4294967296 are refused.
  bool whole = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0) ||
               (v.is_number_float() && std::isfinite(v.get<double>()) && v.get<double>() >= 0 &&
                std::floor(v.get<double>()) == v.get<double>());
  if (!whole || v.get<double>() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(error(key, "expected an unsigned 32-bit integer, got " + describe_value(v)));
  return static_cast<std::uint32_t>(v.get<double>());
}

std::expected<std::optional<std::uint32_t>, std::string> Args::optional_u32(std::string_view key) const {
  if (!find(key)) return std::optional<std::uint32_t>();
  auto value = u32(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::uint32_t>(*value);
}

std::expected<double, std::string> Args::number(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  // Parsed JSON holds no infinities or NaN, but values built in code can, and those are refused
  // here.
  if (!(*value)->is_number() || !std::isfinite((*value)->get<double>()))
    return std::unexpected(error(key, "expected a number, got " + describe_value(**value)));
  return (*value)->get<double>();
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(error(key, "expected a boolean, got " + describe_value(**value)));
  return (*value)->get<bool>();
}

std::expected<std::optional<bool>, std::string> Args::optional_bool(std::string_view key) const {
  if (!find(key)) return std::optional<bool>();
  auto value = boolean(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<bool>(*value);
}

std::expected<std::vector<std::string>, std::string> Args::strings(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array())
    return std::unexpected(error(key, "expected an array of strings, got " + describe_value(**value)));
  std::vector<std::string> out;
  for (const Json& item : **value) {
    if (!item.is_string())
      return std::unexpected(error(key, "expected an array of strings, found " + describe_value(item)));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<Bytes, std::string> bytes_from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected("expected an array of bytes, got " + describe_value(value));
  Bytes out;
  out.reserve(value.size());
  for (const Json& item : value) {
    // Only integer values count: 1.0 is refused even though it is whole, and so are -1 and 256.
    bool byte = (item.is_number_unsigned() || item.is_number_integer()) && item.get<std::int64_t>() >= 0 &&
                item.get<std::int64_t>() <= 255;
    if (!byte) return std::unexpected("expected an array of bytes (0 to 255), found " + describe_value(item));
    out.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return out;
}

std::expected<Bytes, std::string> Args::bytes(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  auto out = bytes_from_json(**value);
  // The reader's text is wrapped with the key and the command, as every other reader's is.
  if (!out) return std::unexpected(error(key, out.error()));
  return out;
}

}  // namespace shell::core
