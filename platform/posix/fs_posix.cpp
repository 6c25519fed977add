/*
 * Filesystem helpers for POSIX: stat-based existence and directory checks, directory creation with
 * parents, opening and appending to a file the process must own, and turning a path into an
 * absolute one. AppendToFile opens through OpenOwnFile, so an append never goes through a link or
 * into another user's file. AbsolutePath works only on the text and never asks the filesystem, so
 * symbolic links are not resolved.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/posix/file_util_posix.h"
#include "platform/posix/unique_fd.h"

namespace tvc::platform {

// stat follows links, so a dangling symbolic link counts as not existing.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir is tried first, and the parent is climbed to only on ENOENT. For "a/b/c" where only "a"
// exists: a/b/c fails with ENOENT, the call recurses to "a/b", which fails the same way and
// recurses to "a", which is already a directory; then "a/b" and finally "a/b/c" are made.
Status MakeDirectories(const std::string& path, uint32_t mode) {
  if (path.empty()) return Status::Error(ENOENT, "mkdir (empty path)");
  if (IsDirectory(path)) return Status::Ok();
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return Status::Ok();
  int err = errno;
  // A directory made by someone else in the meantime counts as success; any other kind of entry at
  // the name gives ENOTDIR.
  if (err == EEXIST) return IsDirectory(path) ? Status::Ok() : Status::Error(ENOTDIR, path);
  if (err != ENOENT) return Status::Error(err, "mkdir " + path);
  // Trailing slashes are skipped before the parent is looked for: "x/y/" has the parent "x".
  size_t end = path.find_last_not_of('/');
  size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
  // There is no parent to make when the path is a single relative name or sits directly under "/",
  // so the first error is reported.
  if (slash == std::string::npos || slash == 0) return Status::Error(err, "mkdir " + path);
  if (Status s = MakeDirectories(path.substr(0, slash), mode); !s.ok()) return s;
  // EEXIST after a directory check allows for another process making the same directory between
  // the two calls.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ||
      (errno == EEXIST && IsDirectory(path)))
    return Status::Ok();
  return Status::Error(errno, "mkdir " + path);
}

bool FileNamesCaseSensitive() {
  return true;
}

bool BackslashSeparatesPaths() {
  return false;
}

namespace posix {

int OpenOwnFile(const char* path, int flags, mode_t mode) {
  int fd = RetryEintr(
      [&] { return ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode); });
  // No descriptor exists yet here, so errno is still the open's own value and can be remapped.
  if (fd < 0) {
    // ELOOP: a link at the name; ENXIO: a FIFO without a reader.
    if (errno == ELOOP || errno == ENXIO) errno = ErrorCode(Err::kNotOwnFile);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close, which may overwrite it.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  // A link count above 1 means a hard link may have been planted elsewhere, so the file is
  // refused.
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    ::close(fd);
    errno = ErrorCode(Err::kNotOwnFile);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  // Writes block normally again; if F_GETFL fails the descriptor stays non-blocking.
  if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace posix

Status AppendToFile(const std::string& path, std::string_view data, bool createNew) {
  // O_APPEND places every write at the current end even with other writers; with createNew an
  // existing file makes the open fail.
  int flags = O_WRONLY | O_APPEND | O_CREAT | (createNew ? O_EXCL : 0);
  UniqueFd fd(posix::OpenOwnFile(path.c_str(), flags, 0600));
  if (!fd.valid()) return Status::Error(errno, "open " + path);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = RetryEintr([&] { return ::write(fd.get(), p, left); });
    // A write that moves no bytes would loop forever, so it is reported as EIO.
    if (n <= 0) return Status::Error(n < 0 ? errno : EIO, "write " + path);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Status::Ok();
}

// ".." above the root is dropped: "/a/../../b" gives "/b". A trailing slash is kept only when the
// input was longer than one character, and an empty result becomes "/".
Result<std::string> AbsolutePath(const std::string& path) {
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    std::string cwd = CurrentDir();
    // Falls back to ENOENT when getcwd left errno at 0.
    if (cwd.empty()) return Status::Error(errno ? errno : ENOENT, "getcwd");
    full = cwd + "/" + path;
  }
  bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) return std::string("/");
  if (trailing) out += "/";
  return out;
}

}  // namespace tvc::platform
