// ListDir: getdents64 with a large buffer, statx of each entry relative to the directory.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"

namespace tvc::platform {
namespace {

// One getdents64 call fills this much; large directories on network volumes then need few
// round trips (the "large fetch" of a directory search).
constexpr size_t kDirBufferSize = 256 * 1024;

// The kernel's record layout for getdents64 (glibc does not export it).
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

bool IsDotOrDotDot(const char* n) {
  return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'));
}

}  // namespace

Status ListDir(const PathAt& path, std::vector<DirEntry>* out) {
  const std::string dir = path.name;
  // A name inside an open directory is never followed: the walk decides about links itself.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (path.dir != nullptr ? O_NOFOLLOW : 0);
  UniqueFd fd(RetryEintr([&] { return ::openat(posix::AtFd(path), posix::AtName(path), flags); }));
  if (!fd.valid()) return Status::Error(errno, "opendir " + dir);
  std::unique_ptr<char[]> buf(new char[kDirBufferSize]);
  for (;;) {
    long n =
        RetryEintr([&] { return ::syscall(SYS_getdents64, fd.get(), buf.get(), kDirBufferSize); });
    if (n < 0) return Status::Error(errno, "getdents " + dir);
    if (n == 0) return Status::Ok();
    for (long pos = 0; pos < n;) {
      auto* d = reinterpret_cast<const LinuxDirent64*>(buf.get() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (IsDotOrDotDot(name)) continue;
      DirEntry e;
      int err = posix::StatAt(fd.get(), name, AT_SYMLINK_NOFOLLOW, &e.meta);
      // Removed between the listing and the stat: as if it had never been listed.
      if (err == ENOENT) continue;
      if (err != 0) return Status::Error(err, "stat " + dir + "/" + name);
      // Names are bytes; whatever the directory holds is passed on unchanged.
      e.name.assign(name, std::strlen(name));
      out->push_back(std::move(e));
    }
  }
}

}  // namespace tvc::platform
