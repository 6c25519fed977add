/*
 * Writes to standard output and error through file descriptors 1 and 2, retrying interrupted and
 * partial writes until all bytes are out. Console ownership is always false, and the key wait does
 * nothing here.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace tvc::platform {

static int Fd(StdStream s) {
  return s == StdStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
}

bool IsTerminal(StdStream s) {
  return isatty(Fd(s)) == 1;
}

bool WriteStd(StdStream s, const char* data, size_t len) {
  int fd = Fd(s);
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool ConsoleOwnedAlone() {
  return false;
}

void WaitForKey() {}

// The kernel thread id, which is not the pthread handle.
uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

}  // namespace tvc::platform
