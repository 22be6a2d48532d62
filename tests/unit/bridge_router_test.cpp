// The bridge's page-call handler: key, origin, command check and routing.

#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "shell/logic/bridge_router.h"

namespace {

using shell::Bytes;
using shell::CommandReply;
using shell::Json;

// The router takes only messages whose "key" equals this 32-character text exactly; the tests
// below send one with the last character changed, one with it missing and one with an extra
// character, and each is ignored.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// A facility that records what reached it and answers as it is told.
class RecordingFacility final : public shell::Facility {
 public:
  explicit RecordingFacility(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }
  // Records the name and the entries before anything else, so calls that throw or go unanswered
  // are still visible to the tests; returning false makes the router answer "Command <name> not
  // found".
  bool handle(shell::FacilityCall& call) override {
    names.push_back(call.name);
    entries = call.request.permission_entries;
    // The router turns the exception's text into the failure reply, as the test at the "throws"
    // call expects.
    if (call.name == "throws") throw std::runtime_error("facility fault");
    if (call.name != "serve") return false;
    call.request.responder.respond(CommandReply::success(Json("served")));
    return true;
  }
  std::vector<std::string> names;
  std::optional<std::vector<config::AllowedCommandEntry>> entries;

 private:
  std::string id_;
};

// Holds the state that the three router callbacks share; each router() call builds a new
// BridgeRouter, but the lambdas capture this, so checked and own_calls keep growing across sends
// on the same Fixture, and the Fixture must outlive every router it makes.
struct Fixture {
  RecordingFacility dialog{"dialog"};
  std::vector<std::string> checked;  // what the command check was asked
  std::vector<std::string> own_calls;
  // When false, the fake check refuses every facility command; own commands are unaffected unless
  // has_app_permissions is set.
  bool admit = true;
  // When true, own commands need entries like facility commands do, and since the fake never gives
  // them entries, every one is refused.
  bool has_app_permissions = false;

  shell::BridgeRouter router() {
    return shell::BridgeRouter(
        kKey,
        [this](const std::string& cmd, const std::string& window, const std::string& webview,
               const config::Origin& origin) {
          // Encodes all four arguments in one line, e.g. "plugin:dialog|serve|extra main main
          // local", so a test can compare exactly what the check was asked.
          checked.push_back(cmd + " " + window + " " + webview + " " +
                            (origin.kind == config::Origin::Kind::Local ? "local" : "remote:" + origin.url));
          // The real check over a set that stands in for the compiled one:
          // it admits every facility key from the local origin, or none.
          std::optional<std::vector<config::AllowedCommandEntry>> entries;
          // Entries are only given to facility commands from the local origin while admit is true,
          // and then as one default entry.
          if (admit && origin.kind == config::Origin::Kind::Local && cmd.starts_with("plugin:"))
            entries = std::vector<config::AllowedCommandEntry>(1);
          // Facility commands without entries are refused with the ACL text; own commands pass
          // with no entries unless has_app_permissions is set.
          if (!entries && (cmd.starts_with("plugin:") || has_app_permissions))
            return config::AclDecision(std::unexpected(config::not_allowed_by_acl_text(cmd)));
          // The check hands back the split command along with the entries, and the router then
          // uses these parts to find the facility and name.
          return config::AclDecision(config::AclAdmission{config::split_command(cmd), std::move(entries)});
        },
        [this](std::string_view id) -> shell::Facility* { return id == "dialog" ? &dialog : nullptr; },
        [this](shell::CommandRequest request) {
          own_calls.push_back(request.cmd);
          if (request.cmd != "mine") return false;
          request.responder.respond(CommandReply::success(nullptr));
          return true;
        });
  }
};

// replies counts callback calls, so tests can tell "no reply" (an ignored message) from exactly
// one reply.
struct Outcome {
  bool routed = false;
  int replies = 0;
  std::optional<CommandReply> reply;
};

// The default URI has the local origin; the caller's two labels, "main" and "main", reach the
// check as window and webview.
Outcome send(Fixture& f, const Json& message, std::string uri = "tessarine://localhost/index.html") {
  Outcome outcome;
  shell::Caller caller{nullptr, nullptr, std::move(uri), "main", "main"};
  // The outcome is read as soon as route returns, so these tests expect any reply to have been
  // delivered by then.
  outcome.routed = f.router().route(message.dump(), caller, [&](CommandReply r) {
    outcome.replies++;
    outcome.reply = std::move(r);
  });
  return outcome;
}

// Builds a well-formed call carrying the fixed key; the payload defaults to an empty object.
Json call(std::string cmd, Json payload = Json::object()) {
  return {{"key", kKey}, {"cmd", std::move(cmd)}, {"payload", std::move(payload)}};
}

// Also checks that exactly one reply came and that it is a failure; the reply's json is a JSON
// string holding the error text. With no reply it returns "", so the caller's comparison fails
// rather than crashing.
std::string failure_text(const Outcome& o) {
  EXPECT_EQ(o.replies, 1);
  EXPECT_TRUE(o.reply && !o.reply->ok);
  return o.reply ? Json::parse(o.reply->json).get<std::string>() : "";
}

// Local means the tessarine scheme with the host exactly localhost: a port, user info, a longer
// host name or another scheme makes it remote, while a query right after the host still counts as
// local.
TEST(AppOrigin, OnlyTheExactSchemeAndHostCountAsLocal) {
  struct Case {
    const char* uri;
    bool local;
  };
  for (auto [uri, local] : std::vector<Case>{
           {"tessarine://localhost", true},
           {"tessarine://localhost/", true},
           {"tessarine://localhost/index.html?x=1#y", true},
           {"tessarine://localhost?x", true},
           {"tessarine://localhost.evil/", false},
           {"tessarine://localhost:8080/", false},
           {"tessarine://user@localhost/", false},
           {"tessarine://other/", false},
           {"http://localhost/", false},
           {"about:blank", false},
           {"data:text/html,tessarine://localhost/", false},
           {"", false},
       }) {
    EXPECT_EQ(shell::origin_of(uri).kind == config::Origin::Kind::Local, local) << uri;
  }
  // A remote origin keeps the whole URI as its url.
  EXPECT_EQ(shell::origin_of("about:blank").url, "about:blank");
}

TEST(BridgeRouter, IgnoresMessagesWithoutTheRunsKey) {
  Fixture f;
  Json wrong = call("mine");
  wrong["key"] = kKey.substr(0, 31) + "0";
  Json missing = call("mine");
  missing.erase("key");
  Json longer = call("mine");
  longer["key"] = kKey + "0";
  // JSON values that are not objects, such as a string or an array holding the key, are ignored
  // like a bad key.
  for (const Json& message : {wrong, missing, longer, Json("not an object"), Json::array({kKey, "mine"})}) {
    auto o = send(f, message);
    EXPECT_FALSE(o.routed) << message;
    EXPECT_EQ(o.replies, 0);
  }
  Fixture g;
  shell::Caller caller{nullptr, nullptr, "tessarine://localhost/", "main", "main"};
  // Text that is not JSON at all is also not taken as a call.
  EXPECT_FALSE(g.router().route("{not json", caller, [](CommandReply) {}));
  // No ignored message ever reached the command check or the own-command handler.
  EXPECT_TRUE(f.checked.empty());
  EXPECT_TRUE(f.own_calls.empty());
}

TEST(BridgeRouter, ChecksTheCommandExactlyAsSentWithTheCallersLabelsAndOrigin) {
  Fixture f;
  // The check sees the trailing "|extra", but the facility is handed only "serve".
  send(f, call("plugin:dialog|serve|extra"));
  // The trailing space is kept, and a data: URI gives a remote origin.
  send(f, call("greet "), "data:text/html,x");
  EXPECT_EQ(f.checked, (std::vector<std::string>{"plugin:dialog|serve|extra main main local",
                                                  "greet  main main remote:data:text/html,x"}));
  // C is cut at a second bar.
  EXPECT_EQ(f.dialog.names, std::vector<std::string>{"serve"});
}

TEST(BridgeRouter, RefusesFacilityCallsThatTheCheckDoesNotAdmit) {
  Fixture f;
  f.admit = false;
  EXPECT_EQ(failure_text(send(f, call("plugin:dialog|serve"))), "Command plugin:dialog|serve not allowed by ACL");
  // The check comes before any facility is looked for.
  EXPECT_EQ(failure_text(send(f, call("plugin:nosuch|x"))), "Command plugin:nosuch|x not allowed by ACL");
  EXPECT_EQ(failure_text(send(f, call("plugin:dialog"))), "Command plugin:dialog not allowed by ACL");
  Fixture admitted;
  // Even with admit left true, a remote page is refused, because the fake check only gives entries
  // to the local origin.
  EXPECT_EQ(failure_text(send(admitted, call("plugin:dialog|serve"), "about:blank")),
            "Command plugin:dialog|serve not allowed by ACL");
  EXPECT_TRUE(f.dialog.names.empty());
  EXPECT_TRUE(admitted.dialog.names.empty());
}

TEST(BridgeRouter, RoutesAdmittedFacilityCallsWithTheirEntries) {
  Fixture f;
  auto served = send(f, call("plugin:dialog|serve"));
  ASSERT_EQ(served.replies, 1);
  EXPECT_TRUE(served.reply->ok);
  // The reply's json is the serialized value, so the string "served" arrives with its quotes.
  EXPECT_EQ(served.reply->json, "\"served\"");
  ASSERT_TRUE(f.dialog.entries);
  // The single entry made by the check is forwarded to the facility unchanged.
  EXPECT_EQ(f.dialog.entries->size(), 1u);

  // A facility returning false gives the "not found" text with the name only, not the full
  // command.
  EXPECT_EQ(failure_text(send(f, call("plugin:dialog|other"))), "Command other not found");
  // When the lookup returns nullptr, the facility id appears in the "plugin ... not found" text.
  EXPECT_EQ(failure_text(send(f, call("plugin:nosuch|x"))), "plugin nosuch not found");
  EXPECT_EQ(failure_text(send(f, call("plugin:dialog|throws"))), "facility fault");
  EXPECT_TRUE(f.own_calls.empty());
}

TEST(BridgeRouter, OwnCommandsGoToTheHandlerWhateverTheOrigin) {
  Fixture f;
  f.admit = false;
  // Own commands pass with admit false and from about:blank, because the fake check refuses own
  // commands only when has_app_permissions is set.
  auto mine = send(f, call("mine"), "about:blank");
  ASSERT_EQ(mine.replies, 1);
  EXPECT_TRUE(mine.reply->ok);
  EXPECT_EQ(failure_text(send(f, call("foo"))), "Command foo not found");
  // An empty command still goes to the handler, and its name appears empty in the text, leaving
  // two spaces.
  EXPECT_EQ(failure_text(send(f, call(""))), "Command  not found");
  EXPECT_EQ(f.own_calls, (std::vector<std::string>{"mine", "foo", ""}));

  // Were the program's commands listed in the set, they would be checked too.
  Fixture checked;
  checked.admit = false;
  checked.has_app_permissions = true;
  // The refusal comes from the check, so "mine" never reaches the handler here.
  EXPECT_EQ(failure_text(send(checked, call("mine"))), "Command mine not allowed by ACL");
}

TEST(BridgeRouter, CarriesPayloads) {
  struct Case {
    Json message;
    shell::Payload expected;
  };
  Json bytes = call("mine");
  bytes.erase("payload");
  // "AAEC/w==" decodes to the bytes 0, 1, 2 and 255, which come back as Bytes instead of JSON.
  bytes["bytes"] = "AAEC/w==";
  Json none = call("mine");
  none.erase("payload");
  for (const auto& [message, expected] : std::vector<Case>{
           {call("mine", Json{{"a", 1}}), Json{{"a", 1}}},
           {bytes, Bytes{0, 1, 2, 255}},
           {none, Json::object()},
       }) {
    auto parsed = shell::parse_bridge_message(message.dump());
    ASSERT_TRUE(parsed) << message;
    EXPECT_EQ(parsed->payload, expected) << message;
  }
  std::vector<Json> refused;
  // btoa writes canonical Base64 only: short padding, set unused bits and
  // symbols after padding come from no core script.
  for (const char* text : {"AA=", "QR==", "QQ=Q"}) {
    refused.push_back(bytes);
    refused.back()["bytes"] = text;
  }
  Json both = bytes;
  both["payload"] = Json::object();
  refused.push_back(both);
  // Each form is refused as a whole message, and so is a message carrying both "payload" and
  // "bytes".
  for (const Json& message : refused) EXPECT_FALSE(shell::parse_bridge_message(message.dump())) << message;
}

TEST(BridgeRouter, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
  // JSON.stringify's text for strings with lone surrogates, as the page
  // sends it: a lone low and a lone high surrogate, a proper pair, and an
  // escaped backslash followed by the letters "ud800", which is no escape.
  const std::string text = std::string(R"({"key":")") + kKey +
                           R"(","cmd":"gr\udc00eet",)"
                           R"("payload":{"name":"a\ud800b\ud83d\ude00c\\ud800"}})";
  auto parsed = shell::parse_bridge_message(text);
  ASSERT_TRUE(parsed) << parsed.error();
  // The lone low surrogate becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(parsed->cmd, "gr\xEF\xBF\xBD" "eet");
  // The lone high surrogate also becomes U+FFFD, the proper pair becomes its one four-byte UTF-8
  // character, and the escaped backslash keeps "ud800" as plain letters.
  EXPECT_EQ(std::get<Json>(parsed->payload)["name"], "a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80" "c\\ud800");
}

// The text of a call whose `name` argument is `inner` inside `levels` arrays:
// the message nests levels + 2 deep. Made as text, since writing so deep a
// value would recurse as deep.
std::string nested_call(const std::string& key, const std::string& cmd, std::size_t levels,
                        const std::string& inner = "\"x\"") {
  // For example, levels 3 gives {"key":...,"cmd":...,"payload":{"name":[[["x"]]]}}, which is five
  // levels deep: the outer object, the payload object and three arrays.
  return R"({"key":")" + key + R"(","cmd":")" + cmd + R"(","payload":{"name":)" + std::string(levels, '[') + inner +
         std::string(levels, ']') + "}}";
}

Outcome send_text(Fixture& f, const std::string& text) {
  Outcome outcome;
  shell::Caller caller{nullptr, nullptr, "tessarine://localhost/index.html", "main", "main"};
  outcome.routed = f.router().route(text, caller, [&](CommandReply r) {
    outcome.replies++;
    outcome.reply = std::move(r);
  });
  return outcome;
}

TEST(BridgeRouter, AnswersACallNestedPastTheLimitWithOneErrorBeforeAnyCheck) {
  // With nested_call, levels limit-2 reaches exactly this depth, and levels limit-1 is one past
  // it.
  constexpr std::size_t limit = shell::MAX_MESSAGE_DEPTH;
  Fixture f;
  // Whatever the command, and also with a lone surrogate that the reader
  // must mend first, as deep as a web process may send.
  for (const char* cmd : {"mine", "nosuch", "plugin:dialog|serve", "plugin:nosuch|x", R"(mi\udc00ne)"}) {
    SCOPED_TRACE(cmd);
    // Both far past the limit and only one level past, each command gets the single too-deep
    // error.
    EXPECT_EQ(failure_text(send_text(f, nested_call(kKey, cmd, 150000))), shell::too_deep_text());
    EXPECT_EQ(failure_text(send_text(f, nested_call(kKey, cmd, limit - 1))), shell::too_deep_text());
  }
  // A too-deep call is answered before the check, the facility and the own handler are reached.
  EXPECT_TRUE(f.checked.empty());
  EXPECT_TRUE(f.own_calls.empty());
  EXPECT_TRUE(f.dialog.names.empty());

  // At levels equal to limit the message is too deep, yet parsing still succeeds, flags it and
  // keeps the key and the command, so the router can answer it.
  auto parsed = shell::parse_bridge_message(nested_call(kKey, "mine", limit));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->too_deep);
  EXPECT_EQ(parsed->key, kKey);
  EXPECT_EQ(parsed->cmd, "mine");

  // Without the run's key, or without a command, a deep message is no call.
  std::string keyless = nested_call(kKey, "mine", 150000);
  // Renaming the "cmd" field leaves the message with no command.
  keyless.replace(keyless.find(R"("cmd")"), 5, R"("cmX")");
  // A deep message with the wrong key or without a command is ignored, with no reply.
  for (const std::string& text : {nested_call("wrong", "mine", 150000), keyless}) {
    auto o = send_text(f, text);
    EXPECT_FALSE(o.routed);
    EXPECT_EQ(o.replies, 0);
  }

  // At the limit, and with brackets inside strings, the call goes through;
  // so does the next call after the refused ones.
  const std::string brackets = R"("\"[[[)" + std::string(2 * limit, '[') + R"(\\")";
  for (const std::string& text : {nested_call(kKey, "mine", limit - 2), nested_call(kKey, "mine", 1, brackets),
                                  call("mine").dump()}) {
    auto o = send_text(f, text);
    ASSERT_EQ(o.replies, 1) << text.substr(0, 80);
    EXPECT_TRUE(o.reply->ok) << o.reply->json;
  }
  // All three calls after the refused ones reached the own handler.
  EXPECT_EQ(f.own_calls.size(), 3u);
}

}  // namespace

namespace {

TEST(BridgeRouter, WithTheCompiledSetAdmitsItsKeysFromWindowMainOnly) {
  // The compiled set and the real check_acl, in place of the fake check used above.
  const config::CapabilitySet set = config::build_capability_set();
  RecordingFacility dialog("dialog");
  RecordingFacility fs("fs");
  shell::BridgeRouter router(
      kKey,
      [&](const std::string& cmd, const std::string& window, const std::string& webview,
          const config::Origin& origin) { return config::check_acl(set, cmd, window, webview, origin); },
      [&](std::string_view id) -> shell::Facility* {
        if (id == "dialog") return &dialog;
        if (id == "fs") return &fs;
        return nullptr;
      },
      [](shell::CommandRequest) { return false; });
  // Sends from a window whose label is also used as the webview label, and returns the reply's
  // error text, or "no reply".
  auto send_from = [&](std::string cmd, std::string window) {
    std::optional<CommandReply> reply;
    shell::Caller caller{nullptr, nullptr, "tessarine://localhost/index.html", window, window};
    router.route(call(cmd).dump(), caller, [&](CommandReply r) { reply = std::move(r); });
    return reply ? Json::parse(reply->json).get<std::string>() : std::string("no reply");
  };
  // Admitted by the set and handed to the fake facility, which returns false for "message".
  EXPECT_EQ(send_from("plugin:dialog|message", "main"), "Command message not found");  // reached the fake
  EXPECT_EQ(dialog.names, std::vector<std::string>{"message"});
  ASSERT_TRUE(dialog.entries);
  EXPECT_EQ(dialog.entries->size(), 1u);
  EXPECT_EQ(send_from("plugin:fs|scope-app-index", "main"), "Command scope-app-index not found");
  // Admitted by the set, but no facility has the id "window".
  EXPECT_EQ(send_from("plugin:window|title", "main"), "plugin window not found");
  EXPECT_EQ(send_from("plugin:dialog|message", "other"), "Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(send_from("plugin:fs|write_file", "main"), "Command plugin:fs|write_file not allowed by ACL");
  // Own commands pass the set from any window, and the handler's false gives "not found".
  EXPECT_EQ(send_from("greet", "other"), "Command greet not found");
  // Of all the calls above, only the first one reached the dialog facility.
  EXPECT_EQ(dialog.names.size(), 1u);
}

}  // namespace
