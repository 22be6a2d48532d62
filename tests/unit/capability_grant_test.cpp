// Resolving capability grants against the manifests, and the proof that the
// compiled capability set is the resolution of the program's grant.

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/capability/capability_set.h"
#include "config/capability/compiled_set.h"
#include "config/capability/grant.h"

namespace {

using config::CapabilityGrant;
using config::GlobPattern;
using config::ManifestMap;
using config::ResolvedGrant;
using config::ScopeValue;
using testing::ElementsAre;
using testing::HasSubstr;
using Strings = std::vector<std::string>;

// Built once on the first call and kept in a function-local static, so every test reads the same
// manifests without rebuilding them; resolve() takes it as its default argument.
const ManifestMap& manifests() {
  static const ManifestMap built = config::build_permission_manifests();
  return built;
}

// Returns the compiled GlobPattern itself rather than the result wrapper, so patterns can sit
// inline in designated initializers and ElementsAre lists.
GlobPattern glob(std::string_view text) { return *GlobPattern::compile(text); }

// Every grant here targets the window pattern "main", no webviews and a local origin, so the tests
// that vary only the permission list get entries whose windows and origin are fixed.
CapabilityGrant grant_of(Strings permissions) {
  return {.windows = {glob("main")}, .webviews = {}, .origin = config::OriginRule::local(),
          .permissions = std::move(permissions)};
}

// A resolution error becomes a test failure and an empty ResolvedGrant is returned, so the
// expectations that follow fail on contents instead of dereferencing an error.
ResolvedGrant resolve(const Strings& permissions, const ManifestMap& from = manifests()) {
  auto resolved = config::resolve_grant(from, grant_of(permissions));
  EXPECT_TRUE(resolved) << resolved.error();
  return resolved ? *std::move(resolved) : ResolvedGrant{};
}

// Keys come out in the map's iteration order; the expected lists are sorted (see prefixed and the
// sorted union below), so these comparisons rely on the maps iterating in ascending key order.
template <class Map>
Strings keys_of(const Map& map) {
  Strings keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Each scope value must hold a map whose values are strings; std::get throws otherwise, which
// gtest reports as a failure. For example, single_entry_map("path", "$HOME") gives "path=$HOME".
Strings texts_of(const std::vector<ScopeValue>& values) {
  Strings texts;
  for (const ScopeValue& value : values)
    for (const auto& [key, text] : std::get<ScopeValue::Map>(value.value))
      texts.push_back(key + "=" + std::get<std::string>(text.value));
  return texts;
}

// Sorting lets a case list names in manifest order and still compare against sorted keys: dialog's
// ask, confirm, message, save, open become ...|ask, ...|confirm, ...|message, ...|open, ...|save.
Strings prefixed(std::string_view prefix, const Strings& names) {
  Strings keys;
  for (const std::string& name : names) keys.push_back(std::string(prefix) + name);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A command key is "plugin:" plus the manifest key without its "core:" part, then "|" and the
// command, e.g. core:resources gives plugin:resources|close. fs:deny-default only denies, so it
// yields no allowed keys, and fs:default yields scope-app-index and scope-app-recursive because
// create-app-specific-dirs and read-app-specific-dirs-recursive list those names among their
// commands.
TEST(ResolveGrant, DefaultSetsYieldTheirCommandKeys) {
  struct Case {
    Strings permissions;
    Strings keys;
  };
  const Case cases[] = {
      {{"core:resources:default"}, {"plugin:resources|close"}},
      {{"dialog:default"}, prefixed("plugin:dialog|", {"ask", "confirm", "message", "save", "open"})},
      {{"fs:default"},
       prefixed("plugin:fs|", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                               "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"})},
      {{"opener:default"}, {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}},
      {{"core:webview:default"},
       prefixed("plugin:webview|",
                {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"})},
      {{"fs:deny-default"}, {}},
      {{"core:image:allow-new", "core:menu:allow-new", "core:tray:allow-new"},
       {"plugin:image|new", "plugin:menu|new", "plugin:tray|new"}},
      {{"fs:allow-home-meta"}, prefixed("plugin:fs|", {"read_dir", "stat", "lstat", "fstat", "exists", "size"})},
  };
  // SCOPED_TRACE prints the permission list with any failure in the loop, so a failing case can be
  // told apart from the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.permissions));
    EXPECT_EQ(keys_of(resolve(c.permissions).allowed_commands), c.keys);
  }
}

// The module counts 7+4+5+22+8+1+11+4+26 add up to 88. The concatenated module keys are sorted but
// not deduplicated, so their equality with core's unique keys also shows that no two modules share
// a key.
TEST(ResolveGrant, CoreDefaultIsTheUnionOfTheModuleDefaults) {
  const ResolvedGrant core = resolve({"core:default"});
  EXPECT_EQ(core.allowed_commands.size(), 88u);
  const std::pair<const char*, std::size_t> modules[] = {{"app", 7},  {"event", 4},      {"image", 5},
                                                         {"menu", 22}, {"path", 8},      {"resources", 1},
                                                         {"tray", 11}, {"webview", 4},   {"window", 26}};
  Strings union_of_modules;
  for (const auto& [module, count] : modules) {
    const ResolvedGrant one = resolve({"core:" + std::string(module) + ":default"});
    EXPECT_EQ(one.allowed_commands.size(), count) << module;
    for (const auto& [key, entries] : one.allowed_commands) union_of_modules.push_back(key);
  }
  std::sort(union_of_modules.begin(), union_of_modules.end());
  EXPECT_EQ(keys_of(core.allowed_commands), union_of_modules);
  // These commands have allow- permissions of their own, but none of them is in a module's default
  // set, so core:default leaves them out.
  for (const char* outside : {"plugin:webview|create_webview", "plugin:app|app_hide", "plugin:window|toggle_maximize",
                              "plugin:window|set_always_on_top", "plugin:window|set_title"})
    EXPECT_FALSE(core.allowed_commands.contains(outside)) << outside;
  EXPECT_TRUE(core.allowed_commands.contains("plugin:window|internal_toggle_maximize"));
  EXPECT_TRUE(core.allowed_commands.contains("plugin:window|is_always_on_top"));
  // The core defaults only allow commands, so they add neither scope values nor denials.
  EXPECT_TRUE(core.global_scopes.empty());
  EXPECT_TRUE(core.denied_commands.empty());
}

// A permission with no commands registers its manifest in global_scopes even when it brings no
// values: fs:default produces an "fs" entry that equals an empty ScopeGrant.
TEST(ResolveGrant, PermissionsWithoutCommandsFillTheGlobalScope) {
  const ResolvedGrant fs = resolve({"fs:default"});
  ASSERT_THAT(keys_of(fs.global_scopes), ElementsAre("fs"));
  EXPECT_EQ(fs.global_scopes.at("fs"), config::ScopeGrant{});

  const ResolvedGrant opener = resolve({"opener:default"});
  ASSERT_THAT(keys_of(opener.global_scopes), ElementsAre("opener"));
  // The four url patterns of opener:allow-default-urls come through in manifest order.
  EXPECT_THAT(texts_of(opener.global_scopes.at("opener").allow),
              ElementsAre("url=mailto:*", "url=tel:*", "url=http://*", "url=https://*"));
  EXPECT_TRUE(opener.global_scopes.at("opener").deny.empty());
  EXPECT_FALSE(opener.allowed_commands.contains("plugin:opener|open_path"));

  // A set with a path scope brings its paths; reaching it twice adds them once.
  const ResolvedGrant home = resolve({"fs:allow-home-read", "fs:allow-home-read", "fs:scope-home"});
  // Each path appears once, although allow-home-read is listed twice and scope-home is listed as
  // well.
  EXPECT_THAT(texts_of(home.global_scopes.at("fs").allow), ElementsAre("path=$HOME", "path=$HOME/*"));
  // There are 14 distinct commands and no size, because the duplicated permission is counted once.
  EXPECT_EQ(home.allowed_commands.size(), 14u);
  EXPECT_FALSE(home.allowed_commands.contains("plugin:fs|size"));
}

TEST(ResolveGrant, DenyPermissionsFillTheDeniedCommands) {
  // Allowing and denying the same command puts it in both maps. The allow permission covers two
  // commands and the deny permission covers one.
  const ResolvedGrant both = resolve({"fs:allow-read-text-file-lines", "fs:deny-read-text-file-lines"});
  EXPECT_THAT(keys_of(both.allowed_commands),
              ElementsAre("plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next"));
  EXPECT_THAT(keys_of(both.denied_commands), ElementsAre("plugin:fs|read_text_file_lines"));

  // A set built from only the two command maps; the other constructor arguments are empty or
  // false, so the access checks below depend on the command maps alone.
  config::CapabilitySet set({}, both.allowed_commands, both.denied_commands, {}, {}, false);
  // A default-constructed Origin, passed where the grants were built with OriginRule::local().
  const config::Origin local;
  // The denial overrides the allow for read_text_file_lines, while read_text_file_lines_next,
  // which is only allowed, still resolves.
  EXPECT_FALSE(set.resolve_access("plugin:fs|read_text_file_lines", "main", "main", local));
  EXPECT_TRUE(set.resolve_access("plugin:fs|read_text_file_lines_next", "main", "main", local));
}

// Each resolved entry copies the grant's window and webview patterns and its origin unchanged.
// scope_id stays empty because dialog:allow-message carries no scope values.
TEST(ResolveGrant, EveryEntryCarriesTheGrantsPatternsAndOrigin) {
  CapabilityGrant grant{.windows = {glob("main"), glob("aux-*")},
                        .webviews = {glob("inner")},
                        .origin = config::OriginRule::remote(glob("https://example.org/*")),
                        .permissions = {"dialog:allow-message"}};
  const auto resolved = config::resolve_grant(manifests(), grant);
  ASSERT_TRUE(resolved) << resolved.error();
  const auto& entries = resolved->allowed_commands.at("plugin:dialog|message");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].windows, grant.windows);
  EXPECT_EQ(entries[0].webviews, grant.webviews);
  EXPECT_EQ(entries[0].origin, grant.origin);
  EXPECT_FALSE(entries[0].scope_id);
}

// A small fixture shows what the program's data has no case of.
ManifestMap fixture() {
  // A manifest "t" with shapes the program's manifests lack: a set containing itself, a three-set
  // loop entered from the default set, a diamond, a member that names nothing, and a ring through
  // a second manifest "x".
  ManifestMap map;
  config::PermissionManifest m;
  // The default set's only member is loop-a, so resolving "t:default" walks straight into the
  // loop.
  m.default_set = config::PermissionSetDef{"default", "", {"loop-a"}};
  // Builds a permission that allows the given commands and, optionally, has scope allow values.
  // Its deny lists are left at their defaults.
  const auto add = [&](std::string id, Strings allow, std::optional<std::vector<ScopeValue>> scope = {}) {
    config::PermissionDef p;
    p.identifier = id;
    p.commands.allow = std::move(allow);
    p.scope.allow = std::move(scope);
    m.permissions.emplace(id, std::move(p));
  };
  add("plain", {"do_it"});
  // Has both commands and scope values, so it should produce a command scope rather than a global
  // one.
  add("scoped", {"do_it", "other"}, std::vector{ScopeValue::single_entry_map("path", "$HOME")});
  // Has scope values but no commands, so its paths go to the global scope of "t".
  add("scope-only", {}, std::vector{ScopeValue::single_entry_map("path", "$TEMP")});
  const auto set = [&](std::string id, Strings members) {
    m.permission_sets.emplace(id, config::PermissionSetDef{id, "", std::move(members)});
  };
  set("self", {"plain", "self"});
  set("loop-a", {"plain", "loop-b"});
  set("loop-b", {"loop-c"});
  set("loop-c", {"loop-a"});
  set("diamond", {"left", "right"});
  set("left", {"shared"});
  set("right", {"shared"});
  set("shared", {"scope-only", "plain"});
  set("to-missing", {"plain", "nothing"});
  set("to-other", {"x:ring"});
  map.emplace("t", std::move(m));

  // Because "x" has no default set, "x:default" is refused. Its one set points back at t:to-other,
  // which closes a cycle that crosses manifests.
  config::PermissionManifest x;  // no default set
  x.permission_sets.emplace("ring", config::PermissionSetDef{"ring", "", {"t:to-other"}});
  map.emplace("x", std::move(x));
  return map;
}

// Lookups are case-sensitive ("Fs" is not found). A name without a colon names no manifest. A
// cycle error quotes the set that closes it and the full path from there, e.g. t:loop-a > t:loop-b
// > t:loop-c > t:loop-a.
TEST(ResolveGrant, RefusesMissingReferencesAndCycles) {
  struct Case {
    Strings permissions;
    Strings error_words;
  };
  const Case cases[] = {
      {{"nope:default"}, {"\"nope\"", "not found"}},
      {{"fs:allow-nothing"}, {"\"allow-nothing\"", "\"fs\"", "not found"}},
      {{"Fs:default"}, {"\"Fs\"", "not found"}},
      {{"default"}, {"\"default\"", "names no manifest"}},
      {{"x:default"}, {"\"x\"", "no default set"}},
      {{"t:to-missing"}, {"\"nothing\"", "\"t\"", "not found"}},
      {{"t:self"}, {"\"t:self\"", "contains itself"}},
      {{"t:default"}, {"\"t:loop-a\"", "contains itself", "t:loop-a > t:loop-b > t:loop-c > t:loop-a"}},
      {{"t:to-other"}, {"\"t:to-other\"", "contains itself", "t:to-other > x:ring > t:to-other"}},
  };
  // map.merge moves only the keys the fixture map lacks, so the fixture's "t" and "x" stay as
  // built, and the copied program manifests fill in the rest.
  const ManifestMap with_fixture = [] {
    ManifestMap map = fixture();
    map.merge(ManifestMap(manifests()));
    return map;
  }();
  // Every case must fail, and the error text must contain each expected word.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.permissions));
    const auto resolved = config::resolve_grant(with_fixture, grant_of(c.permissions));
    ASSERT_FALSE(resolved);
    for (const std::string& word : c.error_words) EXPECT_THAT(resolved.error(), HasSubstr(word));
  }
}

// "shared" is reached through both left and right, but its command entry and its $TEMP path are
// each added once, because only a set that is reached again on the same path is a cycle.
TEST(ResolveGrant, ASetReachedTwiceWithoutACycleCountsOnce) {
  const ResolvedGrant diamond = resolve({"t:diamond"}, fixture());
  EXPECT_THAT(keys_of(diamond.allowed_commands), ElementsAre("plugin:t|do_it"));
  EXPECT_EQ(diamond.allowed_commands.at("plugin:t|do_it").size(), 1u);
  EXPECT_THAT(texts_of(diamond.global_scopes.at("t").allow), ElementsAre("path=$TEMP"));
}

// The scoped permission's values become one command scope, and each of its commands points at it
// by id. Entries keep the order in which the permissions were listed, so the plain grant comes
// first. No global "t" scope appears, because both permissions have commands.
TEST(ResolveGrant, CommandsWithScopeValuesGetACommandScope) {
  const ResolvedGrant r = resolve({"t:plain", "t:scoped"}, fixture());
  ASSERT_EQ(r.command_scopes.size(), 1u);
  const auto& [id, scope] = *r.command_scopes.begin();
  EXPECT_THAT(texts_of(scope.allow), ElementsAre("path=$HOME"));
  // do_it has the plain grant and the scoped one; other only the scoped one.
  const auto& do_it = r.allowed_commands.at("plugin:t|do_it");
  ASSERT_EQ(do_it.size(), 2u);
  EXPECT_FALSE(do_it[0].scope_id);
  EXPECT_EQ(do_it[1].scope_id, id);
  EXPECT_EQ(r.allowed_commands.at("plugin:t|other").at(0).scope_id, id);
  EXPECT_FALSE(r.global_scopes.contains("t"));
}

// The compiled capability data must equal a fresh resolution of the program's grant in all four
// maps.
TEST(CompiledSet, EqualsTheResolutionOfTheProgramsGrant) {
  const auto resolved = config::resolve_grant(manifests(), config::compiled::program_grant());
  ASSERT_TRUE(resolved) << resolved.error();
  const ResolvedGrant compiled = config::compiled::resolved_program_grant();
  EXPECT_EQ(resolved->allowed_commands, compiled.allowed_commands);
  EXPECT_EQ(resolved->denied_commands, compiled.denied_commands);
  EXPECT_EQ(resolved->command_scopes, compiled.command_scopes);
  EXPECT_EQ(resolved->global_scopes, compiled.global_scopes);

  const auto& keys = config::compiled::kAllowedCommandKeys;
  // adjacent_find with greater_equal stops at the first pair where a key is not smaller than the
  // next one. Reaching the end therefore means the keys are strictly ascending, with no
  // duplicates.
  EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end())
      << "the written-out keys must be in strictly ascending byte order";
}

// The capability set built at startup uses the same manifests and the same resolved commands. Its
// 104 commands and the two global scopes, fs and opener, come from the program's grant, and each
// entry is bound to the window "main" with a local origin.
TEST(CompiledSet, BuildsTheFieldsOfTheCapabilitySet) {
  const config::CapabilitySet set = config::build_capability_set();
  const ResolvedGrant compiled = config::compiled::resolved_program_grant();
  EXPECT_EQ(set.permission_manifests(), manifests());
  EXPECT_EQ(set.allowed_commands(), compiled.allowed_commands);
  EXPECT_EQ(set.allowed_commands().size(), 104u);
  EXPECT_TRUE(set.denied_commands().empty());
  EXPECT_TRUE(set.command_scopes().empty());
  EXPECT_THAT(keys_of(set.global_scopes()), ElementsAre("fs", "opener"));
  EXPECT_FALSE(set.has_app_permissions());
  EXPECT_TRUE(set.global_scope_cache().empty());
  const auto& entry = set.allowed_commands().at("plugin:dialog|message").at(0);
  EXPECT_THAT(entry.windows, ElementsAre(glob("main")));
  EXPECT_TRUE(entry.webviews.empty());
  EXPECT_TRUE(entry.origin.is_local());
}

}  // namespace
