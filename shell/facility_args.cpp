/*
 * Builds the shell's argument errors and reads typed members out of a facility call's JSON
 * arguments. object() first checks that the payload is JSON rather than bytes, member() finds a
 * key, and each reader then checks the value's type; every failure goes through error(), and type
 * mismatches use describe() to name the value that was found.
 */
#include "shell/facility_args.h"

namespace shell::args {

// For example 5 gives "integer `5`", true gives "boolean `true`", and a string is quoted by dump,
// with invalid UTF-8 replaced rather than thrown on.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    // Anything else, objects included, is called a map.
    default: return "map";
  }
}

std::string error(std::string_view cmd, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(detail);
}

// A bytes payload cannot hold named keys, so the error is tied to the command's first key.
std::expected<const Json*, std::string> object(std::string_view cmd, const Payload& payload,
                                               std::string_view first_key) {
  if (std::holds_alternative<Bytes>(payload))
    return std::unexpected(error(cmd, first_key,
                                 "command " + std::string(cmd) + " expected a value for key " +
                                     std::string(first_key) + " but the IPC call used a bytes payload"));
  return &std::get<Json>(payload);
}

// Arguments that are not an object make every key absent, so required_string then reports a
// missing key.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> required_string(std::string_view cmd, const Json& args,
                                                        std::string_view key) {
  const Json* value = member(args, key);
  if (!value)
    return std::unexpected(error(cmd, key, "command " + std::string(cmd) + " missing required key " + std::string(key)));
  if (!value->is_string())
    return std::unexpected(error(cmd, key, "invalid type: " + describe(*value) + ", expected a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string(std::string_view cmd, const Json& args,
                                                                       std::string_view key) {
  const Json* value = member(args, key);
  // Null counts the same as absent.
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string())
    return std::unexpected(error(cmd, key, "invalid type: " + describe(*value) + ", expected a string"));
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<std::optional<bool>, std::string> optional_bool(std::string_view cmd, const Json& args,
                                                              std::string_view key) {
  const Json* value = member(args, key);
  // Only JSON booleans are taken: 1 or "true" fail with a type error.
  if (!value || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean())
    return std::unexpected(error(cmd, key, "invalid type: " + describe(*value) + ", expected a boolean"));
  return std::optional<bool>(value->get<bool>());
}

}  // namespace shell::args
