#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace tvc::platform {

std::string ErrorText(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}

bool IsError(int code, Err kind) {
  switch (kind) {
    case Err::kNotFound:
      return code == ENOENT;
    case Err::kAccessDenied:
      return code == EACCES || code == EPERM;
    case Err::kExists:
      return code == EEXIST;
    case Err::kDiskFull:
      return code == ENOSPC || code == EDQUOT;
    case Err::kNoResources:
      return code == ENOMEM || code == EAGAIN;
    case Err::kInvalidParam:
      return code == EINVAL;
    case Err::kDirNotEmpty:
      return code == ENOTEMPTY || code == EEXIST;
    case Err::kNotDirectory:
      return code == ENOTDIR;
    case Err::kSharing:
      return false;
    case Err::kBusy:
      return code == EBUSY;
    case Err::kNotSupported:
      return code == ENOTSUP || code == EOPNOTSUPP;
    case Err::kNotRegular:
      return code == ELOOP || code == ENXIO;
    case Err::kIsDirectory:
      return code == EISDIR;
  }
  return false;
}

int ErrorCode(Err kind) {
  switch (kind) {
    case Err::kNotFound:
      return ENOENT;
    case Err::kAccessDenied:
      return EACCES;
    case Err::kExists:
      return EEXIST;
    case Err::kDiskFull:
      return ENOSPC;
    case Err::kNoResources:
      return ENOMEM;
    case Err::kInvalidParam:
      return EINVAL;
    case Err::kDirNotEmpty:
      return ENOTEMPTY;
    case Err::kNotDirectory:
      return ENOTDIR;
    case Err::kSharing:
      return EBUSY;
    case Err::kBusy:
      return EBUSY;
    case Err::kNotSupported:
      return ENOTSUP;
    case Err::kNotRegular:
      return ENXIO;
    case Err::kIsDirectory:
      return EISDIR;
  }
  return EIO;
}

}  // namespace tvc::platform
