// CloneFileData through the FICLONE ioctl, the file-system-neutral whole-file clone.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/clone.h"
#include "platform/posix/file_util_posix.h"

namespace tvc::platform {

Status CloneFileData(const File& dst, const File& src) {
  if (::ioctl(posix::Fd(dst.native()), FICLONE, posix::Fd(src.native())) == 0) return Status::Ok();
  int err = errno;
  switch (err) {
    // Different file systems (EXDEV), a file system or kernel without cloning (EOPNOTSUPP,
    // ENOTTY, ENOSYS), files it will not share blocks between (EINVAL: different block sizes,
    // a no-copy-on-write file beside a copy-on-write one; EBADF on some network file systems):
    // nothing was changed, the data must be copied instead.
    case EXDEV:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOTTY:
    case ENOSYS:
    case EINVAL:
    case EBADF:
      return Status::Error(ENOTSUP, "clone");
    default:
      return Status::Error(err, "clone");
  }
}

}  // namespace tvc::platform
