// The file-system facility's path scope and its commands.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "shell/gtk/base_folders.h"
#include "shell/logic/fs_scope.h"
#include "shell/modules/fs_commands.h"

namespace {

namespace stdfs = std::filesystem;
using shell::Bytes;
using shell::Json;
using shell::fs::PathScope;

// Drops "." components and repeated or trailing slashes, and lets ".." remove the previous
// component without climbing above "/". For example, "/a/b/../../../c" gives "/c". A three-dot
// name is ordinary, and a relative path comes back unchanged.
TEST(FsScope, LexicalNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto [in, out] : std::vector<Case>{{"/a/./b//c/", "/a/b/c"},
                                          {"/a/b/../../../c", "/c"},
                                          {"/..", "/"},
                                          {"/", "/"},
                                          {"/a/.../b", "/a/.../b"},
                                          {"rel/../x", "rel/../x"}})
    EXPECT_EQ(shell::fs::normalize_lexically(in), out) << in;
}

// "*" and "?" stay inside one component, and "**" matches zero or more whole components. A
// backslash makes the next character literal, brackets name one character from a set, and letter
// case counts.
TEST(FsScope, PatternsMatchComponentByComponent) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  for (auto [pattern, path, match] : std::vector<Case>{
           {"/h", "/h", true},
           {"/h", "/h/x", false},
           {"/h/*", "/h/x", true},
           {"/h/*", "/h", false},
           {"/h/*", "/h/x/y", false},  // "*" stays within one component
           {"/h/*", "/h/.hidden", true},
           {"/h/**", "/h", true},
           {"/h/**", "/h/x/y/z", true},
           {"/h/**", "/hx/y", false},
           {"/h/**/c", "/h/c", true},
           {"/h/**/c", "/h/a/b/c", true},
           {"/h/**/c", "/h/a/b/d", false},
           {"/h/?.txt", "/h/a.txt", true},
           {"/h/[ab]", "/h/c", false},
           {"/h/x\\*y", "/h/x*y", true},
           {"/h/x\\*y", "/h/xzy", false},
           {"/H/*", "/h/x", false},  // letter case counts
       })
    EXPECT_EQ(shell::fs::path_pattern_matches(pattern, path), match) << pattern << " ~ " << path;
}

TEST(FsScope, DenyComesFirstAndVariablesBecomeLiteralFolders) {
  // Resolves only two variables. The "*" inside the home folder's name shows whether expanded text
  // is taken literally.
  auto resolve = [](std::string_view variable) -> std::optional<std::string> {
    if (variable == "$HOME") return "/nonexistent/ho*me";
    if (variable == "$APPDATA") return "/nonexistent/data/com.korvane.tessarine";
    return std::nullopt;
  };
  // Allows the home tree, the data folder itself, an unresolvable variable and a relative pattern.
  // Denies the secret subtree.
  PathScope scope({"$HOME/**", "$APPDATA", "$RUNTIME/**", "relative/**"}, {"$HOME/secret/**"}, resolve);
  EXPECT_TRUE(scope.allows("/nonexistent/ho*me/a/b"));
  EXPECT_FALSE(scope.allows("/nonexistent/hoXme/a"));  // the "*" of the folder's name is no wildcard
  EXPECT_FALSE(scope.allows("/nonexistent/ho*me/secret"));
  EXPECT_FALSE(scope.allows("/nonexistent/ho*me/secret/x"));
  EXPECT_TRUE(scope.allows("/nonexistent/data/com.korvane.tessarine"));
  EXPECT_FALSE(scope.allows("/nonexistent/data/com.korvane.tessarine/x"));
  EXPECT_FALSE(scope.allows("/run/user/0/x"));  // an unresolved variable names nothing
  // A default-constructed scope allows nothing, not even "/".
  EXPECT_FALSE(PathScope().allows("/"));
}

TEST(FsScope, ResolverPlacesTheApplicationsFoldersBelowItsIdentifier) {
  // Setting all four bases, with overwrite on, makes the expected folders independent of the
  // machine's environment for the rest of the process.
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  setenv("XDG_CACHE_HOME", "/xdg/cache", 1);
  setenv("XDG_STATE_HOME", "/xdg/state", 1);
  const std::string id = "com.korvane.tessarine";
  auto resolve = shell::base_folder_resolver(id);
  EXPECT_EQ(resolve("$APPDATA"), "/xdg/data/" + id);
  EXPECT_EQ(resolve("$APPCONFIG"), "/xdg/config/" + id);
  EXPECT_EQ(resolve("$APPCACHE"), "/xdg/cache/" + id);
  // The log folder sits under the state base, and "$DATA" is the bare base with no identifier.
  // Unknown names, lower case and names without "$" resolve to nothing.
  EXPECT_EQ(resolve("$APPLOG"), "/xdg/state/" + id);
  EXPECT_EQ(resolve("$DATA"), "/xdg/data");
  EXPECT_FALSE(resolve("$NOPE"));
  EXPECT_FALSE(resolve("$home"));
  EXPECT_FALSE(resolve("HOME"));  // a scope writes the variable with its "$"
}

// A private folder with an allowed part, a file outside it and a link from
// the allowed part to the outside.
class FsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tessarine-fs-XXXXXX";
    // mkdtemp fills in the template's X's in place. Canonicalising the result makes paths the
    // commands report after following links equal to the ones the tests build.
    root_ = stdfs::canonical(mkdtemp(tmpl));
    stdfs::create_directories(root_ / "allowed" / "sub");
    // Mixed line endings let the line reader show that both "\r\n" and "\n" end a line.
    write(root_ / "allowed" / "a.txt", "one\r\ntwo\nthree");
    write(root_ / "allowed" / "bin", std::string("\x00\xff\x41", 3));
    write(root_ / "outside.txt", "secret");
    // "up" points back at the root, so allowed/up/outside.txt reaches the file outside the allowed
    // part.
    stdfs::create_directory_symlink(root_, root_ / "allowed" / "up");
    resolve_ = [this](std::string_view v) -> std::optional<std::string> {
      // Only "$BASE" resolves, and it names the allowed folder.
      if (v == "$BASE") return (root_ / "allowed").string();
      return std::nullopt;
    };
  }
  void TearDown() override { stdfs::remove_all(root_); }

  static void write(const stdfs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

  // Every run shares the fixture's resolver and line readers, so an id returned by
  // read_text_file_lines stays valid for later calls in the same test.
  std::expected<Json, std::string> run(std::string_view name, shell::Payload payload, const PathScope& scope) {
    shell::fs::FsContext context{scope, resolve_, readers_};
    return shell::fs::run_command(name, payload, context);
  }
  std::expected<Json, std::string> run(std::string_view name, shell::Payload payload) {
    // The default scope is the allowed folder and everything below it, except anything under sub.
    return run(name, std::move(payload), PathScope({"$BASE", "$BASE/**"}, {"$BASE/sub/**"}, resolve_));
  }
  std::string in(const char* relative) { return (root_ / relative).string(); }

  stdfs::path root_;
  shell::fs::DirResolver resolve_;
  shell::fs::LineReaders readers_;
};

TEST_F(FsCommands, TheCompiledEmptyScopeRefusesEveryPathBeforeTouchingIt) {
  const PathScope empty;
  // Every command is refused with the same text, even mkdir with recursive set, and the folder is
  // never created.
  for (const char* name : {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}) {
    auto result = run(name, Json{{"path", in("allowed/new")}, {"options", {{"recursive", true}}}}, empty);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "forbidden path: " + in("allowed/new")) << name;
  }
  EXPECT_FALSE(stdfs::exists(root_ / "allowed" / "new"));
}

TEST_F(FsCommands, PathsAreNormalisedAndLinksFollowedBeforeTheCheck) {
  struct Case {
    std::string path;
    std::string forbidden;  // the path the refusal names
  };
  for (const auto& [path, forbidden] : std::vector<Case>{
           {in("allowed/../outside.txt"), in("outside.txt")},
           {in("allowed/up/outside.txt"), in("outside.txt")},
           {in("allowed/sub/x"), in("allowed/sub/x")},
           {in("allowed/sub"), in("allowed/sub")},
           {"file://" + in("outside.txt"), in("outside.txt")},
       }) {
    auto result = run("read_text_file", Json{{"path", path}});
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), "forbidden path: " + forbidden) << path;
  }
  // Folding also lets an allowed path through. "./sub/.." vanishes, and the text comes back with
  // its "\r\n" kept.
  EXPECT_EQ(run("read_text_file", Json{{"path", in("allowed/./sub/../a.txt")}}).value(), "one\r\ntwo\nthree");
}

TEST_F(FsCommands, ServesTheSevenCommandsWithinTheScope) {
  EXPECT_EQ(run("exists", Json{{"path", in("allowed/a.txt")}}).value(), true);
  EXPECT_EQ(run("exists", Json{{"path", in("allowed/none")}}).value(), false);
  EXPECT_EQ(run("read_file", Json{{"path", in("allowed/bin")}}).value(), Json::array({0, 255, 65}));
  // A relative path with baseDir is joined onto the resolved folder. The size of 14 is the byte
  // count of a.txt: 3 + 2 + 3 + 1 + 5.
  EXPECT_EQ(run("read_file", Json{{"path", "a.txt"}, {"options", {{"baseDir", "$BASE"}}}}).value().size(), 14u);

  // Without recursive, a missing parent gives the system's error text with its errno, 2.
  EXPECT_EQ(run("mkdir", Json{{"path", in("allowed/n/m")}}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(run("mkdir", Json{{"path", in("allowed/n/m")}, {"options", {{"recursive", true}}}}).value(), nullptr);
  EXPECT_TRUE(stdfs::is_directory(root_ / "allowed" / "n" / "m"));

  auto listing = run("read_dir", Json{{"path", in("allowed")}}).value();
  std::map<std::string, Json> by_name;
  for (const auto& e : listing) by_name[e["name"]] = e;
  // The five entries are a.txt, bin, sub, up and the n folder mkdir just made.
  EXPECT_EQ(by_name.size(), 5u);
  EXPECT_EQ(by_name["a.txt"], (Json{{"name", "a.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}));
  EXPECT_EQ(by_name["up"]["isSymlink"], true);
  // The link entry sets both flags: it is a symlink, and its target is a directory.
  EXPECT_EQ(by_name["up"]["isDirectory"], true);

  // The first call returns a resource id. Each next call yields one line with its ending removed,
  // "\r" included, and null at the end.
  auto rid = run("read_text_file_lines", Json{{"path", in("allowed/a.txt")}}).value();
  std::vector<Json> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(run("read_text_file_lines_next", Json{{"rid", rid}}).value());
  EXPECT_EQ(lines, (std::vector<Json>{"one", "two", "three", nullptr}));
  // After the null the reader has been removed, so its id is unknown.
  EXPECT_EQ(run("read_text_file_lines_next", Json{{"rid", rid}}).error(), "unknown resource id " + rid.dump());
}

// A named pipe opens at once, with or without a writer: one that has none
// reads as empty, and one that has a writer waits for its data, as a read of
// any file does, until the writer closes it.
TEST_F(FsCommands, ANamedPipeOpensWithoutWaitingAndReadsWaitForItsData) {
  const std::string pipe = in("allowed/pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // With no writer, reads finish at once and return empty.
  EXPECT_EQ(run("read_text_file", Json{{"path", pipe}}).value(), "");
  EXPECT_EQ(run("read_file", Json{{"path", pipe}}).value(), Json::array());

  // Opening for reading and writing waits for no reader either.
  const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  // Opening read-write succeeds without blocking because this descriptor counts as a reader
  // itself.
  ASSERT_GE(writer, 0);
  auto rid = run("read_text_file_lines", Json{{"path", pipe}}).value();
  // The data comes a little later, so that the read is likely to be waiting
  // for it; either way the same lines come.
  std::thread late([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(writer, "late\n", 5), 5);
    ::close(writer);
  });
  // This read waits until the thread writes. The line arrives without its newline.
  EXPECT_EQ(run("read_text_file_lines_next", Json{{"rid", rid}}).value(), "late");
  // The writer has closed, so the next read reaches end of file and returns null.
  EXPECT_EQ(run("read_text_file_lines_next", Json{{"rid", rid}}).value(), nullptr);
  late.join();
}

TEST_F(FsCommands, ArgumentAndSystemErrors) {
  struct Case {
    const char* name;
    shell::Payload payload;
    std::string error;
  };
  // Argument errors name the argument and the command. A path must be absolute unless baseDir is
  // given, baseDir must resolve, rid must fit an unsigned 32-bit value, and unknown commands are
  // named.
  for (const auto& [name, payload, error] : std::vector<Case>{
           {"exists", Json::object(), "invalid args `path` for command `exists`: command exists missing required key path"},
           {"read_file", Json{{"path", 5}},
            "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
           {"read_dir", Bytes{1},
            "invalid args `path` for command `read_dir`: command read_dir expected a value for key path but the IPC "
            "call used a bytes payload"},
           {"mkdir", Json{{"path", in("allowed/x")}, {"options", {{"recursive", "yes"}}}},
            "invalid args `options` for command `mkdir`: invalid type: string \"yes\", expected a boolean for "
            "`recursive`"},
           {"exists", Json{{"path", "relative"}}, "the path must be absolute: relative"},
           {"exists", Json{{"path", "a"}, {"options", {{"baseDir", "$NOPE"}}}}, "unknown base directory: $NOPE"},
           {"read_text_file_lines_next", Json{{"rid", -1}},
            "invalid args `rid` for command `read_text_file_lines_next`: invalid type: integer `-1`, expected u32"},
           {"scope-app-index", Json::object(), "Command scope-app-index not found"},
       }) {
    auto result = run(name, payload);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_EQ(run("read_file", Json{{"path", in("allowed/missing")}}).error(), "No such file or directory (os error 2)");
  // bin holds a 0xff byte, which cannot occur in UTF-8.
  EXPECT_EQ(run("read_text_file", Json{{"path", in("allowed/bin")}}).error(), "stream did not contain valid UTF-8");
  // serves reports only the commands the facility handles; these two names are not among them.
  EXPECT_FALSE(shell::fs::serves("scope-app-recursive"));
  EXPECT_FALSE(shell::fs::serves("write_file"));
}

}  // namespace
