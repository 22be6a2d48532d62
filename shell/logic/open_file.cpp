/*
 * Owns a POSIX file descriptor that is opened without blocking. open_without_waiting adds
 * O_NONBLOCK, O_CLOEXEC and O_NOCTTY and retries an interrupted open; wait_on_io later clears
 * O_NONBLOCK so that reads and writes block. close and release both leave fd_ at -1, so the
 * destructor's close does nothing after either one.
 */
#include "shell/open_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace shell {

OpenFile::~OpenFile() { close(); }

int OpenFile::release() { return std::exchange(fd_, -1); }

int OpenFile::close() {
  if (fd_ < 0) return 0;
  // fd_ is cleared before ::close runs. An interrupted close counts as success and is not retried;
  // any other failure returns its errno.
  if (::close(std::exchange(fd_, -1)) == 0 || errno == EINTR) return 0;
  return errno;
}

int OpenFile::wait_on_io() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

std::expected<OpenFile, int> open_without_waiting(const std::string& path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return OpenFile(fd);
}

}  // namespace shell
