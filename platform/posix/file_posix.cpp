// File: descriptor-based reads and writes, sizing, times, ownership.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file.h"
#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/time.h"

namespace tvc::platform {
namespace posix {

int64_t PreadFull(int fd, void* buf, size_t len, int64_t off, bool direct) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < len) {
    size_t n = std::min(len - done, kMaxIoChunk);
    ssize_t r = RetryEintr([&] { return ::pread(fd, p + done, n, off + done); });
    if (r < 0) {
      if (errno == EINVAL && direct && done > 0) break;
      return -errno;
    }
    if (r == 0) break;  // end of file
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PwriteFull(int fd, const void* buf, size_t len, int64_t off) {
  auto* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < len) {
    size_t n = std::min(len - done, kMaxIoChunk);
    ssize_t r = RetryEintr([&] { return ::pwrite(fd, p + done, n, off + done); });
    if (r < 0) return -errno;
    if (r == 0) return -EIO;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

timespec TimespecFromFileTime(int64_t fileTime) {
  timespec ts{};
  if (fileTime < 0) {
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  int64_t sec = 0, nsec = 0;
  UnixFromFileTime(fileTime, &sec, &nsec);
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(nsec);
  return ts;
}

}  // namespace posix

Status File::Close() {
  direct_ = false;
  if (handle_ == kInvalidHandle) return Status::Ok();
  int fd = posix::Fd(std::exchange(handle_, kInvalidHandle));
  // Linux releases the descriptor even when close reports an error; never retry it (the
  // number may already belong to another thread's new file).
  if (::close(fd) != 0 && errno != EINTR) return Status::Error(errno, "close");
  return Status::Ok();
}

namespace {

// Opening never waits: O_NONBLOCK keeps a FIFO (which would wait for its other end) and some
// devices from blocking the open. Once the descriptor is known to be a regular file the flag is
// cleared again, because io_uring treats a non-blocking descriptor of a file system without
// non-blocking support as "answer EAGAIN" instead of waiting for the disk.
//
// Checks what was opened: 0 when it is a regular file (O_NONBLOCK then cleared; its metadata
// in *meta when asked for), else the errno value that names what it is.
int KeepRegularOnly(int fd, int openFlags, FileMeta* meta) {
  FileMeta m;
  if (int err = posix::StatAt(fd, "", AT_EMPTY_PATH, &m); err != 0) return err;
  if (m.isDir()) return EISDIR;
  if (m.special || m.isLink()) return ENXIO;
  if (::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0) return errno;
  if (meta) *meta = m;
  return 0;
}

// 0 when `fd` was opened and (with checkType) is a regular file; else the errno value, and
// the descriptor is closed. *meta (when asked for) receives the metadata of what was opened.
int CheckOpened(int fd, int flags, bool checkType, FileMeta* meta) {
  if (fd < 0) return errno;
  int err = 0;
  if (checkType) {
    err = KeepRegularOnly(fd, flags, meta);
  } else if (meta) {
    err = posix::StatAt(fd, "", AT_EMPTY_PATH, meta);
  }
  if (err != 0) ::close(fd);
  return err;
}

}  // namespace

Result<File> File::OpenRead(const PathAt& path, const OpenReadOptions& opt) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (opt.direct) flags |= O_DIRECT;
  if (opt.noFollow) flags |= O_NOFOLLOW;
  if (opt.regularOnly) flags |= O_NONBLOCK;
  int fd = RetryEintr([&] {
    return ::openat(posix::AtFd(path), posix::AtName(path),
                    opt.noAtime ? flags | O_NOATIME : flags);
  });
  if (fd >= 0 && opt.noAtime) {
    flags |= O_NOATIME;  // kept when the flags are set again below
  } else if (fd < 0 && opt.noAtime && errno == EPERM) {
    // O_NOATIME is refused to anybody but the owner and privileged callers.
    fd = RetryEintr([&] { return ::openat(posix::AtFd(path), posix::AtName(path), flags); });
  }
  if (int err = CheckOpened(fd, flags, opt.regularOnly, opt.meta))
    return Status::Error(err, std::string("open ") + path.name);
  // Read-ahead advice only; a file system that ignores it still reads correctly.
  if (opt.sequential) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (opt.prefetch && !opt.direct) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  return File(posix::HandleOf(fd), opt.direct);
}

Result<File> File::OpenWrite(const PathAt& path, const OpenWriteOptions& opt) {
  // O_NOFOLLOW: a link in the destination must never redirect a write. No O_TRUNC: the
  // entry is truncated only once it is known to be a regular file (O_TRUNC on a device would
  // do whatever the driver makes of it).
  if (opt.unnamed) {
    // O_TMPFILE: an inode without a name in the directory, dropped by the kernel when its last
    // descriptor closes (also when the process is killed).
    int tflags = O_WRONLY | O_CLOEXEC | O_TMPFILE | (opt.direct ? O_DIRECT : 0);
    std::string parent = ".";
    if (path.dir == nullptr) {
      std::string whole = path.name;
      size_t slash = whole.rfind('/');
      if (slash != std::string::npos) parent = slash == 0 ? "/" : whole.substr(0, slash);
    }
    int tfd = RetryEintr([&] {
      return ::openat(posix::AtFd(path), parent.c_str(), tflags, static_cast<mode_t>(opt.mode));
    });
    if (tfd < 0) return Status::Error(errno, std::string("open unnamed for ") + path.name);
    return File(posix::HandleOf(tfd), opt.direct);
  }
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  if (opt.createNew)
    flags |= O_CREAT | O_EXCL;
  else if (!opt.mustExist)
    flags |= O_CREAT;
  if (opt.direct) flags |= O_DIRECT;
  int fd = RetryEintr([&] {
    return ::openat(posix::AtFd(path), posix::AtName(path), flags, static_cast<mode_t>(opt.mode));
  });
  if (int err = CheckOpened(fd, flags, true, nullptr))
    return Status::Error(err, std::string("open ") + path.name);
  File f(posix::HandleOf(fd), opt.direct);
  if (opt.truncate && !opt.createNew && RetryEintr([&] { return ::ftruncate(fd, 0); }) != 0)
    return Status::Error(errno, std::string("ftruncate ") + path.name);
  return f;
}

Result<FileMeta> File::Meta() const {
  FileMeta m;
  int err = posix::StatAt(posix::Fd(handle_), "", AT_EMPTY_PATH, &m);
  if (err != 0) return Status::Error(err, "fstat");
  return m;
}

Result<size_t> File::ReadAt(void* buf, size_t len, int64_t off) const {
  int64_t r = posix::PreadFull(posix::Fd(handle_), buf, len, off, direct_);
  if (r < 0) return Status::Error(static_cast<int>(-r), "read");
  return static_cast<size_t>(r);
}

Status File::WriteAt(const void* buf, size_t len, int64_t off) const {
  int64_t r = posix::PwriteFull(posix::Fd(handle_), buf, len, off);
  if (r < 0) return Status::Error(static_cast<int>(-r), "write");
  return Status::Ok();
}

Status File::Truncate(int64_t size) const {
  if (RetryEintr([&] { return ::ftruncate(posix::Fd(handle_), size); }) != 0)
    return Status::Error(errno, "ftruncate");
  return Status::Ok();
}

Status File::Allocate(int64_t size) const {
  if (size <= 0) return Status::Ok();
  // KEEP_SIZE reserves the blocks without moving end of file, so the visible content is what
  // it was; sizing is Truncate's job.
  int r = RetryEintr([&] { return ::fallocate(posix::Fd(handle_), FALLOC_FL_KEEP_SIZE, 0, size); });
  if (r == 0) return Status::Ok();
  // No emulation where the file system cannot reserve blocks (glibc's posix_fallocate would
  // write one byte per block, a round trip per block on a network volume): the caller learns
  // EOPNOTSUPP and simply writes.
  int err = errno == ENOSYS ? EOPNOTSUPP : errno;
  return Status::Error(err, "fallocate");
}

Status File::SetTimes(int64_t lastAccessTime, int64_t lastWriteTime) const {
  timespec ts[2] = {posix::TimespecFromFileTime(lastAccessTime),
                    posix::TimespecFromFileTime(lastWriteTime)};
  if (::futimens(posix::Fd(handle_), ts) != 0) return Status::Error(errno, "futimens");
  return Status::Ok();
}

Status File::SetMode(uint32_t mode) const {
  if (::fchmod(posix::Fd(handle_), static_cast<mode_t>(mode & 07777)) != 0)
    return Status::Error(errno, "fchmod");
  return Status::Ok();
}

Status File::SetOwner(uint32_t uid, uint32_t gid) const {
  if (::fchown(posix::Fd(handle_), uid, gid) != 0) return Status::Error(errno, "fchown");
  return Status::Ok();
}

Status File::Sync() const {
  if (RetryEintr([&] { return ::fsync(posix::Fd(handle_)); }) != 0)
    return Status::Error(errno, "fsync");
  return Status::Ok();
}

void File::DropCache() const {
  // Advice only: dirty pages are not dropped by the kernel, clean ones are.
  if (valid()) (void)::posix_fadvise(posix::Fd(handle_), 0, 0, POSIX_FADV_DONTNEED);
}

Status File::SyncData() const {
  if (RetryEintr([&] { return ::fdatasync(posix::Fd(handle_)); }) != 0)
    return Status::Error(errno, "fdatasync");
  return Status::Ok();
}

bool File::IsSame(const FileMeta& meta) const {
  struct stat st;
  if (!valid() || ::fstat(posix::Fd(handle_), &st) != 0) return false;
  return static_cast<uint64_t>(st.st_dev) == meta.dev &&
         static_cast<uint64_t>(st.st_ino) == meta.ino;
}

}  // namespace tvc::platform
