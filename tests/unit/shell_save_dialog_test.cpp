// The save dialog for native callers, with the real GTK file chooser on a
// private X display, driven by xdotool: the default extension, and the
// question before a file is replaced, which names the file that is written.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "config/settings/context.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/gtk/application.h"
#include "shell/task.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// An Xvfb of the test's own, ended with the test program.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    // Xvfb picks a free display number itself and writes it to the pipe, so
    // that tests running side by side never share one.
    int fds[2];
    if (pipe(fds) != 0) return;
    // -noreset, as everywhere: otherwise the server resets whenever its last
    // client leaves and refuses the next one while it does.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (spawned == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (spawned != 0) return;
    pid_ = pid;
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0 && !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// Whether an X window is a popup (the name field's completion list, say)
// rather than a window of its own; a window that is gone counts as one.
bool is_popup(const std::string& window) {
  const std::string out = run("xwininfo -id " + window + " 2>/dev/null");
  return out.empty() || out.find("Override Redirect State: yes") != std::string::npos;
}

// The visible windows of this process, popups left out (the test opens no
// window of its own, so these are the dialogs on screen).
std::vector<std::string> dialogs_on_screen() {
  std::vector<std::string> found;
  std::string out = run("xdotool search --onlyvisible --all --pid " + std::to_string(getpid()) + " 2>/dev/null");
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    std::string id = out.substr(at, end - at);
    if (!id.empty() && !is_popup(id)) found.push_back(id);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return found;
}

bool shows(const std::string& window) { return std::ranges::count(dialogs_on_screen(), window) > 0; }

// The first dialog on screen other than `other`.
std::optional<std::string> visible_window(const std::string& other = "") {
  for (int i = 0; i < 200; ++i) {
    for (const auto& id : dialogs_on_screen())
      if (id != other) return id;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

void keys(const std::string& window, const std::string& what) {
  run("xdotool windowfocus --sync " + window + " 2>/dev/null; sleep 0.2; xdotool " + what);
}

// Presses `key` in `window` until `done()`. On a busy machine a window that
// has only just appeared can miss the first key, and the chooser's name field
// can take it to close its completion popup; the key is pressed again only
// while done() is still false.
void press_until(const std::string& window, const std::string& key, const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    keys(window, "key --delay 0 " + key);
    for (int i = 0; i < 100; ++i) {
      if (done()) return;
      std::this_thread::sleep_for(50ms);
    }
  }
}

void press_until_closed(const std::string& window, const std::string& key) {
  press_until(window, key, [&] { return !shows(window); });
}

class SaveDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new PrivateDisplay;
    if (!display_->ok()) return;
    setenv("DISPLAY", display_->name().c_str(), 1);
    // GTK notes chosen files in the user's recent list: keep that private.
    char tmpl[] = "/tmp/tessarine-save-home-XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GTK_USE_PORTAL", "0", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WEBKIT_INSPECTOR_SERVER");
    if (!gtk_init_check(nullptr, nullptr)) return;
    shell::record_main_thread();
    auto built = shell::AppBuilder().build(config::build_application_context());
    if (built) app_ = built->release();
  }
  static void TearDownTestSuite() {
    delete display_;
    if (!home_.empty()) stdfs::remove_all(home_);
  }

  void SetUp() override {
    if (!app_) GTEST_SKIP() << "no private X display";
    char tmpl[] = "/tmp/tessarine-save-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    if (!dir_.empty()) stdfs::remove_all(dir_);
  }

  // Shows the dialog from a worker, as the save command does, runs the main
  // loop until it has answered while `drive` works the dialog from another
  // thread, and gives the answer.
  std::optional<shell::ChosenLocation> save(std::function<void()> drive, bool owned_by_main_window = false) {
    shell::SaveDialogOptions options;
    options.owned_by_main_window = owned_by_main_window;
    // The chooser opens in the test's own folder, where only names are
    // typed. A path typed from the root would make the name field complete
    // it in /tmp, whose entries other tests change all the time, and GTK's
    // completion model then leaks the strings of the changed entries.
    options.folder = dir_.string();
    options.file_name = "qr-code";
    options.filters = {{"Image/PDF", {"png"}}};
    options.default_extension = "png";
    std::promise<std::optional<shell::ChosenLocation>> answer;
    auto result = answer.get_future();
    answered_ = false;
    shell::spawn_task([&] {
      answer.set_value(shell::show_save_dialog(*app_, options));
      answered_ = true;
      shell::post_to_main([] { gtk_main_quit(); });
    });
    std::thread driver([&] {
      drive();
      // A dialog left open by a failed step must not hold the test for ever.
      if (result.wait_for(20s) != std::future_status::ready) shell::post_to_main([] { gtk_main_quit(); });
    });
    gtk_main();
    driver.join();
    if (result.wait_for(0s) != std::future_status::ready) {
      ADD_FAILURE() << "the dialog did not answer";
      std::exit(1);  // the worker still waits in the dialog
    }
    return result.get();
  }

  // Types the name and accepts it: done when the chooser has closed or a
  // question stands over it.
  void type_name(const std::string& window, const std::string& name) {
    keys(window, "key --delay 0 ctrl+a");
    keys(window, "type --delay 0 '" + name + "'");
    press_until(window, "Return", [&] {
      const auto on_screen = dialogs_on_screen();
      return std::ranges::count(on_screen, window) == 0 || on_screen.size() > 1;
    });
  }

  // A message dialog on screen: its text, and whether it stands over a
  // window (its transient parent).
  struct Question {
    std::string text;
    bool has_parent = false;
  };

  // Answers Replace to every question that stands over the chooser or comes
  // after it, until the dialog has answered, and gives each question.
  std::vector<Question> replace_whenever_asked(const std::string& chooser) {
    std::vector<Question> asked;
    for (int i = 0; i < 200 && !answered_ && asked.size() < 3; ++i) {
      for (const auto& id : dialogs_on_screen()) {
        if (id == chooser) continue;
        asked.push_back(question_on_screen());
        press_until_closed(id, "Return");
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return asked;
  }

  // Read from GTK on the main thread.
  static Question question_on_screen() {
    std::promise<Question> question;
    shell::post_to_main([&] {
      Question found;
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* l = toplevels; l; l = l->next) {
        if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
        gchar* message = nullptr;
        g_object_get(l->data, "text", &message, nullptr);
        if (message) found.text = message;
        g_free(message);
        found.has_parent = gtk_window_get_transient_for(GTK_WINDOW(l->data)) != nullptr;
      }
      g_list_free(toplevels);
      question.set_value(found);
    });
    return question.get_future().get();
  }

  std::atomic<bool> answered_ = false;
  static PrivateDisplay* display_;
  static shell::App* app_;  // lives for the rest of the process, as in the program
  static std::string home_;
  stdfs::path dir_;
};

PrivateDisplay* SaveDialog::display_ = nullptr;
shell::App* SaveDialog::app_ = nullptr;
std::string SaveDialog::home_;

TEST_F(SaveDialog, ANameWithoutExtensionGetsTheDefaultOne) {
  const std::string typed = (dir_ / "qr-code").string();
  auto chosen = save([&] {
    auto chooser = visible_window();
    ASSERT_TRUE(chooser);
    type_name(*chooser, "qr-code");
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, typed + ".png");
  EXPECT_EQ(chosen->uri, "file://" + typed + ".png");
}

TEST_F(SaveDialog, ANameWithItsOwnExtensionIsKept) {
  const std::string typed = (dir_ / "code.jpg").string();
  auto chosen = save([&] {
    auto chooser = visible_window();
    ASSERT_TRUE(chooser);
    type_name(*chooser, "code.jpg");
  });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, typed);
}

TEST_F(SaveDialog, AnExistingFileNamedOnlyWithTheAddedExtensionIsAskedFor) {
  const std::string typed = (dir_ / "qr-code").string();
  std::ofstream(typed + ".png") << "old";
  // Cancel goes back to the chooser; Escape there cancels the whole dialog.
  auto cancelled = save([&] {
    auto chooser = visible_window();
    ASSERT_TRUE(chooser);
    type_name(*chooser, "qr-code");
    auto question = visible_window(*chooser);
    ASSERT_TRUE(question);
    press_until_closed(*question, "Escape");
    auto again = visible_window(*question);
    ASSERT_TRUE(again);
    press_until_closed(*again, "Escape");
  });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(stdfs::file_size(typed + ".png"), 3u);

  // Replace (the question's default) takes the name with the extension.
  auto replaced = save([&] {
    auto chooser = visible_window();
    ASSERT_TRUE(chooser);
    type_name(*chooser, "qr-code");
    auto question = visible_window(*chooser);
    ASSERT_TRUE(question);
    press_until_closed(*question, "Return");
  });
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->path, typed + ".png");
}

// The question before a file is replaced comes once, about the file the
// save will write: a typed name that gets the default extension is no
// reason to ask when only the bare name is there.
TEST_F(SaveDialog, TheReplaceQuestionNamesTheFileThatWillBeWritten) {
  struct Case {
    std::string typed;
    std::vector<std::string> existing;
    std::string written;
    std::vector<std::string> asked_about;
  };
  const Case cases[] = {
      {"report", {"report"}, "report.png", {}},
      {"report", {"report", "report.png"}, "report.png", {"report.png"}},
      {"code.jpg", {"code.jpg"}, "code.jpg", {"code.jpg"}},
  };
  for (const auto& c : cases) {
    for (const auto& name : c.existing) std::ofstream(dir_ / name) << "old";
    std::vector<Question> asked;
    auto chosen = save([&] {
      auto chooser = visible_window();
      ASSERT_TRUE(chooser);
      type_name(*chooser, c.typed);
      asked = replace_whenever_asked(*chooser);
    });
    ASSERT_TRUE(chosen) << c.typed;
    EXPECT_EQ(chosen->path, (dir_ / c.written).string());
    ASSERT_EQ(asked.size(), c.asked_about.size()) << c.typed << " with " << c.existing.size() << " file(s)";
    for (std::size_t i = 0; i < asked.size(); ++i)
      EXPECT_NE(asked[i].text.find("“" + c.asked_about[i] + "”"), std::string::npos) << asked[i].text;
    for (const auto& name : c.existing) stdfs::remove(dir_ / name);
  }
}

// The main window may go while its chooser is open: the question before
// replacing then comes without an owner, not over the destroyed window
// (which GTK frees once nothing else holds it), and the dialog still
// answers.
TEST_F(SaveDialog, AnOwnerDestroyedWhileItsChooserIsOpenIsNotUsed) {
  auto owner = std::make_unique<shell::Window>();
  owner->label = "main";
  owner->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  owner->webview = std::make_unique<shell::Webview>();
  owner->webview->window = owner.get();
  gtk_widget_show(GTK_WIDGET(owner->window));
  const std::string main_id =
      std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(owner->window))));
  shell::Window* main = owner.get();
  app_->windows.push_back(std::move(owner));

  const std::string typed = (dir_ / "qr-code").string();
  std::ofstream(typed + ".png") << "old";
  std::vector<Question> asked;
  auto chosen = save(
      [&] {
        auto chooser = visible_window(main_id);
        ASSERT_TRUE(chooser);
        std::promise<void> destroyed;
        shell::post_to_main([&] {
          gtk_widget_destroy(GTK_WIDGET(std::exchange(main->window, nullptr)));
          destroyed.set_value();
        });
        destroyed.get_future().get();
        type_name(*chooser, "qr-code");
        asked = replace_whenever_asked(*chooser);
      },
      true);
  app_->windows.pop_back();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, typed + ".png");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].has_parent) << "the question stands over the window that is gone";
}

TEST_F(SaveDialog, CancelGivesNothing) {
  auto chosen = save([&] {
    auto chooser = visible_window();
    ASSERT_TRUE(chooser);
    press_until_closed(*chooser, "Escape");
  });
  EXPECT_FALSE(chosen);
}

TEST_F(SaveDialog, OnTheMainThreadItIsAProgrammingError) {
  EXPECT_THROW(shell::show_save_dialog(*app_, {}), std::logic_error);
}

}  // namespace
