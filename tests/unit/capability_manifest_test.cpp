// The 13 permission manifests: their shape, order and the entries that depart
// from the plain allow-/deny- rule.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/capability/manifest.h"

namespace {

using config::ManifestMap;
using config::PermissionDef;
using config::PermissionManifest;
using config::ScopeValue;
using testing::ElementsAre;
using Strings = std::vector<std::string>;

// Built once in a function-local static and shared by every test in this file.
const ManifestMap& manifests() {
  static const ManifestMap built = config::build_permission_manifests();
  return built;
}

// Finds the manifest by string_view and does not check for end(), so it must be called only with
// keys that exist; the first test asserts that all thirteen are present.
const PermissionManifest& manifest(std::string_view key) { return manifests().find(key)->second; }

template <class Map>
Strings keys_of(const Map& map) {
  Strings keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Each scope value must be a map with exactly one entry, stored under key and holding a string.
// map.at throws if key is missing, and gtest reports that as a failure.
Strings texts_of(const std::vector<ScopeValue>& values, const std::string& key) {
  Strings texts;
  for (const ScopeValue& value : values) {
    const auto& map = std::get<ScopeValue::Map>(value.value);
    EXPECT_EQ(map.size(), 1u);
    texts.push_back(std::get<std::string>(map.at(key).value));
  }
  return texts;
}

// The sets count adds one default set per manifest: twelve manifests have 0+1 and fs has 151+1,
// giving 164. The permission counts sum to 471. The key order "core", "core:app", ...,
// "core:window", "dialog", "fs", "opener" is byte order, with "core" first because it is a prefix
// of the others.
TEST(Manifests, HaveTheThirteenKeysWithTheirSizes) {
  struct Shape {
    const char* key;
    std::size_t permissions, default_members, sets;
  };
  const Shape shapes[] = {{"core", 0, 9, 0},          {"core:app", 28, 7, 0},    {"core:event", 8, 4, 0},
                          {"core:image", 10, 5, 0},   {"core:menu", 44, 22, 0},  {"core:path", 16, 8, 0},
                          {"core:resources", 2, 1, 0}, {"core:tray", 22, 11, 0}, {"core:webview", 36, 4, 0},
                          {"core:window", 152, 26, 0}, {"dialog", 10, 5, 0},     {"fs", 136, 3, 151},
                          {"opener", 7, 3, 0}};
  Strings expected_keys;
  std::size_t permissions = 0, sets = 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.key);
    expected_keys.push_back(shape.key);
    ASSERT_TRUE(manifests().contains(shape.key));
    const PermissionManifest& m = manifest(shape.key);
    EXPECT_EQ(m.permissions.size(), shape.permissions);
    EXPECT_EQ(m.permission_sets.size(), shape.sets);
    // Asserted, not just expected, because the lines below dereference default_set.
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->members.size(), shape.default_members);
    EXPECT_FALSE(m.global_scope_schema);
    permissions += m.permissions.size();
    sets += m.permission_sets.size() + 1;
  }
  EXPECT_EQ(keys_of(manifests()), expected_keys);
  EXPECT_EQ(permissions, 471u);
  EXPECT_EQ(sets, 164u);
}

// This test dereferences default_set without checking it; the test above asserts that every
// manifest has one.
TEST(Manifests, EveryRecordIsKeyedByItsIdentifierWithNoOptionalFields) {
  for (const auto& [key, m] : manifests()) {
    SCOPED_TRACE(key);
    EXPECT_EQ(m.default_set->description, "");
    for (const auto& [id, permission] : m.permissions) {
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.description || permission.platforms || permission.version) << id;
      EXPECT_FALSE(permission.scope.deny) << id;
    }
    for (const auto& [id, set] : m.permission_sets) {
      EXPECT_EQ(set.identifier, id);
      EXPECT_EQ(set.description, "") << id;
    }
  }
}

// A member names an entry of its own manifest, or "key:identifier" one of
// another manifest ("default" there meaning its default set).
TEST(Manifests, EverySetMemberNamesAnExistingEntry) {
  // A member name of "default" means the manifest's default set; any other name must be a
  // permission or a named set.
  const auto exists = [](std::string_view key, std::string_view name) {
    const auto it = manifests().find(key);
    if (it == manifests().end()) return false;
    if (name == "default") return it->second.default_set.has_value();
    return it->second.permissions.contains(name) || it->second.permission_sets.contains(name);
  };
  for (const auto& [key, m] : manifests()) {
    // The default set is checked along with the named sets, since its members follow the same
    // naming rule.
    std::vector<const config::PermissionSetDef*> sets{&*m.default_set};
    for (const auto& [id, set] : m.permission_sets) sets.push_back(&set);
    for (const auto* set : sets)
      for (const std::string& member : set->members) {
        // rfind is used because manifest keys contain colons of their own: "core:path:default"
        // splits into the key "core:path" and the name "default".
        const auto colon = member.rfind(':');
        const bool found = colon == std::string::npos
                               ? exists(key, member)
                               : exists(std::string_view(member).substr(0, colon), member.substr(colon + 1));
        EXPECT_TRUE(found) << key << " / " << set->identifier << " / " << member;
      }
  }
}

// Set members keep their stored order and are not sorted; dialog, for example, keeps allow-save
// before allow-open.
TEST(Manifests, DefaultSetsKeepTheirStoredOrder) {
  EXPECT_THAT(manifest("core").default_set->members,
              ElementsAre("core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                          "core:tray:default"));
  EXPECT_THAT(manifest("dialog").default_set->members,
              ElementsAre("allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"));
  EXPECT_THAT(manifest("fs").default_set->members,
              ElementsAre("create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"));
  EXPECT_THAT(manifest("opener").default_set->members,
              ElementsAre("allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"));
  const auto& window = manifest("core:window").default_set->members;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
}

// Outside fs and opener, each manifest is a list of allow-/deny- pairs. Byte-ordered keys put
// every allow- before every deny-, and the equal-count check fits "core", which has zero
// permissions on each side.
TEST(Manifests, CommandPairManifestsSortAllowBeforeDeny) {
  for (const auto& [key, m] : manifests()) {
    if (key == "fs" || key == "opener") continue;
    SCOPED_TRACE(key);
    const Strings ids = keys_of(m.permissions);
    const auto first_deny = std::find_if(ids.begin(), ids.end(), [](const std::string& id) {
      return id.starts_with("deny-");
    });
    EXPECT_TRUE(std::all_of(ids.begin(), first_deny, [](const auto& id) { return id.starts_with("allow-"); }));
    EXPECT_TRUE(std::all_of(first_deny, ids.end(), [](const auto& id) { return id.starts_with("deny-"); }));
    EXPECT_EQ(first_deny - ids.begin(), ids.end() - first_deny);
  }
  // A shorter identifier sorts before any longer one that starts with it, so "allow-remove" comes
  // directly before "allow-remove-at".
  const Strings menu = keys_of(manifest("core:menu").permissions);
  const auto remove = std::find(menu.begin(), menu.end(), "allow-remove");
  ASSERT_NE(remove, menu.end());
  EXPECT_EQ(*(remove + 1), "allow-remove-at");
}

// '-' (0x2D) sorts before 'c' (0x63), so "scope-app-recursive" comes before "scope-appcache", and
// "allow-app-write-recursive" comes before "allow-appcache-meta".
TEST(Manifests, IterateInByteOrderOfIdentifiers) {
  const Strings fs = keys_of(manifest("fs").permissions);
  EXPECT_EQ(fs.front(), "allow-copy-file");
  EXPECT_EQ(fs.back(), "write-files");
  const auto app_recursive = std::find(fs.begin(), fs.end(), "scope-app-recursive");
  ASSERT_NE(app_recursive, fs.end());
  EXPECT_EQ(*(app_recursive + 1), "scope-appcache");

  const Strings sets = keys_of(manifest("fs").permission_sets);
  EXPECT_EQ(sets.front(), "allow-app-meta");
  EXPECT_EQ(sets.back(), "deny-default");
  EXPECT_EQ(sets[sets.size() - 2], "allow-video-write-recursive");
  const auto app_write = std::find(sets.begin(), sets.end(), "allow-app-write-recursive");
  ASSERT_NE(app_write, sets.end());
  EXPECT_EQ(*(app_write + 1), "allow-appcache-meta");

  EXPECT_THAT(keys_of(manifest("opener").permissions),
              ElementsAre("allow-default-urls", "allow-open-path", "allow-open-url", "allow-reveal-item-in-dir",
                          "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir"));
  // opener keeps its default only in default_set, and it has no named sets at all.
  EXPECT_FALSE(manifest("opener").permission_sets.contains("default"));
  EXPECT_FALSE(manifest("opener").permission_sets.contains("allow-app-meta"));
}

// None of these prefixes is a prefix of another, so no identifier is counted twice. Because the
// counts add up to all 136 fs permissions, each identifier has exactly one of these prefixes. The
// bare "scope" permission is counted under "scope".
TEST(Manifests, FsIdentifiersByPrefix) {
  const std::pair<const char*, int> prefixes[] = {{"allow-", 25}, {"deny-", 27}, {"create-app-specific-dirs", 1},
                                                  {"read-", 5},   {"scope", 76}, {"write-", 2}};
  int total = 0;
  for (const auto& [prefix, count] : prefixes) {
    const auto& permissions = manifest("fs").permissions;
    EXPECT_EQ(std::count_if(permissions.begin(), permissions.end(),
                            [&](const auto& entry) { return entry.first.starts_with(prefix); }),
              count)
        << prefix;
    total += count;
  }
  EXPECT_EQ(total, 136);
}

// Permissions whose command lists matter: the rule's "_" to "-" and the
// entries of the file system that depart from one command per entry.
TEST(Manifests, PermissionsAllowAndDenyTheirCommands) {
  struct Case {
    const char* manifest;
    const char* identifier;
    Strings allow, deny;
  };
  const Case cases[] = {
      {"core:window", "allow-set-title-bar-style", {"set_title_bar_style"}, {}},
      {"core:window", "deny-set-title-bar-style", {}, {"set_title_bar_style"}},
      {"core:app", "deny-hostapp-version", {}, {"hostapp_version"}},
      {"core:tray", "allow-set-show-menu-on-left-click", {"set_show_menu_on_left_click"}, {}},
      {"core:menu", "allow-set-as-windows-menu-for-nsapp", {"set_as_windows_menu_for_nsapp"}, {}},
      {"core:image", "allow-new", {"new"}, {}},
      {"dialog", "allow-save", {"save"}, {}},
      {"opener", "allow-open-path", {"open_path"}, {}},
      {"opener", "deny-open-url", {}, {"open_url"}},
      {"opener", "allow-default-urls", {}, {}},
      {"fs", "allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, {}},
      {"fs", "deny-read-text-file-lines", {}, {"read_text_file_lines"}},
      {"fs", "allow-read-text-file-lines-next", {"read_text_file_lines_next"}, {}},
      {"fs", "allow-write-file", {"write_file", "open", "write"}, {}},
      {"fs", "deny-write-file", {}, {"write_file"}},
      {"fs", "allow-watch", {"watch"}, {}},
      {"fs",
       "read-all",
       {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"},
       {}},
      {"fs", "read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}, {}},
      {"fs",
       "read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "seek",
        "stat", "lstat", "fstat", "exists"},
       {}},
      {"fs", "read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}, {}},
      {"fs",
       "write-all",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
        "write_text_file"},
       {}},
      {"fs",
       "write-files",
       {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file", "write_text_file"},
       {}},
      {"fs", "create-app-specific-dirs", {"mkdir", "scope-app-index"}, {}},
      {"fs",
       "read-app-specific-dirs-recursive",
       {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "exists",
        "scope-app-recursive"},
       {}},
      {"fs", "scope", {}, {}},
      {"fs", "deny-webview-data-linux", {}, {}},
      {"fs", "scope-home", {}, {}},
  };
  // Asserted so that a missing identifier stops the loop before the iterator is dereferenced.
  for (const Case& c : cases) {
    const auto& permissions = manifest(c.manifest).permissions;
    const auto it = permissions.find(c.identifier);
    ASSERT_NE(it, permissions.end()) << c.manifest << " / " << c.identifier;
    EXPECT_EQ(it->second.commands.allow, c.allow) << c.identifier;
    EXPECT_EQ(it->second.commands.deny, c.deny) << c.identifier;
  }
}

TEST(Manifests, ScopePermissionsCarryTheirPatternsInOrder) {
  struct Case {
    const char* manifest;
    const char* identifier;
    const char* key;
    Strings values;
  };
  const Case cases[] = {
      {"fs", "scope-home", "path", {"$HOME", "$HOME/*"}},
      {"fs", "scope-home-index", "path", {"$HOME"}},
      {"fs", "scope-temp-recursive", "path", {"$TEMP", "$TEMP/**"}},
      {"fs", "scope-localdata", "path", {"$LOCALDATA", "$LOCALDATA/*"}},
      {"fs", "scope-app-index", "path", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
      {"fs",
       "scope-app",
       "path",
       {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*", "$APPCACHE",
        "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}},
      {"fs",
       "scope-app-recursive",
       "path",
       {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**",
        "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}},
      {"opener", "allow-default-urls", "url", {"mailto:*", "tel:*", "http://*", "https://*"}},
  };
  for (const Case& c : cases) {
    const PermissionDef& permission = manifest(c.manifest).permissions.at(c.identifier);
    ASSERT_TRUE(permission.scope.allow) << c.identifier;
    EXPECT_EQ(texts_of(*permission.scope.allow, c.key), c.values) << c.identifier;
  }
  // For these permissions the scope allow is unset, not merely empty.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows", "allow-read-dir"})
    EXPECT_FALSE(manifest("fs").permissions.at(empty).scope.allow) << empty;
}

// Every permission with scope values is a scope- permission with no commands. There are 145
// entries but only 72 distinct texts, because patterns such as "$HOME" recur across scope-home,
// scope-home-index and the recursive variant.
TEST(Manifests, FsPathScopesCoverTheBaseDirectories) {
  std::size_t scope_permissions = 0, entries = 0;
  std::set<std::string> texts;
  for (const auto& [id, permission] : manifest("fs").permissions) {
    if (!permission.scope.allow) continue;
    EXPECT_TRUE(id.starts_with("scope-")) << id;
    EXPECT_TRUE(permission.commands.allow.empty() && permission.commands.deny.empty()) << id;
    ++scope_permissions;
    for (const std::string& text : texts_of(*permission.scope.allow, "path")) {
      ++entries;
      texts.insert(text);
    }
  }
  EXPECT_EQ(scope_permissions, 75u);
  EXPECT_EQ(entries, 145u);
  EXPECT_EQ(texts.size(), 72u);
}

// Each fs set joins a command group with a path scope, except deny-default, which groups the two
// webview-data denials.
TEST(Manifests, FsSetsPairACommandGroupWithAPathScope) {
  const std::pair<const char*, Strings> cases[] = {
      {"allow-app-meta", {"read-meta", "scope-app-index"}},
      {"allow-home-meta", {"read-meta", "scope-home-index"}},
      {"allow-home-meta-recursive", {"read-meta", "scope-home-recursive"}},
      {"allow-temp-read", {"read-all", "scope-temp"}},
      {"allow-appcache-read-recursive", {"read-all", "scope-appcache-recursive"}},
      {"allow-localdata-write", {"write-all", "scope-localdata"}},
      {"allow-download-write-recursive", {"write-all", "scope-download-recursive"}},
      {"allow-temp-write-recursive", {"write-all", "scope-temp-recursive"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  // Members are compared in order, with the command group first and the scope second.
  for (const auto& [identifier, members] : cases)
    EXPECT_EQ(manifest("fs").permission_sets.at(identifier).members, members) << identifier;
}

}  // namespace
