// Path operations on single entries: directories, removal, rename, links, times, mode, owner.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform {
namespace {

Status Check(int r, const char* what, const std::string& path) {
  if (r != 0) return Status::Error(errno, std::string(what) + " " + path);
  return Status::Ok();
}

}  // namespace

Status MakeDirectory(const std::string& path, uint32_t mode) {
  return Check(::mkdir(path.c_str(), static_cast<mode_t>(mode)), "mkdir", path);
}

Status RemoveDir(const std::string& path) {
  return Check(::rmdir(path.c_str()), "rmdir", path);
}

Status RemoveFile(const std::string& path) {
  return Check(::unlink(path.c_str()), "unlink", path);
}

Status RenameFile(const std::string& from, const std::string& to) {
  return Check(::rename(from.c_str(), to.c_str()), "rename", from);
}

Result<std::string> ReadSymlink(const std::string& path) {
  // Targets may be longer than PATH_MAX; grow until the answer fits with room to spare.
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Status::Error(errno, "readlink " + path);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() >= (size_t{1} << 24)) return Status::Error(ENAMETOOLONG, "readlink " + path);
    buf.resize(buf.size() * 4);
  }
}

Status CreateSymlink(const std::string& target, const std::string& linkPath, bool /*directory*/) {
  return Check(::symlink(target.c_str(), linkPath.c_str()), "symlink", linkPath);
}

Status SetPathTimes(const std::string& path, int64_t lastAccessTime, int64_t lastWriteTime) {
  timespec ts[2] = {posix::TimespecFromFileTime(lastAccessTime),
                    posix::TimespecFromFileTime(lastWriteTime)};
  return Check(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), "utimensat", path);
}

Status SetPathMode(const std::string& path, uint32_t mode) {
  // NOFOLLOW so that an entry swapped for a link meanwhile does not redirect the change.
  if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode & 07777), AT_SYMLINK_NOFOLLOW) ==
      0)
    return Status::Ok();
  int err = errno;
  struct stat st;
  // Linux has no mode for a link itself (it is always 0777), so there is nothing to set.
  if (err == EOPNOTSUPP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return Status::Ok();
  return Status::Error(err, "chmod " + path);
}

Status SetPathOwner(const std::string& path, uint32_t uid, uint32_t gid) {
  return Check(::lchown(path.c_str(), uid, gid), "lchown", path);
}

}  // namespace tvc::platform
