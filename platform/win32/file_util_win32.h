// Pieces shared by the Windows file, listing and asynchronous I/O code (Windows backend only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/win32/win_util.h"

namespace tvc::platform::win32 {

// Sharing of every handle the program opens on a file: others (and the program's own second
// handle, such as the buffered tail of a non-buffered write or a verifying reader) may read,
// write, rename and delete meanwhile, as a POSIX descriptor would allow.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Metadata of an open handle. A reparse point counts as a link (REPARSE_POINT in the
// attributes, its tag in reparseTag) only when it is a name surrogate (symbolic link,
// junction); other reparse points (deduplicated or cloud files) are ordinary files whose data
// reads normally. The mode is synthesised from the read-only attribute. Returns 0 or the
// Win32 error; *out is untouched on failure.
DWORD MetaFromHandle(HANDLE h, FileMeta* out);

// Fills the fields that a directory listing and a handle query share: attributes, tag, mode,
// times and size. `attrs` and `tag` as the system reports them.
void FillMeta(DWORD attrs, DWORD tag, int64_t creation, int64_t access, int64_t write, int64_t size,
              FileMeta* m);

// Reads until `len` bytes are in or the file ends; a handle opened for overlapped I/O is
// waited for. Returns the byte count or -(Win32 error).
int64_t ReadFull(HANDLE h, void* buf, size_t len, int64_t off);
// Writes all `len` bytes; returns `len` or -(Win32 error).
int64_t WriteFull(HANDLE h, const void* buf, size_t len, int64_t off);

// An OVERLAPPED for a transfer at `off`.
inline OVERLAPPED OverlappedAt(int64_t off) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(off));
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
  return ov;
}

}  // namespace tvc::platform::win32
