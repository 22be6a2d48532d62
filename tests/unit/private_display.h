#pragma once
// A private X server (Xvfb) for unit tests that need a display. It runs on
// the first free display number from :150 up (one that another server takes
// at the same moment is skipped: the server's lock file must name ours), ends
// when the object goes, and is also ended by the kernel if the test process
// dies first.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace testing_display {

class PrivateDisplay {
 public:
  // Nothing when no Xvfb could be started.
  static std::optional<PrivateDisplay> start() {
    for (int n = 150; n < 250; ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) continue;
      const std::string name = ":" + std::to_string(n);
      pid_t pid = fork();
      if (pid < 0) return std::nullopt;
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        // An early end: the number was taken by another server, or there is no Xvfb.
        int status = 0;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
        // Ready once the server has taken the number: its lock names it.
        if (!ended && std::filesystem::exists(socket) && lock_owner(lock) == pid)
          return PrivateDisplay(pid, name);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    return std::nullopt;
  }

  PrivateDisplay(PrivateDisplay&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), name_(std::move(other.name_)) {}
  PrivateDisplay& operator=(PrivateDisplay&& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(name_, other.name_);
    return *this;
  }
  ~PrivateDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  const std::string& name() const { return name_; }

  // Points the process at this display, with the settings the program's
  // tests use (no session bus, settings in memory).
  void use() const {
    setenv("DISPLAY", name_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  }

 private:
  static pid_t lock_owner(const std::string& lock) {
    std::ifstream in(lock);
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : -1;
  }
  PrivateDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace testing_display
