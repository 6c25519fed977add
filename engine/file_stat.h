// FileStat: the listing record of one file, directory or stream, packed in stat buffers and
// copied (its first minSize bytes) into every request about the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "digest/digest_type.h"
#include "platform/file.h"

namespace tvc {

struct FileExt;  // engine/ext_job.h

// statFlags bits.
inline constexpr uint8_t MATCHED = 0x1;             // the other side has an entry of this name
inline constexpr uint8_t CASE_CHANGED = 0x2;        // names differ only in case
inline constexpr uint8_t OPENED_SHARE_WRITE = 0x4;  // source opened while others may write it
inline constexpr uint8_t REPLACE_REPARSE = 0x8;     // the destination link is to be replaced
inline constexpr uint8_t DIR_UNCHANGED = 0x10;      // directory times compare equal
// Bits of our own above the design's five.
inline constexpr uint8_t SRC_CHANGED = 0x20;  // the source is no longer what was listed
inline constexpr uint8_t DST_NOT_DIR = 0x40;  // a directory's name holds a file at the destination
inline constexpr uint8_t SPECIAL = 0x80;      // a FIFO, socket or device (destination listings)

// digestFlags bits: the source digest carried by the last request of a file.
inline constexpr uint8_t DIGEST_SET = 0x1;     // `digest` holds the digest of the whole file
inline constexpr uint8_t DIGEST_FAILED = 0x2;  // the digest library failed: there is none

// transferFlags bits: how the data of a file reach the destination.
// The writer clones the destination from the source (engine/clone_handoff.h); no data follow.
inline constexpr uint8_t XFER_CLONE = 0x1;

struct FileStat {
  uint64_t fileId;  // sequence number of the entry in the job; identifies a file reader->writer
  platform::File* hFile;  // source handle while open (owned by the reader's batch), else null
  FileExt* ext;           // extended data captured with it (owned like hFile), else null
  const char* upperName;  // compare key of hashed records (points into this record)
  int64_t ftCreationTime;
  int64_t ftLastAccessTime;
  int64_t ftLastWriteTime;
  int64_t fileSize;
  uint32_t dwFileAttributes;
  uint32_t reparseTag;
  uint32_t lastError;  // error of the last failed open
  uint8_t statFlags;
  int32_t filterResult;
  int32_t renameCount;
  int32_t size;     // bytes of this record (multiple of 8)
  int32_t minSize;  // bytes copied into requests: fixed part + name + terminator, rounded to 8
  uint32_t hash;
  uint32_t mode;  // POSIX permission bits, applied to the destination
  uint32_t uid, gid;
  uint64_t dev, ino;               // identity of the source entry
  uint64_t nlink;                  // names of the source entry (hard links)
  uint8_t digestFlags;             // DIGEST_* above
  uint8_t transferFlags;           // XFER_* above
  uint8_t digest[kMaxDigestSize];  // source digest of the file as read (digest thread)
  FileStat* hashNext;              // chain link in the destination name table
  char cFileName[8];  // NUL-terminated name; in hashed records followed by the compare key

  bool isDir() const { return dwFileAttributes & platform::FILEATTR_DIRECTORY; }
  bool isReparse() const { return dwFileAttributes & platform::FILEATTR_REPARSE_POINT; }
  FileStat* Next() { return reinterpret_cast<FileStat*>(reinterpret_cast<char*>(this) + size); }
};

inline constexpr size_t kFileStatFixed = offsetof(FileStat, cFileName);
inline constexpr size_t kMaxNameBytes = 1024;  // longest name a POSIX file system allows + slack
// The largest record: a hashed record with the longest name.
inline constexpr size_t kMaxFileStatSize = kFileStatFixed + 2 * (kMaxNameBytes + 1) + 8;

inline constexpr int32_t Align8(size_t n) {
  return static_cast<int32_t>((n + 7) & ~size_t{7});
}

}  // namespace tvc
