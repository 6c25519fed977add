// System error numbers and their texts. Failures travel as Status (platform/status.h), which
// carries the code of the call that failed: there is no thread-wide "last error" to consult.
#pragma once

#include <string>

namespace tvc::platform {

// The system's text for an error number, without a trailing line break ("Permission denied").
std::string ErrorText(int code);

// Portable names for the few error numbers that the engine's decisions depend on.
enum class Err {
  kNotFound,      // ENOENT / ERROR_FILE_NOT_FOUND
  kAccessDenied,  // EACCES, EPERM / ERROR_ACCESS_DENIED
  kExists,        // EEXIST / ERROR_ALREADY_EXISTS
  kDiskFull,      // ENOSPC, EDQUOT / ERROR_DISK_FULL
  kNoResources,   // ENOMEM, EAGAIN from I/O submission / ERROR_NO_SYSTEM_RESOURCES
  kInvalidParam,  // EINVAL / ERROR_INVALID_PARAMETER
  kDirNotEmpty,   // ENOTEMPTY / ERROR_DIR_NOT_EMPTY
  kNotDirectory,  // ENOTDIR / ERROR_DIRECTORY
  kSharing,       // (none on POSIX) / ERROR_SHARING_VIOLATION
  kBusy,          // EBUSY
  kNotSupported,  // ENOTSUP, EOPNOTSUPP / ERROR_NOT_SUPPORTED
  // Not a regular file where one was to be opened: a symbolic link that is not followed, a
  // FIFO, a socket or a device (ELOOP, ENXIO / ERROR_CANT_ACCESS_FILE).
  kNotRegular,
  kIsDirectory,  // EISDIR / ERROR_DIRECTORY_NOT_SUPPORTED
  // A file the program writes for itself (a log, a lock file, a result) is, at its name, not a
  // regular file of the running user with one name: a link, a FIFO or device, a hard link, or
  // another user's file. A number of the program's own (POSIX); ErrorText explains it.
  kNotOwnFile,
};
bool IsError(int code, Err kind);
int ErrorCode(Err kind);

}  // namespace tvc::platform
