// Pieces shared by the POSIX file, listing and asynchronous I/O code (POSIX backend only).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/file.h"
#include "platform/path_at.h"

namespace tvc::platform::posix {

// A descriptor as the portable headers carry it, and back.
inline int Fd(NativeHandle h) {
  return static_cast<int>(h);
}
inline NativeHandle HandleOf(int fd) {
  return fd < 0 ? kInvalidHandle : static_cast<NativeHandle>(fd);
}

// The directory descriptor a PathAt is relative to (AT_FDCWD for a whole path).
inline int AtFd(const PathAt& p) {
  return p.dir != nullptr ? Fd(p.dir->native()) : AT_FDCWD;
}
// The name to hand to the *at() call: "." for the directory itself, which every *at() call
// resolves to the descriptor's own directory without following anything.
inline const char* AtName(const PathAt& p) {
  return p.isItself() ? "." : p.name;
}

// Opens a file the program writes for itself (a log, a lock file) with `flags` (O_CREAT
// creates it with `mode`), never through a link at its name and never blocking on a FIFO. What
// is there must be a regular file of the effective user with one name: in a directory that
// others can write, a link, a hard link or a file planted at the name would otherwise make
// this process (root, perhaps) write where the planter chose. Returns the descriptor, or -1
// with errno set (the kNotOwnFile code of platform/error.h for an entry that is refused).
int OpenOwnFile(const char* path, int flags, mode_t mode);

// The largest byte count Linux moves in one read or write call (MAX_RW_COUNT).
inline constexpr size_t kMaxIoChunk = 0x7ffff000;

// Metadata of `name` relative to `dirFd` (AT_FDCWD for plain paths; "" with AT_EMPTY_PATH in
// `flags` for the descriptor itself). Uses statx so that the birth time is seen where the file
// system keeps one, and fstatat where statx is not available. A symbolic link (only seen with
// AT_SYMLINK_NOFOLLOW) gets DIRECTORY as well when its target is a directory. Returns 0 or the
// errno value; *out is untouched on failure.
int StatAt(int dirFd, const char* name, int flags, FileMeta* out);

// pread until `len` bytes are in or end of file; EINTR and short transfers are retried.
// Returns the byte count or -errno. On a descriptor opened with O_DIRECT a read that stopped
// short at an unaligned end of file cannot be continued (the kernel answers EINVAL to the
// unaligned offset): after progress that EINVAL means end of file.
int64_t PreadFull(int fd, void* buf, size_t len, int64_t off, bool direct);
// pwrite until all `len` bytes are out; EINTR and short transfers are retried. Returns `len`
// or -errno (a write that makes no progress at all is -EIO).
int64_t PwriteFull(int fd, const void* buf, size_t len, int64_t off);

// A FILETIME as a timespec for futimens/utimensat; a negative time becomes UTIME_OMIT (the
// time is left as it is).
timespec TimespecFromFileTime(int64_t fileTime);

}  // namespace tvc::platform::posix
