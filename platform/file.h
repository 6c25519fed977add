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

#include "platform/native_handle.h"
#include "platform/path_at.h"
#include "platform/status.h"

namespace tvc::platform {

// Attribute bits of an entry. The values are those of the Windows file attributes, so that
// records and logs read the same on both systems; the names are our own, because <windows.h>
// defines the Windows names as macros.
inline constexpr uint32_t FILEATTR_READONLY = 0x1;
inline constexpr uint32_t FILEATTR_DIRECTORY = 0x10;
inline constexpr uint32_t FILEATTR_NORMAL = 0x80;
// A regular file with holes: fewer bytes are allocated to it than its size (on POSIX also a
// compressed or inline file; either way its runs of zeros need not be written).
inline constexpr uint32_t FILEATTR_SPARSE_FILE = 0x200;
inline constexpr uint32_t FILEATTR_REPARSE_POINT = 0x400;
// Reparse tag of a symbolic link (a name surrogate), with the Windows tag's value.
inline constexpr uint32_t REPARSE_TAG_SYMLINK = 0xA000000C;
inline constexpr uint32_t REPARSE_TAG_NAME_SURROGATE = 0x20000000;

struct FileMeta {
  int64_t size = 0;          // content bytes of a regular file; 0 for directories and links
  int64_t creationTime = 0;  // birth time when the file system reports it, else last write
  int64_t lastAccessTime = 0;
  int64_t lastWriteTime = 0;
  uint32_t attributes = 0;  // FILEATTR_* above
  uint32_t reparseTag = 0;  // REPARSE_TAG_SYMLINK for symbolic links, else 0
  uint32_t mode = 0;        // POSIX permission bits (07777)
  uint32_t uid = 0, gid = 0;
  uint64_t dev = 0, ino = 0;  // file identity
  uint64_t nlink = 0;
  // The entry is the root of a mounted file system (another volume, or a bind mount, lies
  // here); known where the system reports it (statx), else false.
  bool mountRoot = false;
  // A FIFO, socket or device node: it has no content to copy, and opening one for reading can
  // block (a FIFO waits for a writer), so the engine must not open it as a file.
  bool special = false;
  bool isDir() const { return attributes & FILEATTR_DIRECTORY; }
  bool isLink() const { return attributes & FILEATTR_REPARSE_POINT; }
};

// Metadata of `path`. With followLinks false a symbolic link describes itself (REPARSE_POINT,
// plus DIRECTORY when its target is a directory).
Result<FileMeta> GetMeta(const PathAt& path, bool followLinks);

struct OpenReadOptions {
  bool direct = false;     // bypass the page cache (O_DIRECT); refused where unsupported
  bool sequential = true;  // tell the kernel the file is read front to back
  // Start reading the whole file into the cache at once, in the background (a buffered small
  // file opened ahead of its reader: the reads of many files then overlap). A hint only.
  bool prefetch = false;
  bool noFollow = false;  // a symbolic link is not followed (fails as kNotRegular)
  // Reading does not change the last-access time, where the system allows it (POSIX: the
  // owner of the file or a privileged caller; for others the option is dropped silently).
  bool noAtime = false;
  // Only a regular file is opened, and the open never waits: a FIFO (which would wait for a
  // writer), socket or device fails as kNotRegular, a directory as kIsDirectory. Off only for
  // callers that mean to read a FIFO and may wait for it.
  bool regularOnly = true;
  // When set, receives what was opened (as File::Meta would), from the check made while
  // opening: one system call less for a caller that needs it anyway.
  FileMeta* meta = nullptr;
};

struct OpenWriteOptions {
  bool direct = false;     // bypass the page cache (O_DIRECT)
  bool truncate = true;    // existing content is dropped (once the entry is known to be a file)
  bool mustExist = false;  // open an existing file only
  bool createNew = false;  // create the file; an entry of that name fails as kExists
  uint32_t mode = 0600;    // permission bits of a newly created file
  // The file is made without a name in the directory of `path` (the name it is meant to get
  // with LinkAs; the entry itself is not looked at, and the other fields but `direct` and
  // `mode` are ignored): nobody can see it, and closing it before LinkAs gave it a name leaves
  // nothing behind, whenever the process ends. Fails where the volume cannot make such files
  // (the caller then creates a named file).
  bool unnamed = false;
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
  static Result<File> OpenRead(const PathAt& path, const OpenReadOptions& opt);
  // Creates or opens a regular file for writing. A symbolic link in the last component is
  // never followed, and nothing but a regular file is ever written: an existing link, FIFO,
  // socket or device fails as kNotRegular, a directory as kIsDirectory, without waiting and
  // without changing the entry (truncation happens only once the entry is known to be a
  // regular file). The caller decides whether to remove what is in the way.
  static Result<File> OpenWrite(const PathAt& path, const OpenWriteOptions& opt);

  bool valid() const { return handle_ != kInvalidHandle; }
  bool direct() const { return direct_; }
  // The handle, for the platform's own asynchronous I/O; still owned by this object.
  NativeHandle native() const { return handle_; }
  // Releases the handle. A failure (EIO from a network file system writing back on close)
  // means data written through this file may be lost; the handle is released all the same,
  // and closing again does nothing.
  Status Close();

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
  // Forces the data written so far to the device (what FlushFileBuffers does): it reaches the
  // disk before this returns, instead of staying in the page cache where a later write to the
  // same range could replace it unwritten.
  Status Sync() const;
  // Tells the kernel that the cached pages of the file are no longer needed.
  void DropCache() const;
  // Writes the file's data still held in the system's cache to the device and waits for it
  // (fdatasync; FlushFileBuffers on Windows). Works on a file opened for reading as well.
  // Fails with the system error; the cache then still holds the data.
  Status SyncData() const;
  // Gives a file opened `unnamed` the name `to` (in the directory it was made in, or on the
  // same volume). Without `replace` an existing entry of that name fails as kExists; with it
  // an existing file or link of that name is replaced in one step (a directory fails), so a
  // reader of `to` sees either the old entry or this complete file. On failure the file is
  // still unnamed and no temporary entry is left. Writes made afterwards go to the named file.
  Status LinkAs(const PathAt& to, bool replace) const;
  // Same file (device and inode) as `meta`?
  bool IsSame(const FileMeta& meta) const;

 private:
  File(NativeHandle handle, bool direct) : handle_(handle), direct_(direct) {}
  NativeHandle handle_ = kInvalidHandle;
  bool direct_ = false;
};

// One entry of a directory listing.
struct DirEntry {
  std::string name;
  FileMeta meta;  // of the entry itself (links not followed)
};

// Reads a directory's entries ("." and ".." excluded), with their metadata, in the order the
// file system returns them. Fails when the directory cannot be opened or read. A whole path
// may lead through symbolic links; a name inside an open directory is never followed (a link
// there fails as kNotRegular or kNotDirectory), and PathAt::Itself lists the open directory.
Status ListDir(const PathAt& dir, std::vector<DirEntry>* out);

}  // namespace tvc::platform
