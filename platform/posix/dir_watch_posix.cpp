// DirWatch: inotify on the directory itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dir_watch.h"
#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"

namespace tvc::platform {

void DirWatch::Close() {
  if (handle_ != kInvalidHandle) ::close(posix::Fd(std::exchange(handle_, kInvalidHandle)));
}

Result<DirWatch> DirWatch::Start(const PathAt& dir) {
  // inotify takes a path, not a descriptor: the directory is opened without following a link
  // and then watched through its /proc entry, so a name swapped for a link meanwhile cannot
  // redirect the watch.
  UniqueFd dfd(RetryEintr([&] {
    return ::openat(posix::AtFd(dir), dir.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!dfd.valid()) return Status::Error(errno, std::string("opendir ") + dir.name);
  UniqueFd ifd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!ifd.valid()) return Status::Error(errno, "inotify_init1");
  std::string proc = "/proc/self/fd/" + std::to_string(dfd.get());
  uint32_t mask = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(ifd.get(), proc.c_str(), mask) < 0)
    return Status::Error(errno, std::string("inotify_add_watch ") + dir.name);
  // The watch holds the directory's inode; the descriptor used to name it may go.
  return DirWatch(posix::HandleOf(ifd.Release()));
}

Result<bool> DirWatch::Wait(int timeoutMs) {
  pollfd p{posix::Fd(handle_), POLLIN, 0};
  int r = RetryEintr([&] { return ::poll(&p, 1, timeoutMs); });
  if (r < 0) return Status::Error(errno, "poll");
  if (r == 0) return false;
  // Consume every queued event: the caller asks again whether the directory is empty now.
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(posix::Fd(handle_), buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Status::Error(errno, "read inotify");
    return true;
  }
}

}  // namespace tvc::platform
