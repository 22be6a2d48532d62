#include "host/save_file.h"
#include "host/target_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/fsuid.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::Json;

// The replies one request received, in order.
struct ReplySink {
  std::mutex mutex;
  std::vector<shell::CommandReply> replies;
};

shell::CommandRequest make_request(shell::Payload payload, const std::shared_ptr<ReplySink>& sink) {
  shell::CommandResponder responder(
      [sink](shell::CommandReply reply) {
        std::lock_guard lock(sink->mutex);
        sink->replies.push_back(std::move(reply));
      });
  return shell::CommandRequest{nullptr, nullptr, "save_file", std::move(payload), std::move(responder), std::nullopt};
}

// The save dialog's stand-in: records what it was asked to show and gives a
// fixed answer.
struct FakeDialog {
  std::optional<shell::ChosenLocation> answer;
  std::vector<shell::SaveDialogOptions> shown;

  host::SaveDialogFn fn() {
    return [this](const shell::SaveDialogOptions& options) {
      shown.push_back(options);
      return answer;
    };
  }
  static FakeDialog choosing(const fs::path& path) {
    return {shell::ChosenLocation{path.string(), "file://" + path.string()}, {}};
  }
};

// Runs the command and gives its one reply as (ok, JSON text).
std::pair<bool, std::string> run(shell::Payload payload, const host::SaveDialogFn& dialog) {
  auto sink = std::make_shared<ReplySink>();
  host::save_file_with(make_request(std::move(payload), sink), dialog);
  EXPECT_EQ(sink->replies.size(), 1u) << "every call gets exactly one reply";
  if (sink->replies.empty()) return {false, "<no reply>"};
  return {sink->replies.front().ok, sink->replies.front().json};
}

std::pair<bool, std::string> success() { return {true, "null"}; }
std::pair<bool, std::string> failure(const std::string& text) { return {false, Json(text).dump()}; }

Json args(std::string data, std::string name = "qr-code", std::string type = "png") {
  return Json{{"fileData", data}, {"fileName", name}, {"fileType", type}};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The names in a folder, hidden ones included.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

constexpr uid_t kNobody = 65534;

// Runs fn on a thread of its own that the file system takes for the user
// nobody: the process's other threads, and its rights, stay as they are.
template <typename F>
auto as_nobody(F fn) {
  decltype(fn()) result;
  std::thread([&] {
    if (::setfsgid(kNobody) < 0 || ::setfsuid(kNobody) < 0) ADD_FAILURE() << "setfsuid";
    result = fn();
  }).join();
  return result;
}

class SaveFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "save_file_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool dir_is_empty() const { return fs::is_empty(dir_); }

  fs::path dir_;
};

TEST_F(SaveFile, WritesExactlyTheDecodedBytesAndAnswersNull) {
  const fs::path target = dir_ / "qr-code.png";
  auto dialog = FakeDialog::choosing(target);
  EXPECT_EQ(run(args("data:image/png;base64,iVBORw0KGgoAAP8A"), dialog.fn()), success());
  EXPECT_EQ(read_file(target), std::string("\x89PNG\r\n\x1a\n\0\0\xff\0", 12));
}

// The one filter and the default extension carry fileType exactly as sent.
TEST_F(SaveFile, AsksWithOneFilterTheDefaultExtensionAndTheProposedName) {
  for (const std::string type : {"png", "jpg", ".PDF", "png,jpg"}) {
    auto dialog = FakeDialog::choosing(dir_ / "out");
    ASSERT_EQ(run(args("QUJD", "qr-code", type), dialog.fn()), success());
    ASSERT_EQ(dialog.shown.size(), 1u);
    const auto& options = dialog.shown.front();
    ASSERT_EQ(options.filters.size(), 1u);
    EXPECT_EQ(options.filters[0].name, "Image/PDF");
    EXPECT_EQ(options.filters[0].extensions, std::vector<std::string>{type});
    EXPECT_EQ(options.default_extension, type);
    EXPECT_EQ(options.file_name, "qr-code");
    EXPECT_EQ(options.title, std::nullopt);
    EXPECT_EQ(options.folder, std::nullopt);
    EXPECT_FALSE(options.owned_by_main_window);
  }
}

// Only the text after the first comma is decoded; without a comma, all of it.
TEST_F(SaveFile, DecodesWhatFollowsTheFirstComma) {
  const std::pair<std::string, std::string> cases[] = {
      {"QUJD", "ABC"},
      {"data:image/png;base64,", ""},
      {"xyz,QUJD", "ABC"},
      {",QUI=", "AB"},
  };
  for (const auto& [data, written] : cases) {
    const fs::path target = dir_ / "out";
    auto dialog = FakeDialog::choosing(target);
    ASSERT_EQ(run(args(data), dialog.fn()), success()) << data;
    EXPECT_TRUE(fs::exists(target)) << data;
    EXPECT_EQ(read_file(target), written) << data;
    fs::remove(target);
  }
}

TEST_F(SaveFile, BadBase64FailsBeforeAnyDialog) {
  const std::pair<std::string, std::string> cases[] = {
      {"data:a,QUJD,QUJD", "Invalid symbol 44, offset 4."},
      {"data:image/png;base64,QUJD\nQUJD", "Invalid symbol 10, offset 4."},
      {"QUI", "Invalid padding"},
      {"x,QUJDR", "Invalid input length: 5"},
      {"QR==", "Invalid last symbol 82, offset 1."},
  };
  for (const auto& [data, text] : cases) {
    auto dialog = FakeDialog::choosing(dir_ / "out");
    EXPECT_EQ(run(args(data), dialog.fn()), failure(text)) << data;
    EXPECT_TRUE(dialog.shown.empty()) << data;
  }
  EXPECT_TRUE(dir_is_empty());
}

TEST_F(SaveFile, CancelAnswersNullAndWritesNothing) {
  FakeDialog dialog;  // no answer: cancelled
  EXPECT_EQ(run(args("QUJD"), dialog.fn()), success());
  EXPECT_EQ(dialog.shown.size(), 1u);
  EXPECT_TRUE(dir_is_empty());
}

TEST_F(SaveFile, ALocationWithoutLocalPathFails) {
  for (const auto& location : {shell::ChosenLocation{std::nullopt, "sftp://host/qr-code.png"},
                               shell::ChosenLocation{"", "recent:///qr-code.png"}}) {
    FakeDialog dialog{location, {}};
    EXPECT_EQ(run(args("QUJD"), dialog.fn()), failure("URL is not a valid path")) << location.uri;
  }
  EXPECT_TRUE(dir_is_empty());
}

// Arguments are read in the order fileData, fileName, fileType; the first bad
// one is reported and nothing is decoded or shown.
TEST_F(SaveFile, ArgumentErrorsNameTheFirstBadKey) {
  auto missing = [](const std::string& key) {
    return "invalid args `" + key + "` for command `save_file`: command save_file missing required key " + key;
  };
  auto wrong_type = [](const std::string& key, const std::string& found) {
    return "invalid args `" + key + "` for command `save_file`: invalid type: " + found + ", expected a string";
  };
  const std::pair<shell::Payload, std::string> cases[] = {
      {Json::object(), missing("fileData")},
      {Json{{"fileData", "QUJD"}}, missing("fileName")},
      {Json{{"fileData", "QUJD"}, {"fileName", "qr-code"}}, missing("fileType")},
      {Json{{"filedata", "QUJD"}, {"fileName", "qr-code"}, {"fileType", "png"}}, missing("fileData")},
      {Json::array(), missing("fileData")},
      {Json{{"fileData", nullptr}}, wrong_type("fileData", "null")},
      {Json{{"fileData", "QUJD"}, {"fileName", 5}}, wrong_type("fileName", "integer `5`")},
      {Json{{"fileData", "QUJD"}, {"fileName", "a"}, {"fileType", 1.5}}, wrong_type("fileType", "floating point `1.5`")},
      {Json{{"fileData", true}}, wrong_type("fileData", "boolean `true`")},
      {Json{{"fileData", "QUJD"}, {"fileName", Json::object()}}, wrong_type("fileName", "map")},
      {Json{{"fileData", "QUJD"}, {"fileName", "a"}, {"fileType", Json::array()}}, wrong_type("fileType", "sequence")},
      // A bad fileName behind a bad fileData: fileData is reported.
      {Json{{"fileData", 5}, {"fileName", 5}, {"fileType", "png"}}, wrong_type("fileData", "integer `5`")},
      // A bad fileName behind Base64 that would not decode: the argument
      // error, so nothing is decoded before all arguments are read.
      {Json{{"fileData", "QUI"}, {"fileType", "png"}}, missing("fileName")},
      {shell::Bytes{'Q', 'U', 'J', 'D'},
       "invalid args `fileData` for command `save_file`: command save_file expected a value for key fileData but "
       "the IPC call used a bytes payload"},
  };
  for (const auto& [payload, text] : cases) {
    auto dialog = FakeDialog::choosing(dir_ / "out");
    EXPECT_EQ(run(payload, dialog.fn()), failure(text)) << text;
    EXPECT_TRUE(dialog.shown.empty()) << text;
  }
  EXPECT_TRUE(dir_is_empty());
}

TEST_F(SaveFile, ExtraMembersAreIgnored) {
  Json with_extra = args("QUJD");
  with_extra["fileSize"] = 3;
  with_extra["app"] = "not the application";
  auto dialog = FakeDialog::choosing(dir_ / "out");
  EXPECT_EQ(run(with_extra, dialog.fn()), success());
  EXPECT_EQ(read_file(dir_ / "out"), "ABC");
}

TEST_F(SaveFile, SystemFailuresGiveTheSystemTextAndCode) {
  fs::create_directory(dir_ / "folder");
  const std::pair<fs::path, std::string> cases[] = {
      {"/dev/full", "No space left on device (os error 28)"},
      {dir_ / "missing" / "qr-code.png", "No such file or directory (os error 2)"},
      {dir_ / "folder", "Is a directory (os error 21)"},
  };
  for (const auto& [path, text] : cases) {
    auto dialog = FakeDialog::choosing(path);
    EXPECT_EQ(run(args("QUJD"), dialog.fn()), failure(text)) << path;
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

TEST_F(SaveFile, AnExistingFileIsReplacedWhole) {
  const fs::path target = dir_ / "qr-code.png";
  std::ofstream(target, std::ios::binary) << "an older and much longer content";
  auto dialog = FakeDialog::choosing(target);
  EXPECT_EQ(run(args("QUJD"), dialog.fn()), success());
  EXPECT_EQ(read_file(target), "ABC");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"qr-code.png"});
}

// The replaced file keeps its permission bits, and its owner and group where
// the process may give them; a new file gets the mode a plain create gives.
TEST_F(SaveFile, AReplacedFileKeepsItsModeAndOwnerAndANewOneGetsTheUsualMode) {
  const fs::path existing = dir_ / "private.png";
  std::ofstream(existing) << "old";
  ASSERT_EQ(::chmod(existing.c_str(), 0604), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(existing.c_str(), kNobody, kNobody), 0);
  }
  auto replace = FakeDialog::choosing(existing);
  EXPECT_EQ(run(args("QUJD"), replace.fn()), success());
  struct stat after {};
  ASSERT_EQ(::stat(existing.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNobody);
  }

  const mode_t saved_umask = ::umask(027);
  auto create = FakeDialog::choosing(dir_ / "new.png");
  const auto created = run(args("QUJD"), create.fn());
  ::umask(saved_umask);
  EXPECT_EQ(created, success());
  ASSERT_EQ(::stat((dir_ / "new.png").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"private.png", "new.png"}));
}

// Through a link the file it points at gets the bytes, whether it is there
// yet or not, and the link stays a link.
TEST_F(SaveFile, ALinkIsWrittenWhereItPointsAndStays) {
  fs::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real" / "old.png") << "an older content";
  fs::create_symlink("real/old.png", dir_ / "to-old.png");
  fs::create_symlink(dir_ / "real" / "new.png", dir_ / "to-new.png");
  const std::pair<std::string, std::string> cases[] = {{"to-old.png", "old.png"}, {"to-new.png", "new.png"}};
  for (const auto& [link, file] : cases) {
    auto dialog = FakeDialog::choosing(dir_ / link);
    EXPECT_EQ(run(args("QUJD"), dialog.fn()), success()) << link;
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
    EXPECT_EQ(read_file(dir_ / "real" / file), "ABC") << link;
  }
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"real", "to-old.png", "to-new.png"}));
  EXPECT_EQ(names_in(dir_ / "real"), (std::set<std::string>{"old.png", "new.png"}));
}

// A file with another name (a hard link) is written in place, so that both
// names still show one file with the new bytes.
TEST_F(SaveFile, AFileWithOtherHardLinksIsWrittenInPlace) {
  const fs::path target = dir_ / "qr-code.png", other = dir_ / "other-name.png";
  std::ofstream(target) << "an older and much longer content";
  fs::create_hard_link(target, other);
  auto dialog = FakeDialog::choosing(target);
  EXPECT_EQ(run(args("QUJD"), dialog.fn()), success());
  EXPECT_EQ(read_file(other), "ABC");
  EXPECT_TRUE(fs::equivalent(target, other));
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"qr-code.png", "other-name.png"}));
}

// Where the folder takes no new file from this user but the file may be
// written, or where its name may not be replaced (another user's file in a
// folder with the sticky bit), the file is written in place; a new file in
// a folder that takes none is refused with the system's text.
TEST_F(SaveFile, WhereNoFileCanBeMadeBesideTheTargetItIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const std::pair<std::string, mode_t> folders[] = {{"read-only", 0555}, {"sticky", 01777}};
  for (const auto& [name, mode] : folders) {
    const fs::path folder = dir_ / name, target = folder / "qr-code.png";
    fs::create_directory(folder);
    std::ofstream(target) << "an older and much longer content";
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    auto dialog = FakeDialog::choosing(target);
    EXPECT_EQ(as_nobody([&] { return run(args("QUJD"), dialog.fn()); }), success()) << name;
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(read_file(target), "ABC") << name;
    EXPECT_EQ(names_in(folder), std::set<std::string>{"qr-code.png"}) << name;
  }
  auto dialog = FakeDialog::choosing(dir_ / "read-only" / "new.png");
  EXPECT_EQ(as_nobody([&] { return run(args("QUJD"), dialog.fn()); }), failure("Permission denied (os error 13)"));
  EXPECT_EQ(names_in(dir_ / "read-only"), std::set<std::string>{"qr-code.png"});
}

// A file size limit makes the kernel accept only part of the write and then
// refuse the rest. The refusal is reported, and neither an existing file nor
// the folder shows anything of the cut-off export; a file written in place
// (here one with another hard link) keeps the bytes that went in, in order.
TEST_F(SaveFile, AWriteCutShortLeavesTheTargetAsItWas) {
  std::mt19937 rng(3);
  std::string data(30000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + k])); };
    const std::uint32_t bits = b(0) << 16 | b(1) << 8 | b(2);
    for (int shift : {18, 12, 6, 0}) encoded += kAlphabet[(bits >> shift) & 0x3F];
  }
  const std::string old_content = "an earlier export";
  std::ofstream(dir_ / "existing.png") << old_content;
  std::ofstream(dir_ / "linked.png") << old_content;
  fs::create_hard_link(dir_ / "linked.png", dir_ / "other-name.png");

  constexpr rlim_t kLimit = 8192;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto* saved_handler = signal(SIGXFSZ, SIG_IGN);

  std::vector<std::pair<bool, std::string>> replies;
  for (const char* name : {"new.png", "existing.png", "linked.png"}) {
    auto dialog = FakeDialog::choosing(dir_ / name);
    replies.push_back(run(args("data:image/png;base64," + encoded), dialog.fn()));
  }

  signal(SIGXFSZ, saved_handler);
  setrlimit(RLIMIT_FSIZE, &saved);

  for (const auto& reply : replies) EXPECT_EQ(reply, failure("File too large (os error 27)"));
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"existing.png", "linked.png", "other-name.png"}));
  EXPECT_EQ(read_file(dir_ / "existing.png"), old_content);
  EXPECT_EQ(read_file(dir_ / "linked.png"), data.substr(0, kLimit));
}

TEST_F(SaveFile, ADialogThatThrowsStillGetsOneFailureReply) {
  auto throwing = [](const shell::SaveDialogOptions&) -> std::optional<shell::ChosenLocation> {
    throw std::runtime_error("the dialog could not be shown");
  };
  EXPECT_EQ(run(args("QUJD"), throwing), failure("the dialog could not be shown"));
}

// Two calls whose dialogs are open at the same time each write their own file
// and get their own reply.
TEST_F(SaveFile, OverlappingCallsEachGetTheirOwnReply) {
  std::latch both_dialogs_open(2);
  host::SaveDialogFn dialog = [&](const shell::SaveDialogOptions& options) {
    both_dialogs_open.arrive_and_wait();
    const fs::path path = dir_ / *options.file_name;
    return std::optional<shell::ChosenLocation>({path.string(), "file://" + path.string()});
  };
  auto first = std::make_shared<ReplySink>();
  auto second = std::make_shared<ReplySink>();
  std::thread a([&] { host::save_file_with(make_request(args("QUJD", "first"), first), dialog); });
  std::thread b([&] { host::save_file_with(make_request(args("REVG", "second"), second), dialog); });
  a.join();
  b.join();

  for (const auto& sink : {first, second}) {
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_TRUE(sink->replies[0].ok);
    EXPECT_EQ(sink->replies[0].json, "null");
  }
  EXPECT_EQ(read_file(dir_ / "first"), "ABC");
  EXPECT_EQ(read_file(dir_ / "second"), "DEF");
}

// A named pipe or a socket would hold the export until a reader comes (or
// for ever): each is refused at once with its own text, also behind a link,
// and a reader waiting at the pipe gets nothing.
TEST_F(SaveFile, PipesAndSocketsAreRefusedAtOnce) {
  const fs::path pipe = dir_ / "pipe", read_pipe = dir_ / "read-pipe", socket_path = dir_ / "socket";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(read_pipe.c_str(), 0666), 0);
  const int reader = ::open(read_pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fs::create_symlink(pipe, dir_ / "link-to-pipe");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const std::string not_a_pipe = "the chosen file is a named pipe, not a regular file";
  const std::pair<fs::path, std::string> cases[] = {
      {pipe, not_a_pipe},
      {read_pipe, not_a_pipe},
      {dir_ / "link-to-pipe", not_a_pipe},
      {socket_path, "the chosen file is a socket, not a regular file"},
  };
  for (const auto& [path, text] : cases) {
    auto dialog = FakeDialog::choosing(path);
    EXPECT_EQ(run(args("QUJD"), dialog.fn()), failure(text)) << path;
  }
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  ::close(listener);
}

// Exports to one file take turns, however its path is written (a link to
// the file not yet made, "..", "."), while exports to other files go on.
TEST_F(SaveFile, ExportsToOneFileTakeTurnsAndOthersGoOn) {
  fs::create_directory(dir_ / "sub");
  const fs::path target = dir_ / "same.png";
  fs::create_symlink("same.png", dir_ / "link.png");
  const fs::path spellings[] = {dir_ / "link.png", dir_ / "sub" / ".." / "same.png", dir_ / "." / "same.png"};
  std::string long_export;
  for (int i = 0; i < 1024; ++i) long_export += "REVG";
  const std::string exports[] = {"QUJD", long_export, "R0hJ"};

  std::optional<host::TargetLock> held(std::in_place, host::target_key(target.string()));
  std::latch all_chosen(std::size(spellings));
  std::vector<std::shared_ptr<ReplySink>> sinks;
  std::vector<std::thread> writers;
  for (std::size_t i = 0; i < std::size(spellings); ++i) {
    auto sink = sinks.emplace_back(std::make_shared<ReplySink>());
    host::SaveDialogFn dialog = [&, path = spellings[i]](const shell::SaveDialogOptions&) {
      all_chosen.count_down();
      return std::optional<shell::ChosenLocation>({path.string(), "file://" + path.string()});
    };
    // Each writer holds its own sink: the vector may move while it runs.
    writers.emplace_back([&, i, sink, dialog] { host::save_file_with(make_request(args(exports[i]), sink), dialog); });
  }
  all_chosen.wait();

  auto other = FakeDialog::choosing(dir_ / "other.png");
  EXPECT_EQ(run(args("QUJD"), other.fn()), success());
  EXPECT_EQ(read_file(dir_ / "other.png"), "ABC");
  for (const auto& sink : sinks) {
    std::lock_guard lock(sink->mutex);
    EXPECT_TRUE(sink->replies.empty()) << "a write to the held file went ahead";
  }

  held.reset();
  for (auto& writer : writers) writer.join();
  for (const auto& sink : sinks) {
    ASSERT_EQ(sink->replies.size(), 1u);
    EXPECT_TRUE(sink->replies[0].ok);
  }
  const std::string saved = read_file(target);
  std::string long_saved;
  for (int i = 0; i < 1024; ++i) long_saved += "DEF";
  EXPECT_TRUE(saved == "ABC" || saved == "GHI" || saved == long_saved) << saved.size() << " bytes";
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
}

}  // namespace
