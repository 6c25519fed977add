#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"
#include "platform/random.h"
#include "platform/whole_file.h"

namespace tvc::platform {

Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: a FIFO at the name must not hold the program until somebody writes to it.
  UniqueFd fd(RetryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.valid()) return Status::Error(errno, "open " + path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Status::Error(errno, "fstat " + path);
  if (!S_ISREG(st.st_mode)) return Status::Error(EINVAL, "not a regular file: " + path);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return Status::Error(EFBIG, path);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = RetryEintr([&] { return ::read(fd.get(), buf, sizeof buf); });
    if (n < 0) return Status::Error(errno, "read " + path);
    if (n == 0) break;
    // A file that grows while it is read stops at the bound as well.
    if (data.size() + static_cast<size_t>(n) > maxBytes) return Status::Error(EFBIG, path);
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

static Status WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = RetryEintr([&] { return ::write(fd, p, left); });
    if (n < 0) return Status::Error(errno, "write");
    if (n == 0) return Status::Error(EIO, "write");
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, uint32_t newMode) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  uint64_t r = 0;
  if (!SystemRandomBytes(&r, sizeof r)) r = static_cast<uint64_t>(::getpid()) * 2654435761u;
  char suffix[40];
  snprintf(suffix, sizeof suffix, ".tmp-%d-%llx", static_cast<int>(::getpid()),
           static_cast<unsigned long long>(r));
  std::string tmp = path + suffix;

  // The name itself, not what a link there points to: a link (or a hard link) planted at the
  // name must not lend its target's mode (a world-readable one) to the new file.
  mode_t mode = static_cast<mode_t>(newMode & 0777);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_nlink == 1)
    mode = st.st_mode & 0777;

  UniqueFd fd(RetryEintr(
      [&] { return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }));
  if (!fd.valid()) return Status::Error(errno, "create " + tmp);
  Status s = WriteAll(fd.get(), data);
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::Error(errno, "fsync " + tmp);
  if (s.ok() && ::close(fd.Release()) != 0) s = Status::Error(errno, "close " + tmp);
  if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) s = Status::Error(errno, "rename " + tmp);
  if (!s.ok()) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return s;
  }
  // Make the rename itself durable.
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.valid()) ::fsync(dfd.get());
  return Status::Ok();
}

}  // namespace tvc::platform
