#pragma once
// Reading the arguments of a core command. Plain C++: no GTK types.
//
// Every reader names the key and the command in its error, so that a page
// that passes a wrong argument learns which one and why:
//   invalid args `rid` for command `close`: expected an unsigned integer, got string "x"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell::core {

using Result = std::expected<Json, std::string>;

class Args {
 public:
  // `command` is the command name as the module serves it (`close`). The
  // payload must outlive the reader.
  Args(std::string command, const Payload& payload);

  const std::string& command() const { return command_; }
  // The JSON arguments, or null when the page sent a byte buffer.
  const Json& json() const { return *json_; }
  // The byte buffer the page sent as the whole argument, if it did.
  const Bytes* raw_bytes() const { return raw_; }

  // The value under key, or nothing when it is absent or null.
  const Json* find(std::string_view key) const;

  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const;
  // An array of numbers from 0 to 255.
  std::expected<Bytes, std::string> bytes(std::string_view key) const;

  // "invalid args `key` for command `cmd`: what".
  std::string error(std::string_view key, std::string_view what) const;

 private:
  std::expected<const Json*, std::string> required(std::string_view key) const;

  std::string command_;
  const Json* json_;  // into the payload, which outlives the reader
  const Bytes* raw_ = nullptr;
};

// How a JSON value reads in an error: `string "x"`, `null`, `an array`.
std::string describe_value(const Json& value);

// Reads a byte array from a JSON value: an array of integers 0 to 255.
std::expected<Bytes, std::string> bytes_from_json(const Json& value);

}  // namespace shell::core
