// Dir: a directory descriptor that names are resolved against.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/path_at.h"
#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"

namespace tvc::platform {

void Dir::Close() {
  if (handle_ != kInvalidHandle) ::close(posix::Fd(std::exchange(handle_, kInvalidHandle)));
}

Result<Dir> Dir::Open(const PathAt& path, bool followLinks) {
  // A read-only descriptor (not O_PATH): the same descriptor then serves fdopendir and the
  // listing calls as well as the *at() calls.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  int fd = RetryEintr([&] { return ::openat(posix::AtFd(path), posix::AtName(path), flags); });
  if (fd < 0) return Status::Error(errno, std::string("opendir ") + path.name);
  return Dir(posix::HandleOf(fd));
}

}  // namespace tvc::platform
