// CreateHardLink: linkat without following a symbolic link at the existing name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace tvc::platform {

Status CreateHardLink(const std::string& existing, const std::string& linkPath) {
  // Flags 0: linkat links a symbolic link itself (link() may follow it on some systems).
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, linkPath.c_str(), 0) == 0) return Status::Ok();
  return Status::Error(errno, "link " + linkPath);
}

}  // namespace tvc::platform
