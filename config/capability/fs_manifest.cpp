// The file-system facility's permission data: command pairs, command groups,
// the two app-folder permissions, path scopes over the base directories, the
// empty permissions and the permission sets, each produced by rule from the
// small tables below.

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string_view>

#include "config/capability/manifest_rules.h"

namespace config::manifest_rules {
namespace {

using namespace std::string_view_literals;

// Each command gets an allow/deny pair from add_command_pair. The wider-allow step later looks two
// of those identifiers up with at(), which throws std::out_of_range if they were never created.
constexpr std::array kCommands{
    "copy_file"sv, "create"sv,         "exists"sv,         "fstat"sv,
    "ftruncate"sv, "lstat"sv,          "mkdir"sv,          "open"sv,
    "read"sv,      "read_dir"sv,       "read_file"sv,      "read_text_file"sv,
    "read_text_file_lines"sv, "read_text_file_lines_next"sv, "remove"sv, "rename"sv,
    "seek"sv,      "size"sv,           "stat"sv,           "truncate"sv,
    "unwatch"sv,   "watch"sv,          "write"sv,          "write_file"sv,
    "write_text_file"sv};

// Two allow- permissions grant more than their own command; their deny-
// twins still refuse the one command alone.
struct WiderAllow {
  std::string_view identifier;
  std::array<std::string_view, 3> commands;
  // Only the first count items of commands are used; the remaining slots are empty views.
  std::size_t count;
};
// The assignment replaces the permission's whole allow list. For example, "allow-write-file" ends
// up allowing write_file, open and write, while its deny twin still lists only write_file.
constexpr std::array kWiderAllows{
    WiderAllow{"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, 2},
    WiderAllow{"allow-write-file", {"write_file", "open", "write"}, 3},
};

constexpr std::array kReadAll{"read_dir"sv,  "read_file"sv, "read"sv,  "open"sv,  "read_text_file"sv,
                              "read_text_file_lines"sv, "read_text_file_lines_next"sv, "seek"sv,
                              "stat"sv,      "lstat"sv,     "fstat"sv, "exists"sv, "watch"sv, "unwatch"sv};
constexpr std::array kReadDirs{"read_dir"sv, "stat"sv, "lstat"sv, "fstat"sv, "exists"sv};
constexpr std::array kReadFiles{"read_file"sv, "read"sv, "open"sv, "read_text_file"sv, "read_text_file_lines"sv,
                                "read_text_file_lines_next"sv, "seek"sv, "stat"sv, "lstat"sv, "fstat"sv,
                                "exists"sv};
constexpr std::array kReadMeta{"read_dir"sv, "stat"sv, "lstat"sv, "fstat"sv, "exists"sv, "size"sv};
constexpr std::array kWriteAll{"mkdir"sv,  "create"sv,    "copy_file"sv, "remove"sv,     "rename"sv,
                               "truncate"sv, "ftruncate"sv, "write"sv,   "write_file"sv, "write_text_file"sv};
constexpr std::array kWriteFiles{"create"sv,    "copy_file"sv, "remove"sv,     "rename"sv,         "truncate"sv,
                                 "ftruncate"sv, "write"sv,     "write_file"sv, "write_text_file"sv};
// The last item of each app-folder permission is the identifier of a path
// scope, carried in the command list as the published data has it.
constexpr std::array kCreateAppSpecificDirs{"mkdir"sv, "scope-app-index"sv};
// The trailing "scope-app-recursive" is copied as a command, so resolving the fs default set
// yields the key "plugin:fs|scope-app-recursive".
constexpr std::array kReadAppSpecificDirsRecursive{"read_dir"sv, "read_file"sv, "read_text_file"sv,
                                                   "read_text_file_lines"sv, "read_text_file_lines_next"sv,
                                                   "exists"sv, "scope-app-recursive"sv};

struct CommandList {
  std::string_view identifier;
  std::span<const std::string_view> allow;
};
// Each list becomes a permission with allowed commands only. Its identifier is the group name that
// the sets later name as a member.
constexpr std::array<CommandList, 8> kCommandLists{{
    {"read-all", kReadAll},
    {"read-dirs", kReadDirs},
    {"read-files", kReadFiles},
    {"read-meta", kReadMeta},
    {"write-all", kWriteAll},
    {"write-files", kWriteFiles},
    {"create-app-specific-dirs", kCreateAppSpecificDirs},
    {"read-app-specific-dirs-recursive", kReadAppSpecificDirsRecursive},
}};

// Each of the 24 variables gets its own scopes and sets, named by directory_name. For example,
// "$HOME" becomes "home", giving "scope-home" and "allow-home-read".
constexpr std::array kBaseDirectories{
    "$APPCACHE"sv, "$APPCONFIG"sv, "$APPDATA"sv,  "$APPLOCALDATA"sv, "$APPLOG"sv,   "$AUDIO"sv,
    "$CACHE"sv,    "$CONFIG"sv,    "$DATA"sv,     "$DESKTOP"sv,      "$DOCUMENT"sv, "$DOWNLOAD"sv,
    "$EXE"sv,      "$FONT"sv,      "$HOME"sv,     "$LOCALDATA"sv,    "$LOG"sv,      "$PICTURE"sv,
    "$PUBLIC"sv,   "$RESOURCE"sv,  "$RUNTIME"sv,  "$TEMP"sv,         "$TEMPLATE"sv, "$VIDEO"sv};
// The application's own folders, in the order the "app" scopes list them
// (not byte order).
constexpr std::array kAppFolders{"$APPCONFIG"sv, "$APPDATA"sv, "$APPLOCALDATA"sv, "$APPCACHE"sv, "$APPLOG"sv};

// The three forms of a path scope: the folder alone, with its direct entries,
// or with everything below it.
struct ScopeForm {
  std::string_view suffix;
  std::array<std::string_view, 2> patterns;  // appended to each folder
  // The number of items in patterns that are appended; "-index" uses only the first.
  std::size_t count;
};
constexpr std::array kScopeForms{
    ScopeForm{"", {"", "/*"}, 2},
    ScopeForm{"-index", {""}, 1},
    ScopeForm{"-recursive", {"", "/**"}, 2},
};

// These permissions have neither commands nor scope values. When resolved, they add nothing except
// an empty fs global-scope entry.
constexpr std::array kEmptyPermissions{"scope"sv, "deny-webview-data-linux"sv, "deny-webview-data-windows"sv};

// The six rule-made sets of a directory name: a command group, then a path
// scope of the same directory.
struct SetForm {
  std::string_view suffix;
  std::string_view command_group;
  std::string_view scope_suffix;
};
// Traced for "home": "allow-home-read-recursive" becomes a set with members "read-all" and
// "scope-home-recursive". Neither member has a ":", so the resolver looks both up in this same
// manifest.
constexpr std::array kSetForms{
    SetForm{"-meta", "read-meta", "-index"},
    SetForm{"-meta-recursive", "read-meta", "-recursive"},
    SetForm{"-read", "read-all", ""},
    SetForm{"-read-recursive", "read-all", "-recursive"},
    SetForm{"-write", "write-all", ""},
    SetForm{"-write-recursive", "write-all", "-recursive"},
};

constexpr std::array kDenyDefault{"deny-webview-data-linux"sv, "deny-webview-data-windows"sv};
// The default set ends with the "deny-default" set, which is added at the very end of fs_manifest.
constexpr std::array kFsDefault{"create-app-specific-dirs"sv, "read-app-specific-dirs-recursive"sv,
                                "deny-default"sv};

// "$APPCACHE" -> "appcache".
std::string directory_name(std::string_view variable) {
  // Drops the leading "$", so the input must be non-empty. substr(1) on an empty view throws.
  std::string name(variable.substr(1));
  // The unsigned char cast keeps std::tolower defined for bytes above 0x7F. Every variable here is
  // ASCII, so the locale does not change the result.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

void add_path_scopes(PermissionManifest& manifest, std::string_view dir,
                     std::span<const std::string_view> folders) {
  for (const ScopeForm& form : kScopeForms) {
    PermissionDef scope = permission("scope-" + std::string(dir) + std::string(form.suffix));
    // Engages allow even before any path is added, so each scope's allow list is set rather than
    // absent.
    scope.scope.allow.emplace();
    for (std::string_view folder : folders)
      for (std::size_t i = 0; i < form.count; ++i)
        scope.scope.allow->push_back(
            ScopeValue::single_entry_map("path", std::string(folder) + std::string(form.patterns[i])));
    // emplace keeps an existing definition. A second scope with the same identifier would be
    // dropped silently, not replace the first.
    manifest.permissions.emplace(scope.identifier, std::move(scope));
  }
}

void add_sets(PermissionManifest& manifest, std::string_view dir) {
  for (const SetForm& form : kSetForms) {
    const std::string identifier = "allow-" + std::string(dir) + std::string(form.suffix);
    const std::string scope = "scope-" + std::string(dir) + std::string(form.scope_suffix);
    manifest.permission_sets.emplace(
        identifier, PermissionSetDef{identifier, {}, {std::string(form.command_group), scope}});
  }
}

}  // namespace

// The order matters. Command pairs must exist before the wider allows overwrite two of them with
// at(). The groups, scopes, sets and empty permissions are then added under identifiers the
// earlier steps never use.
PermissionManifest fs_manifest() {
  PermissionManifest manifest;
  manifest.default_set = make_set("default", kFsDefault);

  for (std::string_view command : kCommands) add_command_pair(manifest, command);
  for (const WiderAllow& wider : kWiderAllows)
    manifest.permissions.at(std::string(wider.identifier)).commands.allow =
        std::vector<std::string>(wider.commands.begin(), wider.commands.begin() + wider.count);

  for (const CommandList& list : kCommandLists) {
    PermissionDef group = permission(std::string(list.identifier));
    group.commands.allow.assign(list.allow.begin(), list.allow.end());
    manifest.permissions.emplace(group.identifier, std::move(group));
  }

  add_path_scopes(manifest, "app", kAppFolders);
  add_sets(manifest, "app");
  // "app" is handled first over all five of its folders. Each base directory then gets scopes over
  // itself alone, because the span holds just that one variable.
  for (std::string_view variable : kBaseDirectories) {
    const std::string dir = directory_name(variable);
    add_path_scopes(manifest, dir, std::span(&variable, 1));
    add_sets(manifest, dir);
  }

  // Each of these is inserted as a bare permission. Since emplace does not replace, an identifier
  // already present would keep its earlier definition.
  for (std::string_view identifier : kEmptyPermissions)
    manifest.permissions.emplace(std::string(identifier), permission(std::string(identifier)));

  manifest.permission_sets.emplace("deny-default", make_set("deny-default", kDenyDefault));
  return manifest;
}

}  // namespace config::manifest_rules
