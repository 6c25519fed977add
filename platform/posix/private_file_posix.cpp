/*
 * Clears the group and other permission bits of a path, keeping the owner and special bits, and
 * skips chmod when none of them are set.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/private_file.h"

namespace tvc::platform {

Status MakeOwnerOnly(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::Error(errno, "stat");
  mode_t mode = st.st_mode & 07777;
  if ((mode & 077) == 0) return Status::Ok();
  if (::chmod(path.c_str(), mode & ~static_cast<mode_t>(077)) != 0)
    return Status::Error(errno, "chmod");
  return Status::Ok();
}

}  // namespace tvc::platform
