#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/error_kinds.h"

namespace tvc::platform {

namespace {
// Far above every errno value.
constexpr int kNotOwnFileCode = 0x7ffe0001;
}  // namespace

std::string ErrorText(int code) {
  if (code == kNotOwnFileCode)
    return "Not a plain file of this user (a link, a device or FIFO, a file with further names "
           "or another user's file is never written through)";
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}

const ErrKindCodes kErrKindCodes[] = {
    {Err::kNotFound, ENOENT, {ENOENT}},
    {Err::kAccessDenied, EACCES, {EACCES, EPERM}},
    {Err::kExists, EEXIST, {EEXIST}},
    {Err::kDiskFull, ENOSPC, {ENOSPC, EDQUOT}},
    {Err::kNoResources, ENOMEM, {ENOMEM, EAGAIN}},
    {Err::kInvalidParam, EINVAL, {EINVAL}},
    // rmdir of a non-empty directory may answer either.
    {Err::kDirNotEmpty, ENOTEMPTY, {ENOTEMPTY, EEXIST}},
    {Err::kNotDirectory, ENOTDIR, {ENOTDIR}},
    // POSIX has no sharing violations; the nearest number is returned, none is recognised.
    {Err::kSharing, EBUSY, {}},
    {Err::kBusy, EBUSY, {EBUSY}},
    // A link that was not followed (O_NOFOLLOW) or a FIFO opened without waiting.
    {Err::kNotRegular, ENXIO, {ELOOP, ENXIO}},
    {Err::kIsDirectory, EISDIR, {EISDIR}},
    {Err::kNotSupported, ENOTSUP, {ENOTSUP, EOPNOTSUPP}},
    {Err::kNotOwnFile, kNotOwnFileCode, {kNotOwnFileCode}},
};
const size_t kErrKindCount = sizeof kErrKindCodes / sizeof kErrKindCodes[0];

}  // namespace tvc::platform
