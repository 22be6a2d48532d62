// The reply path of one call and the reading of a text argument.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/command.h"

namespace {

using shell::Bytes;
using shell::CommandReply;
using shell::CommandRequest;
using shell::CommandResponder;
using shell::Json;
using shell::StringArg;

CommandRequest request_with(std::string cmd, shell::Payload payload) {
  return CommandRequest{nullptr, nullptr, cmd, std::move(payload),
                        CommandResponder([](CommandReply) {}), std::nullopt};
}

// Sixteen threads each take a copy of one responder and race to reply. The copies share one
// replied state, so exactly one respond call returns true and the reply function runs once. Later
// replies through any copy, including the original, return false without calling it.
TEST(CommandResponder, CopiesRacingOnThreadsReplyExactlyOnce) {
  std::atomic<int> delivered{0};
  std::atomic<int> winners{0};
  CommandResponder responder([&](CommandReply) { delivered++; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    // The capture copies the responder, so each thread holds its own object. The single delivery
    // therefore shows that the state is shared across copies, not only guarded inside one object.
    threads.emplace_back([copy = responder, &winners] {
      if (copy.respond(CommandReply::success(Json(1)))) winners++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(winners, 1);
  EXPECT_TRUE(responder.replied());
  // Once the race is over, a failure reply through the original responder is refused, and the
  // delivered count stays at 1.
  EXPECT_FALSE(responder.respond(CommandReply::failure("late")));
  EXPECT_EQ(delivered, 1);
}

TEST(CommandResponder, TheReplyFunctionIsReleasedWithTheFirstReply) {
  // Whatever the reply function holds (the web view's reply handle) must go
  // when the reply is sent, not when the last copy of the responder goes.
  auto held = std::make_shared<int>(0);
  // After the move below, the lambda's capture is the only owner of the int. Expiry of the weak
  // pointer after respond therefore shows the reply function was destroyed while responder and
  // copy are both still alive.
  std::weak_ptr<int> watch = held;
  CommandResponder responder([held = std::move(held)](CommandReply) {});
  CommandResponder copy = responder;
  copy.respond(CommandReply::success(nullptr));
  EXPECT_TRUE(watch.expired());
}

// A success reply serialises its Json value as JSON text, so nullptr becomes null. A failure reply
// stores its message as one JSON string with ok false. In the escaped example, the newline and the
// quote are escaped and the © is kept as it is.
TEST(CommandReply, CarriesJsonTextAndFailuresAsOneJsonString) {
  EXPECT_EQ(CommandReply::success(nullptr).json, "null");
  EXPECT_EQ(CommandReply::success(Json("a\n\"©")).json, "\"a\\n\\\"©\"");
  auto failure = CommandReply::failure("Command foo not found");
  EXPECT_FALSE(failure.ok);
  EXPECT_EQ(failure.json, "\"Command foo not found\"");
}

TEST(CommandReply, TextThatIsNotUtf8StillMakesAReply) {
  auto failure = CommandReply::failure("forbidden path: /tmp/\xff\xfe");
  // Each of the two bytes that are not valid UTF-8 becomes the UTF-8 replacement character, so the
  // stored JSON still parses and the rest of the message survives.
  EXPECT_EQ(Json::parse(failure.json).get<std::string>(), "forbidden path: /tmp/\xEF\xBF\xBD\xEF\xBF\xBD");
}

// One row of the table below. It holds a label for failure output and the payload, key and string
// kind passed to read_string_arg. On success it expects the text; otherwise it expects only the
// detail after the shared error head.
struct ArgCase {
  const char* what;
  shell::Payload payload;
  const char* key;
  StringArg kind;
  std::string expected;  // the text, or the error after the common head
  bool ok;
};

// The error is "invalid args `KEY` for command `greet`: " followed by the detail. An empty key is
// reported before a bytes payload, and a bytes payload before any key lookup. A missing key, a
// non-object payload and a key that differs in case all give the same missing-key detail. For the
// type errors, Borrowed asks for "a borrowed string" and Owned for "a string".
TEST(ReadStringArg, GivesTheTextOrTheArgumentErrorInTheDocumentedOrder) {
  const std::vector<ArgCase> cases = {
      {"text", Json{{"name", "Ada"}, {"other", 1}}, "name", StringArg::Borrowed, "Ada", true},
      {"empty text", Json{{"name", ""}}, "name", StringArg::Borrowed, "", true},
      {"empty key before bytes", Bytes{1, 2}, "", StringArg::Borrowed,
       "command greet has an argument with no name with a non-optional value", false},
      {"bytes", Bytes{1, 2}, "name", StringArg::Borrowed,
       "command greet expected a value for key name but the IPC call used a bytes payload", false},
      {"missing", Json::object(), "name", StringArg::Borrowed, "command greet missing required key name", false},
      {"not an object", Json::array({"name"}), "name", StringArg::Borrowed,
       "command greet missing required key name", false},
      {"case differs", Json{{"Name", "x"}}, "name", StringArg::Borrowed,
       "command greet missing required key name", false},
      {"null", Json{{"name", nullptr}}, "name", StringArg::Borrowed,
       "invalid type: null, expected a borrowed string", false},
      {"true", Json{{"name", true}}, "name", StringArg::Borrowed,
       "invalid type: boolean `true`, expected a borrowed string", false},
      {"false owned", Json{{"name", false}}, "name", StringArg::Owned,
       "invalid type: boolean `false`, expected a string", false},
      {"integer", Json{{"name", 5}}, "name", StringArg::Borrowed,
       "invalid type: integer `5`, expected a borrowed string", false},
      {"negative integer", Json{{"name", -3}}, "name", StringArg::Owned,
       "invalid type: integer `-3`, expected a string", false},
      {"float", Json{{"name", 1.5}}, "name", StringArg::Borrowed,
       "invalid type: floating point `1.5`, expected a borrowed string", false},
      {"array", Json{{"name", Json::array()}}, "name", StringArg::Borrowed,
       "invalid type: sequence, expected a borrowed string", false},
      {"object", Json{{"name", Json::object()}}, "name", StringArg::Owned,
       "invalid type: map, expected a string", false},
  };
  for (const auto& c : cases) {
    auto request = request_with("greet", c.payload);
    auto result = shell::read_string_arg(request, c.key, c.kind);
    if (c.ok) {
      // When a case fails unexpectedly, its label and the error text are printed.
      ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
      EXPECT_EQ(*result, c.expected) << c.what;
    } else {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), "invalid args `" + std::string(c.key) + "` for command `greet`: " + c.expected)
          << c.what;
    }
  }
}

}  // namespace
