// Path computation for the page and the folders of the base-directory
// variables.

#include "shell/logic/paths.h"

#include <map>

#include <gtest/gtest.h>

namespace paths = shell::paths;

namespace {

struct OneCase {
  std::string input;
  std::string expected;
};

// Empty input gives ".". A leading ".." stays on a relative path but is dropped above the root.
// Runs of slashes collapse, and a trailing slash survives ("a//b///c/" gives "a/b/c/"), while a
// trailing "." segment does not ("a/b/." gives "a/b").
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
  // Parts are joined with '/' and then normalised: "/a" + "b" + "../c" becomes "/a/b/../c" and
  // then "/a/c". Empty parts add nothing, and no parts at all give ".".
  EXPECT_EQ(paths::join({"/a", "b", "../c"}), "/a/c");
  EXPECT_EQ(paths::join({"", "a", "", "b/"}), "a/b/");
  EXPECT_EQ(paths::join({}), ".");
  EXPECT_EQ(paths::join({"a", "/b"}), "a/b");  // a later absolute part does not restart the path
  EXPECT_EQ(paths::join({"..", "x"}), "../x");
}

TEST(CorePath, ResolveWorksFromTheRightUntilAbsolute) {
  // Scanning from the right stops at "/b", the nearest absolute part, so "/a" and the working
  // directory are ignored. The working directory is used only when no part is absolute.
  EXPECT_EQ(paths::resolve({"/a", "/b", "c"}, "/cwd"), "/b/c");
  // "/cwd/x" + "a" + "../b" is "/cwd/x/a/../b", which normalises to "/cwd/x/b". The results also
  // lose any trailing slash, and ".." cannot rise above "/".
  EXPECT_EQ(paths::resolve({"a", "../b"}, "/cwd/x"), "/cwd/x/b");
  EXPECT_EQ(paths::resolve({}, "/cwd"), "/cwd");
  EXPECT_EQ(paths::resolve({"/a/b/"}, "/cwd"), "/a/b");
  EXPECT_EQ(paths::resolve({"../../../.."}, "/cwd"), "/");
}

TEST(CorePath, ComponentsOfAPath) {
  struct Parts {
    std::string path, dir, base, ext;
  };
  // dirname and basename ignore trailing separators, so "/a/b/" gives "/a" and "b". extname takes
  // the text from the last dot of the base name, but not a leading dot: ".profile" has none, and
  // "file." gives ".".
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
  // "//a" gives "/", although "//a//b//" keeps "//a" as its directory.
  EXPECT_EQ(paths::dirname("//a"), "/");
  EXPECT_EQ(paths::basename("/a/c.txt", ".txt"), "c");
  EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");  // only a proper suffix goes
  EXPECT_TRUE(paths::is_absolute("/x"));
  EXPECT_FALSE(paths::is_absolute("x/"));
  EXPECT_FALSE(paths::is_absolute(""));
}

// A session with every XDG variable set and every user directory set up.
paths::FolderEnvironment environment(std::map<std::string, std::string> variables = {
                                         {"XDG_CONFIG_HOME", "/xdg/config"},
                                         {"XDG_DATA_HOME", "/xdg/data"},
                                         {"XDG_CACHE_HOME", "/xdg/cache"},
                                         {"XDG_STATE_HOME", "/xdg/state"},
                                         {"XDG_BIN_HOME", "/xdg/bin"},
                                         {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                     }) {
  // The variable lookup reads only from the given map, so a test controls each XDG variable
  // exactly. The default map sets all six to absolute paths, and every user folder is set below
  // /home/u.
  paths::FolderEnvironment f;
  f.variable = [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  f.home = "/home/u";
  f.temp = "/tmp";
  f.executable = "/opt/app/tessarine";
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

// Rows are in byte order of the names and must match all_base_directories() one for one, with
// BASE_DIRECTORY_COUNT entries. App folders append the identifier to the XDG folder. $APPLOCALDATA
// shares the data folder, $EXE comes from XDG_BIN_HOME, $FONT is data/fonts, and $RESOURCE is the
// executable's folder, /opt/app.
TEST(CoreBaseDirectory, EveryVariableHasItsFolder) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"$APPCACHE", "/xdg/cache/com.example.app"},
      {"$APPCONFIG", "/xdg/config/com.example.app"},
      {"$APPDATA", "/xdg/data/com.example.app"},
      {"$APPLOCALDATA", "/xdg/data/com.example.app"},
      {"$APPLOG", "/xdg/state/com.example.app"},
      {"$AUDIO", "/home/u/Music"},
      {"$CACHE", "/xdg/cache"},
      {"$CONFIG", "/xdg/config"},
      {"$DATA", "/xdg/data"},
      {"$DESKTOP", "/home/u/Desktop"},
      {"$DOCUMENT", "/home/u/Documents"},
      {"$DOWNLOAD", "/home/u/Downloads"},
      {"$EXE", "/xdg/bin"},
      {"$FONT", "/xdg/data/fonts"},
      {"$HOME", "/home/u"},
      {"$LOCALDATA", "/xdg/data"},
      {"$LOG", "/xdg/state"},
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
    // variable_name must give back the exact name the lookup accepted, dollar included.
    EXPECT_EQ(paths::variable_name(*directory), name);
    auto resolved = paths::resolve_base_directory(*directory, environment(), "com.example.app");
    ASSERT_TRUE(resolved) << name << ": " << resolved.error();
    EXPECT_EQ(*resolved, folder) << name;
  }
}

// A name is found with or without a single leading '$', and only in its exact case.
TEST(CoreBaseDirectory, NamesWithOrWithoutDollarAndExactCase) {
  EXPECT_EQ(paths::base_directory_named("HOME"), paths::BaseDirectory::Home);
  EXPECT_EQ(paths::base_directory_named("$APPLOG"), paths::BaseDirectory::AppLog);
  EXPECT_FALSE(paths::base_directory_named("$home"));
  EXPECT_FALSE(paths::base_directory_named("$$HOME"));
  EXPECT_FALSE(paths::base_directory_named(""));
  EXPECT_FALSE(paths::base_directory_named("$"));
}

TEST(CoreBaseDirectory, FoldersThatAreNotSetUpAreErrors) {
  // An empty map unsets every XDG variable, so $RUNTIME has no folder. A reset user folder and one
  // pointing at home both count as not set up. Without an executable path, $RESOURCE fails, while
  // $HOME still resolves.
  auto f = environment({});
  f.music.reset();
  f.videos = f.home;  // the desktop turns a user folder off by pointing it at home
  f.executable.reset();
  auto music = paths::resolve_base_directory(paths::BaseDirectory::Audio, f, "id");
  ASSERT_FALSE(music);
  EXPECT_EQ(music.error(), "the folder of $AUDIO is not set up for this user");
  auto videos = paths::resolve_base_directory(paths::BaseDirectory::Video, f, "id");
  ASSERT_FALSE(videos);
  EXPECT_EQ(videos.error(), "the folder of $VIDEO is not set up for this user");
  auto runtime = paths::resolve_base_directory(paths::BaseDirectory::Runtime, f, "id");
  ASSERT_FALSE(runtime);
  EXPECT_EQ(runtime.error(), "the folder of $RUNTIME is not set up for this session");
  EXPECT_FALSE(paths::resolve_base_directory(paths::BaseDirectory::Resource, f, "id"));
  EXPECT_TRUE(paths::resolve_base_directory(paths::BaseDirectory::Home, f, "id"));
}

TEST(CoreBaseDirectory, XdgVariablesThatAreUnsetOrRelativeFallBackBelowHome) {
  // These are the fallbacks below home when an XDG variable cannot be used. $APPLOG appends the
  // identifier "id" to the state fallback.
  const std::pair<paths::BaseDirectory, std::string_view> expected[] = {
      {paths::BaseDirectory::Config, "/home/u/.config"},      {paths::BaseDirectory::Data, "/home/u/.local/share"},
      {paths::BaseDirectory::Cache, "/home/u/.cache"},        {paths::BaseDirectory::Log, "/home/u/.local/state"},
      {paths::BaseDirectory::AppLog, "/home/u/.local/state/id"}, {paths::BaseDirectory::Exe, "/home/u/.local/bin"},
      {paths::BaseDirectory::Font, "/home/u/.local/share/fonts"},
  };
  // Unset, empty and relative values alike; a relative $XDG_RUNTIME_DIR is no runtime folder.
  for (const auto& variables : std::vector<std::map<std::string, std::string>>{
           {},
           {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", ""}},
           {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./data"}, {"XDG_CACHE_HOME", "c"},
            {"XDG_STATE_HOME", "s"}, {"XDG_BIN_HOME", "bin"}, {"XDG_RUNTIME_DIR", "run"}},
       }) {
    // All three variable sets (unset, empty and relative) must give the same folders, so a
    // relative XDG value counts as unset.
    auto env = environment(variables);
    for (auto [directory, folder] : expected)
      EXPECT_EQ(paths::resolve_base_directory(directory, env, "id"), folder) << paths::variable_name(directory);
    // $RUNTIME has no fallback below home, so without an absolute $XDG_RUNTIME_DIR it resolves to
    // an error.
    EXPECT_FALSE(paths::resolve_base_directory(paths::BaseDirectory::Runtime, env, "id"));
  }
}

}  // namespace
