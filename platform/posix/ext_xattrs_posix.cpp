// The Linux side of extended data that platform/ext_xattrs.cpp leaves to the back-end: how a
// failed call is counted, the sizes of the alternate streams, and what a security block holds.
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>

#include "platform/ext_data.h"
#include "platform/posix/file_util_posix.h"
#include "platform/xattr.h"

namespace tvc::platform {

ExtOutcome ClassifyExtError(int code) {
  switch (code) {
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOSYS:
      return ExtOutcome::kUnsupported;
    case EPERM:
    case EACCES:
      return ExtOutcome::kNotPermitted;
    // ext4 answers ENOSPC for a value that does not fit its attribute block, the kernel E2BIG
    // for one above its limit.
    case E2BIG:
    case ENOSPC:
    case ERANGE:
      return ExtOutcome::kTooLarge;
    default:
      return ExtOutcome::kFailed;
  }
}

Status ListStreams(NativeHandle handle, std::vector<StreamInfo>* streams) {
  streams->clear();
  std::vector<std::string> names;
  if (Status s = ListXattrs(handle, &names); !s) return s;
  int fd = posix::Fd(handle);
  for (const std::string& name : names) {
    if (ClassifyXattrName(name) != XattrSet::kStream) continue;
    ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0 && errno == ENODATA) continue;  // removed since the listing
    if (size < 0) {
      int err = errno;
      streams->clear();
      return Status::Error(err, "getxattr " + name);
    }
    streams->push_back({name.substr(kStreamXattrPrefix.size()), static_cast<uint64_t>(size)});
  }
  return Status::Ok();
}

bool SummariseSecurityBlock(std::string_view block, ExtBlockSummary* summary) {
  if (block.empty()) return true;
  SecurityInfo s;
  if (!DecodeSecurityBlock(block, &s)) return false;
  summary->security = true;
  summary->uid = s.uid;
  summary->gid = s.gid;
  summary->mode = s.mode;
  summary->accessAcl = !s.accessAcl.empty();
  summary->defaultAcl = !s.defaultAcl.empty();
  return true;
}

}  // namespace tvc::platform
