#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"

namespace tvc::platform {

FileLock::~FileLock() {
  Unlock();
  if (handle_ != kInvalidHandle) ::close(posix::Fd(handle_));
}

void FileLock::SetPath(std::string path) {
  Unlock();
  if (handle_ != kInvalidHandle) ::close(posix::Fd(handle_));
  handle_ = kInvalidHandle;
  path_ = std::move(path);
}

bool FileLock::Open() {
  if (handle_ != kInvalidHandle) return true;
  size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) (void)MakeDirectories(path_.substr(0, slash), 0700);
  // Each FileLock opens its own description: flock() locks belong to the open file
  // description, so two objects in one process exclude each other too.
  // A lock file may lie beside a log in a directory others can write: never through a link.
  int fd = posix::OpenOwnFile(path_.c_str(), O_RDWR | O_CREAT, 0600);
  handle_ = posix::HandleOf(fd);
  return fd >= 0;
}

Status FileLock::Lock() {
  if (held_) return Status::Ok();
  if (!Open()) return Status::Error(errno, "open " + path_);
  if (RetryEintr([&] { return ::flock(posix::Fd(handle_), LOCK_EX); }) != 0)
    return Status::Error(errno, "flock " + path_);
  held_ = true;
  return Status::Ok();
}

Status FileLock::Prepare() {
  if (!Open()) return Status::Error(errno, "open " + path_);
  return Status::Ok();
}

bool FileLock::TryLock() {
  if (held_) return true;
  if (!Open()) return false;
  if (RetryEintr([&] { return ::flock(posix::Fd(handle_), LOCK_EX | LOCK_NB); }) != 0) return false;
  held_ = true;
  return true;
}

void FileLock::Unlock() {
  if (!held_) return;
  ::flock(posix::Fd(handle_), LOCK_UN);
  held_ = false;
}

bool FileLock::IsHeldByOther(const std::string& path) {
  UniqueFd fd(RetryEintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.valid()) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd.get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

}  // namespace tvc::platform
