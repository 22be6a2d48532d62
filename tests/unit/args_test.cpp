// The argument reader's two wordings: the same call read in each gives each
// caller's texts and rules. The texts of single callers are pinned where
// those callers are tested; here the rules that the wording switches.

#include <gtest/gtest.h>

#include "shell/logic/args.h"

namespace {

using shell::Args;
using shell::Bytes;
using shell::Json;
using shell::Wording;

// The outcome of one read as text: the value's JSON, or "error: " and the
// text after the head.
using Read = std::string (*)(const Args&);

// Reduces a read's result to a comparable string. On error, it checks the message opens with the
// head, e.g. "invalid args `x` for command `cmd`: ", and returns "error: " plus the rest. On
// success, it dumps the value as JSON, or "nothing" for an empty optional.
template <typename T>
std::string outcome(const std::expected<T, std::string>& result, const Args& args, std::string_view key) {
  if (!result) {
    const std::string head =
        "invalid args `" + std::string(key) + "` for command `" + args.command() + "`: ";
    // Both wordings must carry this same head; only the text after it differs between them.
    EXPECT_TRUE(result.error().starts_with(head)) << result.error();
    return "error: " + result.error().substr(head.size());
  }
  // The requires-expression picks, at compile time, the reads whose value is itself optional. Only
  // those can yield "nothing".
  if constexpr (requires { result->has_value(); })
    return *result ? Json(**result).dump() : "nothing";
  else
    return Json(*result).dump();
}

TEST(Args, TheWordingSwitchesTextsAndRules) {
  struct Case {
    const char* what;
    shell::Payload payload;
    Read read;
    std::string typed;
    std::string plain;
  };
  // Capture-less lambdas convert to the Read function pointer, so the rows can hold them.
  const Read string = [](const Args& a) { return outcome(a.string("x"), a, "x"); };
  const Read optional_string = [](const Args& a) { return outcome(a.optional_string("x"), a, "x"); };
  const Read u32 = [](const Args& a) { return outcome(a.u32("x"), a, "x"); };
  const Read strings = [](const Args& a) { return outcome(a.strings("x"), a, "x"); };
  // Fifty characters: Plain quotes only the first 40 followed by "...", while Typed quotes the
  // whole string.
  const std::string long_text(50, 'a');
  // Where the wordings part: Typed calls null for a required key a type error, while Plain calls
  // it missing. Plain takes null or a byte buffer for an optional key as absent. Plain accepts 5.0
  // as the u32 5, which Typed refuses. Plain names the whole argument payload's kind when it is
  // not an object.
  const std::vector<Case> cases = {
      {"null for a required key", Json{{"x", nullptr}}, string, "error: invalid type: null, expected a string",
       "error: missing required key x"},
      {"null for an optional key", Json{{"x", nullptr}}, optional_string, "nothing", "nothing"},
      {"missing key", Json::object(), string, "error: command cmd missing required key x",
       "error: missing required key x"},
      {"a byte buffer, required", Bytes{1}, string,
       "error: command cmd expected a value for key x but the IPC call used a bytes payload",
       "error: expected an object of arguments, got a byte buffer"},
      {"a byte buffer, optional", Bytes{1}, optional_string,
       "error: command cmd expected a value for key x but the IPC call used a bytes payload", "nothing"},
      {"an array for the arguments", Json::array({1}), string, "error: command cmd missing required key x",
       "error: expected an object of arguments, got an array"},
      {"null for the arguments", Json(nullptr), string, "error: command cmd missing required key x",
       "error: missing required key x"},
      {"u32 with a fraction of zero", Json::parse(R"({"x": 5.0})"), u32,
       "error: invalid type: floating point `5.0`, expected u32", "5"},
      {"u32 too large", Json{{"x", 4294967296}}, u32, "error: invalid type: integer `4294967296`, expected u32",
       "error: expected an unsigned 32-bit integer, got the number 4294967296"},
      {"a long text where a number goes", Json{{"x", long_text}}, u32,
       "error: invalid type: string \"" + long_text + "\", expected u32",
       "error: expected an unsigned 32-bit integer, got the string \"" + long_text.substr(0, 40) + "...\""},
      {"an item of the wrong kind", Json{{"x", {"a", 1}}}, strings, "error: invalid type: integer `1`, expected a string",
       "error: expected an array of strings, found the number 1"},
  };
  // Each payload is read twice under the command name "cmd", once per wording.
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(Args("cmd", c.payload, Wording::Typed)), c.typed) << c.what;
    EXPECT_EQ(c.read(Args("cmd", c.payload, Wording::Plain)), c.plain) << c.what;
  }
}

}  // namespace
