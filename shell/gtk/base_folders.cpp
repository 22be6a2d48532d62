/*
 * Gathers the session's folders from GLib and the environment afresh on each call, then hands them
 * with a base directory to paths::resolve_base_directory. The file-system resolver wraps this for
 * variables written with "$".
 */
#include "shell/gtk/base_folders.h"

#include <glib.h>

#include <memory>

namespace shell {

namespace {

using gchar_owner = std::unique_ptr<gchar, decltype(&g_free)>;

// A null value and an empty one both count as absent, so an unset variable and one set to nothing
// read alike.
std::optional<std::string> text_of(const gchar* value) {
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> special(GUserDirectory which) { return text_of(g_get_user_special_dir(which)); }

}  // namespace

paths::FolderEnvironment session_folder_environment() {
  paths::FolderEnvironment env;
  env.variable = [](std::string_view name) { return text_of(g_getenv(std::string(name).c_str())); };
  env.home = g_get_home_dir();
  env.temp = g_get_tmp_dir();
  // If the link cannot be read, the executable stays absent.
  gchar_owner exe(g_file_read_link("/proc/self/exe", nullptr), g_free);
  env.executable = text_of(exe.get());
  env.music = special(G_USER_DIRECTORY_MUSIC);
  env.desktop = special(G_USER_DIRECTORY_DESKTOP);
  env.documents = special(G_USER_DIRECTORY_DOCUMENTS);
  env.download = special(G_USER_DIRECTORY_DOWNLOAD);
  env.pictures = special(G_USER_DIRECTORY_PICTURES);
  env.public_share = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  env.templates = special(G_USER_DIRECTORY_TEMPLATES);
  env.videos = special(G_USER_DIRECTORY_VIDEOS);
  return env;
}

std::expected<std::string, std::string> base_folder(paths::BaseDirectory directory, std::string_view identifier) {
  return paths::resolve_base_directory(directory, session_folder_environment(), identifier);
}

fs::DirResolver base_folder_resolver(std::string identifier) {
  // The identifier is copied into the closure. Any failure gives nullopt with its error text
  // dropped, whether the name is unknown or the session lacks the folder.
  return [identifier = std::move(identifier)](std::string_view variable) -> std::optional<std::string> {
    // A scope or baseDir names a variable with its "$"; the bare name is no variable there.
    if (!variable.starts_with('$')) return std::nullopt;
    auto directory = paths::base_directory_named(variable);
    if (!directory) return std::nullopt;
    auto folder = base_folder(*directory, identifier);
    if (!folder) return std::nullopt;
    return *folder;
  };
}

}  // namespace shell
