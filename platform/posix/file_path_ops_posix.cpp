// Path operations on single entries: directories, removal, rename, links, times, mode, owner.
// Each resolves its PathAt with the *at() call, so a whole path and a name inside an open
// directory take the same code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform {
namespace {

Status Check(int r, const char* what, const PathAt& path) {
  if (r != 0) return Status::Error(errno, std::string(what) + " " + path.name);
  return Status::Ok();
}

}  // namespace

Status MakeDirectory(const PathAt& path, uint32_t mode) {
  return Check(::mkdirat(posix::AtFd(path), posix::AtName(path), static_cast<mode_t>(mode)),
               "mkdir", path);
}

Status RemoveDir(const PathAt& path) {
  return Check(::unlinkat(posix::AtFd(path), posix::AtName(path), AT_REMOVEDIR), "rmdir", path);
}

Status SyncDirectory(const PathAt& path) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (path.dir != nullptr ? O_NOFOLLOW : 0);
  int fd = ::openat(posix::AtFd(path), posix::AtName(path), flags);
  if (fd < 0) return Status::Error(errno, std::string("open ") + path.name);
  int r = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (r == 0) return Status::Ok();
  // Some file systems answer EINVAL: they have nothing to sync for a directory.
  if (err == EINVAL) err = ENOTSUP;
  return Status::Error(err, std::string("fsync ") + path.name);
}

Status RemoveFile(const PathAt& path) {
  return Check(::unlinkat(posix::AtFd(path), posix::AtName(path), 0), "unlink", path);
}

Status RenameFile(const PathAt& from, const PathAt& to) {
  return Check(
      ::renameat(posix::AtFd(from), posix::AtName(from), posix::AtFd(to), posix::AtName(to)),
      "rename", from);
}

Status RenameNoReplace(const PathAt& from, const PathAt& to) {
  int fromFd = posix::AtFd(from), toFd = posix::AtFd(to);
  if (::renameat2(fromFd, from.name, toFd, to.name, RENAME_NOREPLACE) == 0) return Status::Ok();
  int err = errno;
  // File systems without the flag (some network and FUSE ones) answer EINVAL.
  if (err != EINVAL && err != ENOSYS) return Status::Error(err, std::string("rename ") + from.name);
  struct stat st;
  if (::fstatat(toFd, to.name, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return Status::Error(EEXIST, std::string("rename ") + from.name);
  return Check(::renameat(fromFd, from.name, toFd, to.name), "rename", from);
}

Result<std::string> ReadSymlink(const PathAt& path) {
  // Targets may be longer than PATH_MAX; grow until the answer fits with room to spare.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(posix::AtFd(path), posix::AtName(path), buf.data(), buf.size());
    if (n < 0) return Status::Error(errno, std::string("readlink ") + path.name);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() >= (size_t{1} << 24))
      return Status::Error(ENAMETOOLONG, std::string("readlink ") + path.name);
    buf.resize(buf.size() * 4);
  }
}

Status CreateSymlink(const std::string& target, const PathAt& linkPath, bool /*directory*/) {
  return Check(::symlinkat(target.c_str(), posix::AtFd(linkPath), posix::AtName(linkPath)),
               "symlink", linkPath);
}

Status SetPathTimes(const PathAt& path, int64_t lastAccessTime, int64_t lastWriteTime) {
  timespec ts[2] = {posix::TimespecFromFileTime(lastAccessTime),
                    posix::TimespecFromFileTime(lastWriteTime)};
  if (path.isItself()) {
    if (::futimens(posix::AtFd(path), ts) != 0) return Status::Error(errno, "futimens");
    return Status::Ok();
  }
  return Check(::utimensat(posix::AtFd(path), posix::AtName(path), ts, AT_SYMLINK_NOFOLLOW),
               "utimensat", path);
}

Status SetPathMode(const PathAt& path, uint32_t mode) {
  int at = posix::AtFd(path);
  if (path.isItself()) {
    if (::fchmod(at, static_cast<mode_t>(mode & 07777)) != 0) return Status::Error(errno, "fchmod");
    return Status::Ok();
  }
  // NOFOLLOW so that an entry swapped for a link meanwhile does not redirect the change.
  if (::fchmodat(at, posix::AtName(path), static_cast<mode_t>(mode & 07777), AT_SYMLINK_NOFOLLOW) ==
      0)
    return Status::Ok();
  int err = errno;
  struct stat st;
  // Linux has no mode for a link itself (it is always 0777), so there is nothing to set.
  if (err == EOPNOTSUPP && ::fstatat(at, posix::AtName(path), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return Status::Ok();
  return Status::Error(err, std::string("chmod ") + path.name);
}

Status SetPathOwner(const PathAt& path, uint32_t uid, uint32_t gid) {
  return Check(::fchownat(posix::AtFd(path), posix::AtName(path), uid, gid, AT_SYMLINK_NOFOLLOW),
               "lchown", path);
}

}  // namespace tvc::platform
