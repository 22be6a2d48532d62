// The command check on the compiled capability set, access resolution with
// webview patterns and remote origins, global scopes and their cache.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/capability/capability_set.h"

namespace {

using config::AllowedCommandEntry;
using config::CapabilitySet;
using config::GlobPattern;
using config::Origin;
using config::OriginRule;
using config::ScopeValue;
using testing::ElementsAre;

// Built once on first use and shared, read only, by every test in this file.
const CapabilitySet& program_set() {
  static const CapabilitySet set = config::build_capability_set();
  return set;
}

// Dereferences the compile result unchecked, so every pattern given here must compile.
GlobPattern glob(std::string_view text) { return *GlobPattern::compile(text); }

const Origin kLocal{Origin::Kind::Local, {}};
const Origin kRemote{Origin::Kind::Remote, "https://example.org/index.html"};

// An empty refusal marks a case that must be admitted; facility and name are then the expected
// split parts.
struct CheckCase {
  std::string cmd;
  std::string window = "main";
  std::string webview = "main";
  Origin origin = kLocal;
  // Admitted: the split parts; refused: the text.
  std::string refusal;
  std::string facility;
  std::string name;
};

CheckCase admitted(std::string cmd, std::string facility, std::string name) {
  return {.cmd = std::move(cmd), .refusal = {}, .facility = std::move(facility), .name = std::move(name)};
}
// The expected text is built from the command as sent, e.g. "Command plugin:dialog not allowed by
// ACL".
CheckCase refused(std::string cmd, std::string window = "main", std::string webview = "main",
                  Origin origin = kLocal) {
  std::string text = "Command " + cmd + " not allowed by ACL";
  return {std::move(cmd), std::move(window), std::move(webview), std::move(origin), std::move(text), {}, {}};
}

class CommandCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(CommandCheck, AdmitsOrRefusesWithItsText) {
  const CheckCase& c = GetParam();
  const auto decision = config::check_acl(program_set(), c.cmd, c.window, c.webview, c.origin);
  if (!c.refusal.empty()) {
    ASSERT_FALSE(decision) << c.cmd;
    EXPECT_EQ(decision.error(), c.refusal);
    return;
  }
  ASSERT_TRUE(decision) << decision.error();
  EXPECT_EQ(decision->parts.facility, c.facility);
  EXPECT_EQ(decision->parts.name, c.name);
  // A case with an empty facility stands for an own command.
  EXPECT_EQ(decision->parts.is_facility, !c.facility.empty());
  // Facility commands admitted by the program set carry exactly one entry, and own commands carry
  // none.
  if (decision->parts.is_facility) {
    ASSERT_TRUE(decision->entries);
    EXPECT_EQ(decision->entries->size(), 1u);
  } else {
    EXPECT_FALSE(decision->entries);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ProgramSet, CommandCheck,
    testing::Values(
        admitted("plugin:dialog|message", "dialog", "message"), admitted("plugin:dialog|confirm", "dialog", "confirm"),
        admitted("plugin:opener|open_url", "opener", "open_url"), admitted("plugin:window|title", "window", "title"),
        // Admitted here, then refused by the file system, which serves no such command.
        admitted("plugin:fs|scope-app-index", "fs", "scope-app-index"),
        // The program's own commands are never refused by the set.
        admitted("save_file", "", "save_file"), admitted("get_license", "", "get_license"),
        admitted("greet", "", "greet"), admitted("foo", "", "foo"), admitted("", "", ""),
        refused("plugin:fs|write_file"), refused("plugin:window|set_title"), refused("plugin:webview|create_webview"),
        refused("plugin:opener|open_path"), refused("plugin:app|app_hide"),
        // Keys compare byte for byte.
        refused("plugin:Dialog|message"), refused("plugin:dialog|Message"), refused("plugin:dialog|message "),
        refused("plugin:dialog"), refused("plugin:dialog|"), refused("plugin:dialog|message|extra"),
        // No facility of that name: refused here, before any facility is looked for.
        refused("plugin:nosuch|message"),
        // Another window, whatever its webview; a page not on the application's origin.
        refused("plugin:dialog|message", "other", "main"), refused("plugin:dialog|message", "Main", "main"),
        refused("plugin:dialog|message", "", ""), refused("plugin:dialog|message", "main", "main", kRemote),
        refused("plugin:dialog|message", "main", "main", Origin{Origin::Kind::Remote, "tessarine://localhost/"})));

TEST(CommandCheck, TheWebviewLabelAloneDoesNotDecide) {
  // The window "main" and the local origin are enough; any webview label is accepted.
  const auto decision = config::check_acl(program_set(), "plugin:dialog|message", "main", "anything", kLocal);
  EXPECT_TRUE(decision);
}

TEST(CommandCheck, OwnCommandsAreCheckedWhenTheSetSaysSo) {
  config::CommandMap allowed;
  allowed["greet"] = {AllowedCommandEntry{.scope_id = std::nullopt, .windows = {glob("main")}, .webviews = {},
                                          .origin = OriginRule::local()}};
  // With has_app_permissions true, own commands need an allowed entry just as facility commands
  // do.
  const CapabilitySet set({}, std::move(allowed), {}, {}, {}, /*has_app_permissions=*/true);
  EXPECT_TRUE(config::check_acl(set, "greet", "main", "main", kLocal));
  // save_file has no entry, so it is refused once the set checks own commands.
  EXPECT_EQ(config::check_acl(set, "save_file", "main", "main", kLocal).error(),
            "Command save_file not allowed by ACL");
  // greet's entry only admits the window "main".
  EXPECT_EQ(config::check_acl(set, "greet", "other", "other", kLocal).error(), "Command greet not allowed by ACL");
}

TEST(CommandCheck, RefusalTextsOfTheLaterSteps) {
  EXPECT_EQ(config::plugin_not_found_text("nosuch"), "plugin nosuch not found");
  EXPECT_EQ(config::command_not_found_text("scope-app-index"), "Command scope-app-index not found");
  EXPECT_EQ(config::not_allowed_by_acl_text("plugin:fs|write_file"), "Command plugin:fs|write_file not allowed by ACL");
}

TEST(SplitCommand, TakesTheFacilityAndTheNameUpToASecondBar) {
  struct Case {
    const char* cmd;
    bool is_facility;
    const char* facility;
    const char* name;
  };
  const Case cases[] = {
      {"plugin:dialog|message", true, "dialog", "message"}, {"plugin:dialog", true, "dialog", ""},
      {"plugin:dialog|", true, "dialog", ""},               {"plugin:a|b|c|d", true, "a", "b"},
      {"plugin:|x", true, "", "x"},                         {"plugin:", true, "", ""},
      {"Plugin:dialog|message", false, "", "Plugin:dialog|message"},
      {"save_file", false, "", "save_file"},
  };
  for (const Case& c : cases) {
    const config::CommandParts parts = config::split_command(c.cmd);
    EXPECT_EQ(parts.is_facility, c.is_facility) << c.cmd;
    EXPECT_EQ(parts.facility, c.facility) << c.cmd;
    EXPECT_EQ(parts.name, c.name) << c.cmd;
  }
}

// An entry admits a call when its window pattern matches the window or its webview pattern matches
// the webview, and its origin rule matches the origin.
TEST(ResolveAccess, KeepsTheEntriesThatAdmitTheCallInListOrder) {
  const auto entry = [](std::vector<GlobPattern> windows, std::vector<GlobPattern> webviews, OriginRule origin,
                        std::uint64_t id) {
    return AllowedCommandEntry{.scope_id = id, .windows = std::move(windows), .webviews = std::move(webviews),
                               .origin = std::move(origin)};
  };
  config::CommandMap allowed;
  allowed["plugin:x|go"] = {
      entry({glob("main")}, {}, OriginRule::local(), 1),
      entry({}, {glob("panel-*")}, OriginRule::local(), 2),
      entry({glob("*")}, {}, OriginRule::remote(glob("https://example.org/*")), 3),
      entry({glob("ma?n")}, {}, OriginRule::local(), 4),
  };
  const CapabilitySet set({}, std::move(allowed), {}, {}, {}, false);
  const auto ids = [&](std::string_view window, std::string_view webview, const Origin& origin) {
    std::vector<std::uint64_t> out;
    if (const auto entries = set.resolve_access("plugin:x|go", window, webview, origin))
      for (const auto& e : *entries) out.push_back(*e.scope_id);
    return out;
  };
  // Entries 1 and 4 both match "main" ("ma?n"); entry 2 needs a panel-* webview and entry 3 a
  // remote origin.
  EXPECT_THAT(ids("main", "main", kLocal), ElementsAre(1, 4));
  // Entry 2 has no window patterns and admits the call through its webview alone.
  EXPECT_THAT(ids("other", "panel-left", kLocal), ElementsAre(2));
  EXPECT_THAT(ids("main", "panel-left", kLocal), ElementsAre(1, 2, 4));
  EXPECT_THAT(ids("main", "main", kRemote), ElementsAre(3));
  EXPECT_THAT(ids("main", "main", Origin{Origin::Kind::Remote, "https://evil.example/"}), ElementsAre());
  EXPECT_THAT(ids("other", "other", kLocal), ElementsAre());
  // No admitting entry gives an empty result rather than an empty list; ids turns it into an empty
  // vector.
  EXPECT_FALSE(set.resolve_access("plugin:x|go", "other", "other", kLocal));
  EXPECT_FALSE(set.resolve_access("plugin:x|gone", "main", "main", kLocal));
}

TEST(ResolveAccess, ADenialRefusesOnlyTheCallsItCovers) {
  const auto entry = [](std::string_view window) {
    return AllowedCommandEntry{.scope_id = std::nullopt, .windows = {glob(window)}, .webviews = {},
                               .origin = OriginRule::local()};
  };
  config::CommandMap allowed, denied;
  allowed["plugin:x|go"] = {entry("*")};
  denied["plugin:x|go"] = {entry("aux")};
  const CapabilitySet set({}, std::move(allowed), std::move(denied), {}, {}, false);
  EXPECT_TRUE(set.resolve_access("plugin:x|go", "main", "main", kLocal));
  // The deny entry for window "aux" wins over the allow "*" for that window only.
  EXPECT_FALSE(set.resolve_access("plugin:x|go", "aux", "aux", kLocal));
}

TEST(GlobalScopes, OfTheProgramSet) {
  const auto urls = [](const config::ScopeGrant& scope) {
    std::vector<std::string> out;
    for (const ScopeValue& v : scope.allow) out.push_back(to_json(v).dump());
    return out;
  };
  // The opener's global allow list in its set order: mailto, tel, http and https patterns.
  EXPECT_THAT(urls(program_set().global_scope("opener")),
              ElementsAre(R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                          R"({"url":"https://*"})"));
  EXPECT_TRUE(program_set().global_scope("opener").deny.empty());
  // Other facilities, a name differing only in case, and the empty name all give empty scopes.
  for (std::string_view empty : {"fs", "dialog", "__app-acl__", "Opener", ""}) {
    EXPECT_TRUE(program_set().global_scope(empty).allow.empty()) << empty;
    EXPECT_TRUE(program_set().global_scope(empty).deny.empty()) << empty;
  }
  EXPECT_EQ(program_set().command_scope(0), nullptr);
}

// The link opener's check: the URL against each allow pattern of its scope.
TEST(GlobalScopes, TheOpenerPatternsAdmitOnlyTheirSchemes) {
  std::vector<GlobPattern> allow;
  for (const ScopeValue& v : program_set().global_scope("opener").allow)
    allow.push_back(glob(to_json(v).at("url").get<std::string>()));
  const auto opens = [&](std::string_view url) {
    // A URL opens when any allow pattern matches it.
    return std::any_of(allow.begin(), allow.end(), [&](const GlobPattern& p) { return p.matches(url); });
  };
  for (const char* url : {"https://example.org/a?b#c", "http://localhost:8080/", "mailto:someone@example.org",
                          "tel:+390212345"})
    EXPECT_TRUE(opens(url)) << url;
  // Matching is case sensitive and anchored, so an upper-case scheme, a leading space or a missing
  // "//" are all refused.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.org", "ftp://example.org",
                          "tessarine://localhost/index.html", " https://example.org", "https:example.org"})
    EXPECT_FALSE(opens(url)) << url;
}

TEST(GlobalScopes, AreConvertedOncePerTypeAndSurviveAMove) {
  CapabilitySet set = config::build_capability_set();
  std::atomic<int> conversions = 0;
  const auto convert = [&](const config::ScopeGrant& scope) {
    ++conversions;
    return std::vector<std::string>(scope.allow.size(), "converted");
  };
  std::vector<std::shared_ptr<const std::vector<std::string>>> got(8);
  std::vector<std::thread> threads;
  for (auto& slot : got)
    threads.emplace_back([&] { slot = set.cached_global_scope<std::vector<std::string>>("opener", convert); });
  for (auto& t : threads) t.join();
  for (const auto& value : got) EXPECT_EQ(value, got[0]);
  // Four values, one for each allow pattern of the opener.
  EXPECT_EQ(got[0]->size(), 4u);

  const int after_first = conversions;
  CapabilitySet moved = std::move(set);
  EXPECT_EQ(moved.cached_global_scope<std::vector<std::string>>("opener", convert), got[0]);
  // The moved-to set keeps the cache: it returns the same pointer without converting again.
  EXPECT_EQ(conversions, after_first);
  // Another facility or another type has its own slot.
  EXPECT_EQ(moved.cached_global_scope<std::vector<std::string>>("fs", convert)->size(), 0u);
  EXPECT_EQ(*moved.cached_global_scope<int>("opener", [](const config::ScopeGrant&) { return 7; }), 7);
  // No command scope with id 1 exists, so no value is made.
  EXPECT_EQ(moved.cached_command_scope<int>(1, [](const config::ScopeGrant&) { return 7; }), nullptr);
}

TEST(ScopeValueJson, KeepsTheShapeAndKindOfEveryValue) {
  ScopeValue::Map map;
  map.emplace("b", ScopeValue{ScopeValue::List{ScopeValue{nullptr}, ScopeValue{true},
                                               ScopeValue{ScopeValue::Number{std::int64_t{-3}}},
                                               ScopeValue{ScopeValue::Number{0.5}}}});
  map.emplace("a", ScopeValue{std::string("text")});
  map.emplace("B", ScopeValue{ScopeValue::Map{}});
  const nlohmann::json json = to_json(ScopeValue{std::move(map)});
  // Map keys come out in byte order, so "B" sorts before "a".
  EXPECT_EQ(json.dump(), R"({"B":{},"a":"text","b":[null,true,-3,0.5]})");
  // Integers stay integers and floats stay floats through the conversion.
  EXPECT_TRUE(json.at("b").at(2).is_number_integer());
  EXPECT_TRUE(json.at("b").at(3).is_number_float());
}

}  // namespace
