// The module form: a table of commands whose handlers either return their
// result or reply through the call's responder, now or later. Either way a
// call the table serves is answered exactly once.

#include <functional>

#include <gtest/gtest.h>

#include "shell/logic/module.h"

namespace {

using shell::Json;
using shell::Result;

struct State {
  shell::App* app = nullptr;
  std::function<void()> later;  // a reply kept for later, as a dialog keeps it
};
using Call = shell::ModuleCall<State>;

const shell::ModuleCommand<State> kCommands[] = {
    {"now", [](Call& call) -> Result { return Json(call.args.command()); }},
    {"refuse", [](Call& call) -> Result { return std::unexpected(call.args.string("x").error()); }},
    {"later",
     [](Call& call) {
       call.state.later = [responder = call.responder] { responder.respond(shell::CommandReply::success(1)); };
     }},
    {"throws", [](Call&) -> Result { throw std::runtime_error("boom"); }},
    {"replies then throws",
     [](Call& call) {
       call.responder.respond(shell::CommandReply::success(2));
       throw std::runtime_error("boom");
     }},
};

struct Replies {
  std::vector<std::string> texts;  // "ok <json>" or "err <json>"
};

bool call(shell::Facility& module, const std::string& name, Replies& replies) {
  shell::CommandResponder responder(
      [&replies](shell::CommandReply reply) { replies.texts.push_back((reply.ok ? "ok " : "err ") + reply.json); });
  shell::FacilityCall facility_call{name, {nullptr, nullptr, name, Json::object(), responder, std::nullopt}};
  return module.handle(facility_call);
}

TEST(Module, AnswersEveryServedCallOnceWhenTheHandlerAnswersOrReplies) {
  auto state = std::make_shared<State>();
  shell::Module<State> module("m", kCommands, state, shell::Wording::Typed);
  struct Case {
    const char* name;
    std::vector<std::string> before_later;
  };
  for (const auto& [name, expected] : std::vector<Case>{
           {"now", {"ok \"now\""}},
           {"refuse", {"err \"invalid args `x` for command `refuse`: command refuse missing required key x\""}},
           {"later", {}},
           {"throws", {"err \"command throws failed: boom\""}},
           {"replies then throws", {"ok 2"}},
       }) {
    Replies replies;
    ASSERT_TRUE(call(module, name, replies)) << name;
    EXPECT_EQ(replies.texts, expected) << name;
    if (state->later) {
      std::exchange(state->later, nullptr)();
      EXPECT_EQ(replies.texts, std::vector<std::string>{"ok 1"}) << name;
    }
  }
  Replies replies;
  EXPECT_FALSE(call(module, "Now", replies));
  EXPECT_TRUE(replies.texts.empty());
}

}  // namespace
