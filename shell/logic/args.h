#pragma once
// Reading the arguments of a command. Plain C++: no GTK types.
//
// Every error names the key and the command, so that a page that passes a
// wrong argument learns which one and why:
//   invalid args `rid` for command `close`: expected an unsigned 32-bit integer, got the string "x"
// The rest of the text comes in one of two wordings. The program's own
// commands and the dialog, fs and opener facilities answer in the words of a
// typed JSON reader ("invalid type: integer `5`, expected a string"), the
// core modules in plain words ("expected a string, got the number 5"). The
// wordings also differ in a few rules, listed at Wording.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell {

using Result = std::expected<Json, std::string>;

enum class Wording {
  // A typed JSON reader's words. A null member is a value (of the wrong
  // type) for a required key and nothing for an optional one; a byte buffer
  // fails every read; a u32 is a whole number written without a fraction.
  Typed,
  // Plain words. A null member counts as absent; a byte buffer or another
  // value in place of the argument object fails the required reads; a u32
  // may be written as 5.0.
  Plain,
};

class Args {
 public:
  // `command` is the name the error shows (`close`, `greet`). The payload
  // must outlive the reader.
  Args(std::string command, const Payload& payload, Wording wording);

  const std::string& command() const { return command_; }
  // The byte buffer the page sent as the whole argument, if it did.
  const Bytes* raw_bytes() const { return raw_; }

  // The value under key, or nothing when it is absent or null.
  const Json* find(std::string_view key) const;
  // The value under key, null included, or nothing when it is absent.
  const Json* member(std::string_view key) const;

  // A borrowed text differs from an owned one only in the typed wording's
  // expectation ("a borrowed string").
  std::expected<std::string, std::string> string(std::string_view key, StringArg kind = StringArg::Owned) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const;
  // An array of numbers from 0 to 255.
  std::expected<Bytes, std::string> bytes(std::string_view key) const;

  // "invalid args `key` for command `cmd`: what".
  std::string error(std::string_view key, std::string_view what) const;
  // The error for a value that is not what the key expects, in the reader's
  // wording: "invalid type: <found>, expected <what>" or "expected <what>, got <found>".
  std::string mismatch(std::string_view key, const Json& found, std::string_view expected) const;
  // How a value reads in this wording's errors.
  std::string describe(const Json& value) const;

 private:
  // The value under key for a required read (null included in the typed
  // wording), or the error for its absence.
  std::expected<const Json*, std::string> required(std::string_view key) const;
  // An optional read: nothing when the key has nothing, else read(key). A
  // byte buffer fails it in the typed wording.
  template <typename T, typename Read>
  std::expected<std::optional<T>, std::string> optional(std::string_view key, Read read) const;
  std::string bytes_payload_error(std::string_view key) const;

  std::string command_;
  const Json* json_;  // into the payload, which outlives the reader
  const Bytes* raw_ = nullptr;
  Wording wording_;
};

// How a JSON value reads in the plain wording: `the string "x"`, `null`, `an array`.
std::string describe_value(const Json& value);
// How it reads in the typed wording: `string "x"`, `integer `5``, `sequence`.
std::string describe_typed(const Json& value);

// Reads a byte array from a JSON value: an array of integers 0 to 255 (plain wording).
std::expected<Bytes, std::string> bytes_from_json(const Json& value);

}  // namespace shell
