// Path computation for the page and the folders of the base-directory
// variables.

#include "shell/core_path.h"

#include <gtest/gtest.h>

namespace paths = shell::core::paths;

namespace {

struct OneCase {
  std::string input;
  std::string expected;
};

TEST(CorePath, NormalizeResolvesDotsAndSeparators) {
  const OneCase cases[] = {
      {"", "."},           {".", "."},           {"./", "./"},        {"a/b/../c", "a/c"},
      {"a//b///c/", "a/b/c/"}, {"/../a", "/a"},  {"/a/../..", "/"},   {"../../a", "../../a"},
      {"a/../..", ".."},   {"a/..", "."},        {"/", "/"},          {"//a//", "/a/"},
      {"./a/./b", "a/b"},  {"a/b/.", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::normalize(c.input), c.expected) << "normalize(\"" << c.input << "\")";
}

TEST(CorePath, JoinSkipsEmptyPartsAndNormalises) {
  EXPECT_EQ(paths::join({"/a", "b", "../c"}), "/a/c");
  EXPECT_EQ(paths::join({"", "a", "", "b/"}), "a/b/");
  EXPECT_EQ(paths::join({}), ".");
  EXPECT_EQ(paths::join({"a", "/b"}), "a/b");  // a later absolute part does not restart the path
  EXPECT_EQ(paths::join({"..", "x"}), "../x");
}

TEST(CorePath, ResolveWorksFromTheRightUntilAbsolute) {
  EXPECT_EQ(paths::resolve({"/a", "/b", "c"}, "/cwd"), "/b/c");
  EXPECT_EQ(paths::resolve({"a", "../b"}, "/cwd/x"), "/cwd/x/b");
  EXPECT_EQ(paths::resolve({}, "/cwd"), "/cwd");
  EXPECT_EQ(paths::resolve({"/a/b/"}, "/cwd"), "/a/b");
  EXPECT_EQ(paths::resolve({"../../../.."}, "/cwd"), "/");
}

TEST(CorePath, ComponentsOfAPath) {
  struct Parts {
    std::string path, dir, base, ext;
  };
  const Parts cases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"/a/b/", "/a", "b", ""},
      {"c.tar.gz", ".", "c.tar.gz", ".gz"},
      {".profile", ".", ".profile", ""},
      {"a/file.", "a", "file.", "."},
      {"/", "/", "", ""},
      {"/a", "/", "a", ""},
      {"//a//b//", "//a", "b", ""},
      {"", ".", "", ""},
      {"..", ".", "..", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths::dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(paths::basename(c.path), c.base) << c.path;
    EXPECT_EQ(paths::extname(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(paths::dirname("//a"), "/");
  EXPECT_EQ(paths::basename("/a/c.txt", ".txt"), "c");
  EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");  // only a proper suffix goes
  EXPECT_TRUE(paths::is_absolute("/x"));
  EXPECT_FALSE(paths::is_absolute("x/"));
  EXPECT_FALSE(paths::is_absolute(""));
}

paths::UserFolders folders() {
  paths::UserFolders f;
  f.home = "/home/u";
  f.config_home = "/home/u/.config";
  f.data_home = "/home/u/.local/share";
  f.cache_home = "/home/u/.cache";
  f.state_home = "/home/u/.local/state";
  f.bin_home = "/home/u/.local/bin";
  f.runtime_dir = "/run/user/1000";
  f.temp = "/tmp";
  f.executable_dir = "/opt/app";
  f.music = "/home/u/Music";
  f.desktop = "/home/u/Desktop";
  f.documents = "/home/u/Documents";
  f.download = "/home/u/Downloads";
  f.pictures = "/home/u/Pictures";
  f.public_share = "/home/u/Public";
  f.templates = "/home/u/Templates";
  f.videos = "/home/u/Videos";
  return f;
}

TEST(CoreBaseDirectory, EveryVariableHasItsFolder) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"$APPCACHE", "/home/u/.cache/com.example.app"},
      {"$APPCONFIG", "/home/u/.config/com.example.app"},
      {"$APPDATA", "/home/u/.local/share/com.example.app"},
      {"$APPLOCALDATA", "/home/u/.local/share/com.example.app"},
      {"$APPLOG", "/home/u/.local/state/com.example.app"},
      {"$AUDIO", "/home/u/Music"},
      {"$CACHE", "/home/u/.cache"},
      {"$CONFIG", "/home/u/.config"},
      {"$DATA", "/home/u/.local/share"},
      {"$DESKTOP", "/home/u/Desktop"},
      {"$DOCUMENT", "/home/u/Documents"},
      {"$DOWNLOAD", "/home/u/Downloads"},
      {"$EXE", "/home/u/.local/bin"},
      {"$FONT", "/home/u/.local/share/fonts"},
      {"$HOME", "/home/u"},
      {"$LOCALDATA", "/home/u/.local/share"},
      {"$LOG", "/home/u/.local/state"},
      {"$PICTURE", "/home/u/Pictures"},
      {"$PUBLIC", "/home/u/Public"},
      {"$RESOURCE", "/opt/app"},
      {"$RUNTIME", "/run/user/1000"},
      {"$TEMP", "/tmp"},
      {"$TEMPLATE", "/home/u/Templates"},
      {"$VIDEO", "/home/u/Videos"},
  };
  ASSERT_EQ(std::size(expected), paths::BASE_DIRECTORY_COUNT);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    auto [name, folder] = expected[i];
    auto directory = paths::base_directory_named(name);
    ASSERT_TRUE(directory) << name;
    EXPECT_EQ(*directory, paths::all_base_directories()[i]) << "byte order of " << name;
    EXPECT_EQ(paths::variable_name(*directory), name);
    auto resolved = paths::resolve_base_directory(*directory, folders(), "com.example.app");
    ASSERT_TRUE(resolved) << name << ": " << resolved.error();
    EXPECT_EQ(*resolved, folder) << name;
  }
}

TEST(CoreBaseDirectory, NamesWithOrWithoutDollarAndExactCase) {
  EXPECT_EQ(paths::base_directory_named("HOME"), paths::BaseDirectory::Home);
  EXPECT_EQ(paths::base_directory_named("$APPLOG"), paths::BaseDirectory::AppLog);
  EXPECT_FALSE(paths::base_directory_named("$home"));
  EXPECT_FALSE(paths::base_directory_named("$$HOME"));
  EXPECT_FALSE(paths::base_directory_named(""));
  EXPECT_FALSE(paths::base_directory_named("$"));
}

TEST(CoreBaseDirectory, FoldersThatAreNotSetUpAreErrors) {
  auto f = folders();
  f.music.reset();
  f.videos = f.home;  // the desktop turns a user folder off by pointing it at home
  f.runtime_dir.reset();
  auto music = paths::resolve_base_directory(paths::BaseDirectory::Audio, f, "id");
  ASSERT_FALSE(music);
  EXPECT_EQ(music.error(), "the folder of $AUDIO is not set up for this user");
  auto videos = paths::resolve_base_directory(paths::BaseDirectory::Video, f, "id");
  ASSERT_FALSE(videos);
  EXPECT_EQ(videos.error(), "the folder of $VIDEO is not set up for this user");
  EXPECT_FALSE(paths::resolve_base_directory(paths::BaseDirectory::Runtime, f, "id"));
  EXPECT_TRUE(paths::resolve_base_directory(paths::BaseDirectory::Home, f, "id"));
}

}  // namespace
