#pragma once
// A private Xvfb for tests that need a real display. The first test that asks
// starts one on a free display from :90 up and points DISPLAY at it; child
// processes (death tests) find it through TESSARINE_TEST_DISPLAY and reuse it.
// The server is ended by its process id when the test process ends.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace test_display {

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline pid_t lock_owner(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  long pid = -1;
  if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
  std::fclose(f);
  return static_cast<pid_t>(pid);
}

class Server {
 public:
  static Server& instance() {
    static Server server;
    return server;
  }
  bool ok() const { return !name_.empty(); }
  ~Server() {
    // A forked death-test child inherits this object; only the process that
    // started the server ends it.
    if (pid_ > 0 && ::getpid() == owner_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  Server() {
    if (const char* inherited = std::getenv("TESSARINE_TEST_DISPLAY")) {
      name_ = inherited;
      ::setenv("DISPLAY", inherited, 1);
      return;
    }
    if (!exists("/usr/bin/Xvfb")) return;
    for (int n = 90; n < 200 && name_.empty(); ++n) {
      std::string number = std::to_string(n);
      std::string socket = "/tmp/.X11-unix/X" + number;
      if (exists("/tmp/.X" + number + "-lock") || exists(socket)) continue;
      std::string display = ":" + number;
      // -noreset: otherwise the server resets whenever its last client
      // leaves and refuses the next one while it does.
      const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "1280x1024x24",
                            "-nolisten", "tcp", "-noreset", nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      int spawned = posix_spawn(&pid, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) return;
      bool up = false;
      for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // another server took the number
        // Up, and ours: the lock file names the server that holds the number.
        if (exists(socket) && lock_owner("/tmp/.X" + number + "-lock") == pid) {
          up = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!up) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        continue;
      }
      pid_ = pid;
      owner_ = ::getpid();
      name_ = display;
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("TESSARINE_TEST_DISPLAY", display.c_str(), 1);
    }
    if (ok()) {
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::unsetenv("WEBKIT_INSPECTOR_SERVER");
      ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
      ::setenv("GSETTINGS_BACKEND", "memory", 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
    }
  }

  pid_t pid_ = -1;
  pid_t owner_ = -1;
  std::string name_;
};

// True when a display is available (started here or inherited).
inline bool ensure() { return Server::instance().ok(); }

}  // namespace test_display
