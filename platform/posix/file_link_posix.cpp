// File::LinkAs: naming a file that was made without a name (O_TMPFILE).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform {

namespace {

// linkat of the descriptor itself. AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH on older kernels
// (ENOENT without it); the /proc/self/fd link does the same for anybody who holds the file.
int LinkFd(int fd, int dirFd, const char* name) {
  if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, dirFd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// A name for the moment between linking and renaming, beside `name` (same directory: a whole
// path keeps its directory part).
std::string TemporaryName(const std::string& name, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  char tag[48];
  snprintf(tag, sizeof tag, ".tvc-%d-%u-%u.tmp", static_cast<int>(::getpid()),
           counter.fetch_add(1, std::memory_order_relaxed), attempt);
  return dir + tag;
}

}  // namespace

Status File::LinkAs(const PathAt& to, bool replace) const {
  const int fd = posix::Fd(handle_);
  const int dirFd = posix::AtFd(to);
  if (!replace) {
    int err = LinkFd(fd, dirFd, to.name);
    return err == 0 ? Status::Ok() : Status::Error(err, std::string("link ") + to.name);
  }
  // linkat never replaces: the file gets a temporary name first, which rename then moves over
  // the old entry in one step.
  for (unsigned attempt = 0; attempt < 8; ++attempt) {
    std::string tmp = TemporaryName(to.name, attempt);
    int err = LinkFd(fd, dirFd, tmp.c_str());
    if (err == EEXIST) continue;
    if (err != 0) return Status::Error(err, std::string("link ") + to.name);
    if (::renameat(dirFd, tmp.c_str(), dirFd, to.name) == 0) return Status::Ok();
    err = errno;
    (void)::unlinkat(dirFd, tmp.c_str(), 0);
    return Status::Error(err, std::string("rename ") + to.name);
  }
  return Status::Error(EEXIST, std::string("link ") + to.name);
}

}  // namespace tvc::platform
