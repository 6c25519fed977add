#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/posix/unique_fd.h"

namespace tvc::platform {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status MakeDirectories(const std::string& path) {
  if (path.empty()) return Status::Error(ENOENT, "mkdir (empty path)");
  if (IsDirectory(path)) return Status::Ok();
  if (::mkdir(path.c_str(), 0777) == 0) return Status::Ok();
  int err = errno;
  if (err == EEXIST) return IsDirectory(path) ? Status::Ok() : Status::Error(ENOTDIR, path);
  if (err != ENOENT) return Status::Error(err, "mkdir " + path);
  size_t end = path.find_last_not_of('/');
  size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
  if (slash == std::string::npos || slash == 0) return Status::Error(err, "mkdir " + path);
  if (Status s = MakeDirectories(path.substr(0, slash)); !s.ok()) return s;
  if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path)))
    return Status::Ok();
  return Status::Error(errno, "mkdir " + path);
}

bool FileNamesCaseSensitive() {
  return true;
}

bool BackslashSeparatesPaths() {
  return false;
}

Status AppendToFile(const std::string& path, std::string_view data, bool createNew) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (createNew ? O_EXCL : 0);
  UniqueFd fd(RetryEintr([&] { return ::open(path.c_str(), flags, 0644); }));
  if (!fd.valid()) return Status::Error(errno, "open " + path);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = RetryEintr([&] { return ::write(fd.get(), p, left); });
    if (n <= 0) return Status::Error(n < 0 ? errno : EIO, "write " + path);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Status::Ok();
}

Result<std::string> AbsolutePath(const std::string& path) {
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    std::string cwd = CurrentDir();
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
