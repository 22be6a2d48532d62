#pragma once
// Opening files for work that runs on a worker, so that the open itself never
// waits. Plain C++: no GTK types.

#include <sys/types.h>

#include <expected>
#include <string>

namespace shell {

// An open file descriptor, closed on every path; close() lets the caller see
// the error of the close itself.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int fd() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release();
  // Closes the file and gives the error of close, or 0. Linux releases the
  // descriptor even when close is interrupted, so it is never retried, and
  // an interruption is not a failure.
  int close();
  // Makes reads and writes wait for the file again, as they do on a file
  // opened the ordinary way; the error, or 0.
  int wait_on_io();

 private:
  int fd_;
};

// Opens path with flags (and mode, as open(2) takes them), adding O_NONBLOCK,
// O_CLOEXEC and O_NOCTTY and trying again when a signal interrupts it. A named
// pipe without a peer, or a device that is not ready, then answers at once
// instead of holding the thread in open() for good. The error is errno's
// value.
std::expected<OpenFile, int> open_without_waiting(const std::string& path, int flags, mode_t mode = 0);

}  // namespace shell
