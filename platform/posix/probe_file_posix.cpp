#include <fcntl.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"
#include "platform/probe_file.h"

namespace tvc::platform {

Status CreateEmptyFile(const std::string& path) {
  // O_EXCL: a probe must never open, and later delete, a file that somebody else owns.
  UniqueFd fd(RetryEintr(
      [&] { return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600); }));
  if (!fd.valid()) return Status::Error(errno, "open " + path);
  return Status::Ok();
}

}  // namespace tvc::platform
