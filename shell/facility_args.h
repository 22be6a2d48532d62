#pragma once
// Reading the arguments of a facility command, with errors in the form of the
// shell's argument error ("invalid args `<key>` for command `<C>`: ...").
// Plain C++.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell::args {

// The JSON reader's description of a value ("null", "integer `5`", "map"...).
std::string describe(const Json& value);
std::string error(std::string_view cmd, std::string_view key, std::string_view detail);

// The call's argument object. Facility commands take no byte buffer: that is
// the bytes error for `first_key`.
std::expected<const Json*, std::string> object(std::string_view cmd, const Payload& payload,
                                               std::string_view first_key);

// A member, or null when the arguments are no object or lack it.
const Json* member(const Json& args, std::string_view key);

std::expected<std::string, std::string> required_string(std::string_view cmd, const Json& args,
                                                        std::string_view key);
// Absent or null gives nothing.
std::expected<std::optional<std::string>, std::string> optional_string(std::string_view cmd, const Json& args,
                                                                       std::string_view key);
std::expected<std::optional<bool>, std::string> optional_bool(std::string_view cmd, const Json& args,
                                                              std::string_view key);

}  // namespace shell::args
