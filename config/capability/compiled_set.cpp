/*
 * Builds the program's single capability grant and, separately, the result of resolving it,
 * written out from the header's constants. program_grant gives the unresolved grant: window
 * "main", the local origin and four permission sets. resolved_program_grant writes out the
 * resolution without reading any manifest: every allowed command key gets one identical entry,
 * "fs" gets an empty global scope, and "opener" gets its URL list. build_capability_set pairs that
 * precomputed resolution with the manifests from build_permission_manifests, so the manifests are
 * built but not walked at startup.
 */
#include "config/capability/compiled_set.h"

#include <stdexcept>

namespace config::compiled {
namespace {

// Compiles the pattern anew on each call. A failure can only come from the constant itself, not
// from input, so it is thrown as std::logic_error rather than passed back as an error value.
GlobPattern window_pattern() {
  auto pattern = GlobPattern::compile(kWindowPattern);
  if (!pattern) throw std::logic_error(pattern.error());
  return *std::move(pattern);
}

}  // namespace

// Each key has the form "plugin:<facility>|<command>", the form the resolver builds, with core
// facilities carrying no "core:" prefix. Entries such as "plugin:fs|scope-app-index" come from fs
// command lists that carry a scope identifier as their last item. Because the keys are in
// ascending byte order, the end() hint used when inserting them is always the right place.
const std::array<std::string_view, 104> kAllowedCommandKeys{
    "plugin:app|bundle_type",
    "plugin:app|hostapp_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|version",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|exists",
    "plugin:fs|mkdir",
    "plugin:fs|read_dir",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|scope-app-index",
    "plugin:fs|scope-app-recursive",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// There are no webview patterns, so only the windows list applies. The permissions are copied in
// kGrantPermissions order, which is the order in which resolve_grant resolves them.
CapabilityGrant program_grant() {
  return {.windows = {window_pattern()},
          .webviews = {},
          .origin = OriginRule::local(),
          .permissions = {kGrantPermissions.begin(), kGrantPermissions.end()}};
}

ResolvedGrant resolved_program_grant() {
  ResolvedGrant resolved;
  // One entry is shared by every key. It has no scope_id, and no denied commands or command scopes
  // are written.
  const AllowedCommandEntry entry{
      .scope_id = std::nullopt, .windows = {window_pattern()}, .webviews = {}, .origin = OriginRule::local()};
  for (std::string_view key : kAllowedCommandKeys)
    resolved.allowed_commands.emplace_hint(resolved.allowed_commands.end(), std::string(key),
                                           std::vector<AllowedCommandEntry>{entry});
  // This matches what resolution produces for fs permissions that have no commands, such as the
  // deny-webview-data ones in the fs default set. Their scope lists are empty, yet the facility's
  // entry is still created.
  resolved.global_scopes.emplace("fs", ScopeGrant{});
  // operator[] creates the "opener" scope. Each URL pattern then becomes a {"url": pattern} map in
  // allow, in kOpenerUrls order.
  ScopeGrant& opener = resolved.global_scopes["opener"];
  for (std::string_view url : kOpenerUrls) opener.allow.push_back(ScopeValue::single_entry_map("url", std::string(url)));
  return resolved;
}

}  // namespace config::compiled

namespace config {

CapabilitySet build_capability_set() {
  ResolvedGrant resolved = compiled::resolved_program_grant();
  // Every part of the resolution is moved into the set, leaving resolved empty.
  return CapabilitySet(build_permission_manifests(), std::move(resolved.allowed_commands),
                       std::move(resolved.denied_commands), std::move(resolved.command_scopes),
                       std::move(resolved.global_scopes), /*has_app_permissions=*/false);
}

}  // namespace config
