// The program's own commands: which names are its own, and their answers.

#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "host/dispatch.h"
#include "host/terms.h"

namespace {

using shell::Bytes;
using shell::CommandReply;
using shell::Json;

// Whether the dispatcher claimed the command, and the reply its responder received, if any.
struct Call {
  std::optional<CommandReply> reply;
  bool handled = false;
};

// Builds a request with null app and window pointers and a responder that writes into the local
// result by reference. That responder must run before call returns, which is why the save_file
// test builds its own request around a shared promise.
Call call(std::string cmd, shell::Payload payload = Json::object()) {
  Call result;
  shell::CommandRequest request{nullptr, nullptr, cmd, std::move(payload),
                                shell::CommandResponder([&](CommandReply r) { result.reply = std::move(r); }),
                                std::nullopt};
  result.handled = host::dispatch_command(std::move(request));
  return result;
}

// Each successful greeting is "Hello, " plus the given name plus this tail.
const std::string kGreetingTail = "! You've been greeted from Tessarine's native side!";

TEST(DispatchCommand, GetLicenseAnswersTheTermsWhateverTheArguments) {
  // The reply's json field holds serialised JSON, so the expected value is the terms text dumped
  // as a JSON string literal.
  const std::string terms = Json(std::string(host::TERMS_OF_USE_TEXT)).dump();
  // An empty object, an unrelated key, null and a bytes payload all get the same successful reply.
  for (shell::Payload payload : {shell::Payload(Json::object()), shell::Payload(Json{{"x", 1}}),
                                 shell::Payload(Json(nullptr)), shell::Payload(Bytes{0, 255})}) {
    auto c = call("get_license", payload);
    EXPECT_TRUE(c.handled);
    ASSERT_TRUE(c.reply);
    EXPECT_TRUE(c.reply->ok);
    EXPECT_EQ(c.reply->json, terms);
  }
}

TEST(DispatchCommand, GreetAnswersTheGreetingOrTheArgumentError) {
  struct Case {
    shell::Payload payload;
    bool ok;
    std::string text;
  };
  const std::string head = "invalid args `name` for command `greet`: ";
  // Extra keys are ignored and an empty name still greets. A missing key, a wrong type or a bytes
  // payload each give the common head followed by the specific cause.
  const std::vector<Case> cases = {
      {Json{{"name", "Ada"}}, true, "Hello, Ada" + kGreetingTail},
      {Json{{"name", ""}}, true, "Hello, " + kGreetingTail},
      {Json{{"name", "Ada"}, {"age", 36}, {"x", nullptr}}, true, "Hello, Ada" + kGreetingTail},
      {Json::object(), false, head + "command greet missing required key name"},
      {Json{{"name", 5}}, false, head + "invalid type: integer `5`, expected a borrowed string"},
      {Json{{"name", nullptr}}, false, head + "invalid type: null, expected a borrowed string"},
      {Bytes{1, 2, 3}, false,
       head + "command greet expected a value for key name but the IPC call used a bytes payload"},
  };
  for (const auto& c : cases) {
    auto result = call("greet", c.payload);
    EXPECT_TRUE(result.handled);
    ASSERT_TRUE(result.reply);
    EXPECT_EQ(result.reply->ok, c.ok) << c.text;
    // Successes and errors both carry a JSON string, so parsing the reply as a string compares the
    // plain text.
    EXPECT_EQ(Json::parse(result.reply->json).get<std::string>(), c.text);
  }
}

TEST(DispatchCommand, SaveFileRunsAsADetachedTaskThatRepliesFromAWorker) {
  // Two calls in quick succession: each returns at once and each gets its
  // own reply from a worker thread. With no arguments the task answers
  // without any dialog.
  std::vector<std::future<std::thread::id>> replies;
  // Each promise is shared with its responder, so it outlives the loop pass that made it.
  std::vector<std::shared_ptr<std::promise<std::thread::id>>> promises;
  for (int i = 0; i < 2; ++i) {
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    replies.push_back(promise->get_future());
    shell::CommandRequest request{
        nullptr, nullptr, "save_file", Json::object(),
        shell::CommandResponder([promise](CommandReply r) {
          // With no arguments the detached task's reply is a failure.
          EXPECT_FALSE(r.ok);
          promise->set_value(std::this_thread::get_id());
        }),
        std::nullopt};
    EXPECT_TRUE(host::dispatch_command(std::move(request)));
  }
  for (auto& reply : replies) {
    // The ten-second limit keeps a lost reply from hanging the test.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The reply ran on a thread other than the test's.
    EXPECT_NE(reply.get(), std::this_thread::get_id());
  }
}

TEST(DispatchCommand, OtherNamesAreNotTheProgramsAndGetNoReplyHere) {
  // Names match exactly. Letter case, surrounding spaces, extra characters, a plugin-style name
  // and a six-character string ending in a NUL byte are all refused, and no reply is sent.
  for (const std::string& name : std::vector<std::string>{"Greet", "GET_LICENSE", "greet ", " greet", "foo", "", "greets", "save_filE",
                           "plugin:dialog|message", std::string("greet\0", 6)}) {
    auto c = call(name, Json{{"name", "x"}});
    EXPECT_FALSE(c.handled) << name;
    EXPECT_FALSE(c.reply) << name;
  }
}

}  // namespace
