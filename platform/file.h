// Files and directories as the copy engine uses them: descriptor-based I/O, metadata in the
// program's own representation (FILETIME-scale times, synthesised attribute bits), listings.
//
// Every call is safe from any thread on distinct objects. Short reads and writes and EINTR are
// handled here: ReadAt returns fewer bytes than asked only at end of file, WriteAt writes all
// bytes or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tvc::platform {

// Attribute bits synthesised from POSIX metadata (the values of the Windows attributes).
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// Reparse tag of a symbolic link (a name surrogate).
inline constexpr uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;
inline constexpr uint32_t IO_REPARSE_TAG_NAME_SURROGATE = 0x20000000;

struct FileMeta {
  int64_t size = 0;          // content bytes of a regular file; 0 for directories and links
  int64_t creationTime = 0;  // birth time when the file system reports it, else last write
  int64_t lastAccessTime = 0;
  int64_t lastWriteTime = 0;
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_* above
  uint32_t reparseTag = 0;  // IO_REPARSE_TAG_SYMLINK for symbolic links, else 0
  uint32_t mode = 0;        // POSIX permission bits (07777)
  uint32_t uid = 0, gid = 0;
  uint64_t dev = 0, ino = 0;  // file identity
  uint64_t nlink = 0;
  // A FIFO, socket or device node: it has no content to copy, and opening one for reading can
  // block (a FIFO waits for a writer), so the engine must not open it as a file.
  bool special = false;
  bool isDir() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
  bool isLink() const { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }
};

// Metadata of `path`. With followLinks false a symbolic link describes itself (REPARSE_POINT,
// plus DIRECTORY when its target is a directory).
Result<FileMeta> GetMeta(const std::string& path, bool followLinks);

struct OpenReadOptions {
  bool direct = false;     // bypass the page cache (O_DIRECT); refused where unsupported
  bool sequential = true;  // tell the kernel the file is read front to back
  bool noFollow = false;   // a symbolic link is not followed (fails with ELOOP)
};

struct OpenWriteOptions {
  bool direct = false;     // bypass the page cache (O_DIRECT)
  bool truncate = true;    // existing content is dropped (create-always)
  bool mustExist = false;  // open an existing file only
  uint32_t mode = 0600;    // permission bits of a newly created file
};

class File final {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens for reading. With direct set and the volume refusing O_DIRECT (EINVAL), fails with
  // that error; the caller decides on a buffered retry.
  static Result<File> OpenRead(const std::string& path, const OpenReadOptions& opt);
  // Creates or opens for writing.
  static Result<File> OpenWrite(const std::string& path, const OpenWriteOptions& opt);

  bool valid() const { return fd_ >= 0; }
  bool direct() const { return direct_; }
  int native() const { return fd_; }  // for the platform's own asynchronous I/O
  void Close();

  Result<FileMeta> Meta() const;
  // Reads up to len bytes at off; fewer only at end of file.
  Result<size_t> ReadAt(void* buf, size_t len, int64_t off) const;
  // Writes all len bytes at off, or fails.
  Status WriteAt(const void* buf, size_t len, int64_t off) const;
  Status Truncate(int64_t size) const;
  // Reserves blocks for [0, size) without changing the visible content; falls back to
  // nothing where the file system cannot pre-allocate (the error is returned).
  Status Allocate(int64_t size) const;
  // Times in FILETIME scale; a negative value leaves that time unchanged.
  Status SetTimes(int64_t lastAccessTime, int64_t lastWriteTime) const;
  Status SetMode(uint32_t mode) const;
  Status SetOwner(uint32_t uid, uint32_t gid) const;
  // Tells the kernel that the cached pages of the file are no longer needed.
  void DropCache() const;
  // Same file (device and inode) as `meta`?
  bool IsSame(const FileMeta& meta) const;

 private:
  File(int fd, bool direct) : fd_(fd), direct_(direct) {}
  int fd_ = -1;
  bool direct_ = false;
};

// One entry of a directory listing.
struct DirEntry {
  std::string name;
  FileMeta meta;  // of the entry itself (links not followed)
};

// Reads a directory's entries ("." and ".." excluded), with their metadata, in the order the
// file system returns them. Fails when the directory cannot be opened or read.
Status ListDir(const std::string& dir, std::vector<DirEntry>* out);

// Path operations. Each returns the system error on failure.
Status CreateDir(const std::string& path, uint32_t mode = 0777);
Status RemoveDir(const std::string& path);
Status RemoveEntry(const std::string& path);  // a file or a symbolic link (never its target)
Status RenamePath(const std::string& from, const std::string& to);
Result<std::string> ReadSymlink(const std::string& path);
Status CreateSymlink(const std::string& target, const std::string& linkPath);
// Times of the entry itself (a symbolic link's own times when it is one).
Status SetPathTimes(const std::string& path, int64_t lastAccessTime, int64_t lastWriteTime);
Status SetPathMode(const std::string& path, uint32_t mode);
Status SetPathOwner(const std::string& path, uint32_t uid, uint32_t gid);  // link itself

}  // namespace tvc::platform
