// The permission data of the core's modules and of the dialog and link-opener
// facilities. Every command of these groups has exactly one allow- and one
// deny- permission, so the tables hold only the command names and the default
// sets; the permissions follow by rule.

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "config/capability/manifest.h"
#include "config/capability/manifest_rules.h"

namespace config {
namespace manifest_rules {

// Works on an owned copy and touches only underscores, so "resolve_directory" becomes
// "resolve-directory"; an empty command gives an empty string.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Every other field keeps its default: empty command lists, both scope lists absent rather than
// empty, and no description, platforms or version.
PermissionDef permission(std::string identifier) {
  PermissionDef def;
  def.identifier = std::move(identifier);
  return def;
}

// The identifier takes the dashed form while the command lists keep the name as given, so
// "remove_at" yields "allow-remove-at" with commands.allow {"remove_at"}. Because emplace keeps an
// existing entry, a command listed twice, or two names that dash alike, leaves only the first
// pair.
void add_command_pair(PermissionManifest& manifest, std::string_view command) {
  const std::string form = dashed(command);
  PermissionDef allow = permission("allow-" + form);
  allow.commands.allow = {std::string(command)};
  PermissionDef deny = permission("deny-" + form);
  deny.commands.deny = {std::string(command)};
  // The map entry's key is built from identifier before its value is moved from, since a pair
  // constructs its first member first.
  manifest.permissions.emplace(allow.identifier, std::move(allow));
  manifest.permissions.emplace(deny.identifier, std::move(deny));
}

// Copies each member into an owned string in table order; the description stays empty.
PermissionSetDef make_set(std::string_view identifier, std::span<const std::string_view> members) {
  return {.identifier = std::string(identifier),
          .description = {},
          .members = std::vector<std::string>(members.begin(), members.end())};
}

}  // namespace manifest_rules

namespace {

using namespace std::string_view_literals;
using manifest_rules::add_command_pair;
using manifest_rules::make_set;

// The spans view the constexpr tables below, which live for the whole program, so a group never
// outlives what it points to.
struct CommandGroup {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_members;  // in stored order
};

// Names are kept in the underscored form the commands use; each becomes two permissions, so these
// 14 give 28.
constexpr std::array kAppCommands{
    "app_hide"sv,          "app_show"sv,          "bundle_type"sv,       "default_window_icon"sv,
    "fetch_data_store_identifiers"sv, "hostapp_version"sv, "identifier"sv, "name"sv,
    "register_listener"sv, "remove_data_store"sv, "remove_listener"sv,   "set_app_theme"sv,
    "set_dock_visibility"sv, "version"sv};
// Members carry no ":", so each names a permission of this same manifest and has to match an
// allow- identifier built from the commands above; here 7 of the 14 are allowed.
constexpr std::array kAppDefault{"allow-version"sv,         "allow-name"sv,
                                 "allow-hostapp-version"sv, "allow-identifier"sv,
                                 "allow-bundle-type"sv,     "allow-register-listener"sv,
                                 "allow-remove-listener"sv};

constexpr std::array kEventCommands{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
// All four event commands are allowed by default.
constexpr std::array kEventDefault{"allow-listen"sv, "allow-unlisten"sv, "allow-emit"sv, "allow-emit-to"sv};

// Five commands, ten permissions; the default set allows all five.
constexpr std::array kImageCommands{"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
constexpr std::array kImageDefault{"allow-new"sv, "allow-from-bytes"sv, "allow-from-path"sv, "allow-rgba"sv,
                                   "allow-size"sv};

constexpr std::array kMenuCommands{
    "append"sv,          "create_default"sv,  "get"sv,
    "insert"sv,          "is_checked"sv,      "is_enabled"sv,
    "items"sv,           "new"sv,             "popup"sv,
    "prepend"sv,         "remove"sv,          "remove_at"sv,
    "set_accelerator"sv, "set_as_app_menu"sv, "set_as_help_menu_for_nsapp"sv,
    "set_as_window_menu"sv, "set_as_windows_menu_for_nsapp"sv, "set_checked"sv,
    "set_enabled"sv,     "set_icon"sv,        "set_text"sv,
    "text"sv};
// All 22 menu commands are allowed, listed in an order of their own rather than the command order.
constexpr std::array kMenuDefault{
    "allow-new"sv,          "allow-append"sv,          "allow-prepend"sv,
    "allow-insert"sv,       "allow-remove"sv,          "allow-remove-at"sv,
    "allow-items"sv,        "allow-get"sv,             "allow-popup"sv,
    "allow-create-default"sv, "allow-set-as-app-menu"sv, "allow-set-as-window-menu"sv,
    "allow-text"sv,         "allow-set-text"sv,        "allow-is-enabled"sv,
    "allow-set-enabled"sv,  "allow-set-accelerator"sv, "allow-set-as-windows-menu-for-nsapp"sv,
    "allow-set-as-help-menu-for-nsapp"sv, "allow-is-checked"sv, "allow-set-checked"sv,
    "allow-set-icon"sv};

constexpr std::array kPathCommands{"basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
                                   "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
constexpr std::array kPathDefault{"allow-resolve-directory"sv, "allow-resolve"sv, "allow-normalize"sv,
                                  "allow-join"sv,              "allow-dirname"sv, "allow-extname"sv,
                                  "allow-basename"sv,          "allow-is-absolute"sv};

constexpr std::array kResourcesCommands{"close"sv};
// The single resources command is allowed by default.
constexpr std::array kResourcesDefault{"allow-close"sv};

constexpr std::array kTrayCommands{"get_by_id"sv,         "new"sv,
                                   "remove_by_id"sv,      "set_icon"sv,
                                   "set_icon_as_template"sv, "set_menu"sv,
                                   "set_show_menu_on_left_click"sv, "set_temp_dir_path"sv,
                                   "set_title"sv,         "set_tooltip"sv,
                                   "set_visible"sv};
// Allows each of the 11 tray commands.
constexpr std::array kTrayDefault{"allow-new"sv,
                                  "allow-get-by-id"sv,
                                  "allow-remove-by-id"sv,
                                  "allow-set-icon"sv,
                                  "allow-set-menu"sv,
                                  "allow-set-tooltip"sv,
                                  "allow-set-title"sv,
                                  "allow-set-visible"sv,
                                  "allow-set-temp-dir-path"sv,
                                  "allow-set-icon-as-template"sv,
                                  "allow-set-show-menu-on-left-click"sv};

constexpr std::array kWebviewCommands{
    "clear_all_browsing_data"sv, "create_webview"sv,     "create_webview_window"sv,
    "get_all_webviews"sv,        "internal_toggle_devtools"sv, "print"sv,
    "reparent"sv,                "set_webview_auto_resize"sv, "set_webview_background_color"sv,
    "set_webview_focus"sv,       "set_webview_position"sv, "set_webview_size"sv,
    "set_webview_zoom"sv,        "webview_close"sv,      "webview_hide"sv,
    "webview_position"sv,        "webview_show"sv,       "webview_size"sv};
// Only 4 of the 18 webview commands are allowed by default.
constexpr std::array kWebviewDefault{"allow-get-all-webviews"sv, "allow-webview-position"sv,
                                     "allow-webview-size"sv, "allow-internal-toggle-devtools"sv};

// 76 commands, so this group gives 152 permissions.
constexpr std::array kWindowCommands{
    "available_monitors"sv,   "center"sv,
    "close"sv,                "create"sv,
    "current_monitor"sv,      "cursor_position"sv,
    "destroy"sv,              "get_all_windows"sv,
    "hide"sv,                 "inner_position"sv,
    "inner_size"sv,           "internal_toggle_maximize"sv,
    "is_always_on_top"sv,     "is_closable"sv,
    "is_decorated"sv,         "is_enabled"sv,
    "is_focused"sv,           "is_fullscreen"sv,
    "is_maximizable"sv,       "is_maximized"sv,
    "is_minimizable"sv,       "is_minimized"sv,
    "is_resizable"sv,         "is_visible"sv,
    "maximize"sv,             "minimize"sv,
    "monitor_from_point"sv,   "outer_position"sv,
    "outer_size"sv,           "primary_monitor"sv,
    "request_user_attention"sv, "scale_factor"sv,
    "set_always_on_bottom"sv, "set_always_on_top"sv,
    "set_background_color"sv, "set_badge_count"sv,
    "set_badge_label"sv,      "set_closable"sv,
    "set_content_protected"sv, "set_cursor_grab"sv,
    "set_cursor_icon"sv,      "set_cursor_position"sv,
    "set_cursor_visible"sv,   "set_decorations"sv,
    "set_effects"sv,          "set_enabled"sv,
    "set_focus"sv,            "set_focusable"sv,
    "set_fullscreen"sv,       "set_icon"sv,
    "set_ignore_cursor_events"sv, "set_max_size"sv,
    "set_maximizable"sv,      "set_min_size"sv,
    "set_minimizable"sv,      "set_overlay_icon"sv,
    "set_position"sv,         "set_progress_bar"sv,
    "set_resizable"sv,        "set_shadow"sv,
    "set_simple_fullscreen"sv, "set_size"sv,
    "set_size_constraints"sv, "set_skip_taskbar"sv,
    "set_theme"sv,            "set_title"sv,
    "set_title_bar_style"sv,  "set_visible_on_all_workspaces"sv,
    "show"sv,                 "start_dragging"sv,
    "start_resize_dragging"sv, "theme"sv,
    "title"sv,                "toggle_maximize"sv,
    "unmaximize"sv,           "unminimize"sv};
// 26 of the 76 window commands; no set_ command is among them.
constexpr std::array kWindowDefault{
    "allow-get-all-windows"sv,   "allow-scale-factor"sv,       "allow-inner-position"sv,
    "allow-outer-position"sv,    "allow-inner-size"sv,         "allow-outer-size"sv,
    "allow-is-fullscreen"sv,     "allow-is-minimized"sv,       "allow-is-maximized"sv,
    "allow-is-focused"sv,        "allow-is-decorated"sv,       "allow-is-resizable"sv,
    "allow-is-maximizable"sv,    "allow-is-minimizable"sv,     "allow-is-closable"sv,
    "allow-is-visible"sv,        "allow-is-enabled"sv,         "allow-title"sv,
    "allow-current-monitor"sv,   "allow-primary-monitor"sv,    "allow-monitor-from-point"sv,
    "allow-available-monitors"sv, "allow-cursor-position"sv,   "allow-theme"sv,
    "allow-is-always-on-top"sv,  "allow-internal-toggle-maximize"sv};

constexpr std::array kDialogCommands{"ask"sv, "confirm"sv, "message"sv, "open"sv, "save"sv};
// The stored order puts save before open.
constexpr std::array kDialogDefault{"allow-ask"sv, "allow-confirm"sv, "allow-message"sv, "allow-save"sv,
                                    "allow-open"sv};

// open_path gets its pair like the others but is left out of the default set.
constexpr std::array kOpenerCommands{"open_path"sv, "open_url"sv, "reveal_item_in_dir"sv};
// allow-default-urls is not a command pair; build_permission_manifests adds it to the opener
// manifest after the groups are built, so this member has a permission to match only from then on.
constexpr std::array kOpenerDefault{"allow-open-url"sv, "allow-reveal-item-in-dir"sv, "allow-default-urls"sv};
// Each pattern becomes a {"url": pattern} map in that permission's allow scope, in this order.
constexpr std::array kOpenerDefaultUrls{"mailto:*"sv, "tel:*"sv, "http://*"sv, "https://*"sv};

// The core's own default set names the module default sets, in this order.
constexpr std::array kCoreDefault{"core:path:default"sv,    "core:event:default"sv,  "core:window:default"sv,
                                  "core:webview:default"sv, "core:app:default"sv,    "core:image:default"sv,
                                  "core:resources:default"sv, "core:menu:default"sv, "core:tray:default"sv};

// With the core manifest and fs these make the 13 manifests. More than 11 initializers fail to
// compile; fewer would leave value-initialized groups with an empty key and empty tables, which
// the loop below would emplace as a manifest under the empty key.
const std::array<CommandGroup, 11> kCommandGroups{{
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"dialog", kDialogCommands, kDialogDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
}};

// Pairs are added in table order but the map keeps them sorted by identifier; only the default set
// keeps its stored order. The manifest gets no permission sets and no global scope schema. For
// example "core:resources" ends with allow-close, deny-close and a default set of allow-close.
PermissionManifest command_group_manifest(const CommandGroup& group) {
  PermissionManifest manifest;
  for (std::string_view command : group.commands) add_command_pair(manifest, command);
  manifest.default_set = make_set("default", group.default_members);
  return manifest;
}

}  // namespace

// Builds every manifest by value on each call; nothing is cached between calls.
ManifestMap build_permission_manifests() {
  ManifestMap manifests;

  PermissionManifest core;
  // The core manifest has no permissions of its own; its members name other manifests as
  // "key:identifier", so "core:path:default" is the default set of the "core:path" manifest.
  core.default_set = make_set("default", kCoreDefault);
  manifests.emplace("core", std::move(core));

  // emplace keeps the first manifest under a key, so a group key repeated, or equal to "core",
  // would be dropped silently.
  for (const CommandGroup& group : kCommandGroups)
    manifests.emplace(std::string(group.key), command_group_manifest(group));

  PermissionDef default_urls = manifest_rules::permission("allow-default-urls");
  // emplace() makes the allow list present and empty, which differs from absent; deny stays
  // absent.
  default_urls.scope.allow.emplace();
  for (std::string_view url : kOpenerDefaultUrls)
    default_urls.scope.allow->push_back(ScopeValue::single_entry_map("url", std::string(url)));
  // at() throws std::out_of_range if "opener" is missing, so this step needs the group loop to
  // have run first; afterwards opener holds 7 permissions.
  manifests.at("opener").permissions.emplace(default_urls.identifier, std::move(default_urls));

  // Added last; with "core" and the 11 groups it makes 13 keys, all distinct.
  manifests.emplace("fs", manifest_rules::fs_manifest());
  return manifests;
}

}  // namespace config
