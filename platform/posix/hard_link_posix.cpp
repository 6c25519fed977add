// MakeHardLink: linkat without following a symbolic link at the existing name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform {

Status MakeHardLink(const PathAt& existing, const PathAt& linkPath) {
  // Flags 0: linkat links a symbolic link itself (link() may follow it on some systems).
  if (::linkat(posix::AtFd(existing), posix::AtName(existing), posix::AtFd(linkPath),
               posix::AtName(linkPath), 0) == 0)
    return Status::Ok();
  return Status::Error(errno, std::string("link ") + linkPath.name);
}

}  // namespace tvc::platform
