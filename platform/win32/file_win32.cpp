// File: handle-based reads and writes at offsets, sizing, times and attributes.
#include <algorithm>
#include <utility>

#include "platform/file.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {
namespace win32 {
namespace {

// One event per thread for waiting on the transfers of ReadFull and WriteFull: every handle
// the program opens is overlapped, and a wait needs an event of its own (the file handle
// itself is signalled by any transfer on it, including those of other threads).
HANDLE ThreadEvent() {
  thread_local UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return event.get();
}

// One transfer of at most kMaxIoChunk bytes; returns the bytes moved or -(error). End of file
// reads as 0.
int64_t TransferOnce(HANDLE h, void* buf, DWORD len, int64_t off, bool write) {
  OVERLAPPED ov = OverlappedAt(off);
  ov.hEvent = ThreadEvent();
  DWORD n = 0;
  BOOL ok = write ? ::WriteFile(h, buf, len, nullptr, &ov) : ::ReadFile(h, buf, len, nullptr, &ov);
  DWORD err = ok ? 0 : ::GetLastError();
  if (ok || err == ERROR_IO_PENDING) {
    if (::GetOverlappedResult(h, &ov, &n, TRUE)) return n;
    err = ::GetLastError();
  }
  if (err == ERROR_HANDLE_EOF && !write) return 0;
  return -static_cast<int64_t>(err);
}

}  // namespace

int64_t ReadFull(HANDLE h, void* buf, size_t len, int64_t off) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < len) {
    DWORD n = static_cast<DWORD>(std::min(len - done, kMaxIoChunk));
    int64_t r = TransferOnce(h, p + done, n, off + static_cast<int64_t>(done), false);
    if (r < 0) return r;
    done += static_cast<size_t>(r);
    // A file yields fewer bytes than asked only at its end (and a non-buffered handle could
    // not continue at the unaligned offset anyway).
    if (static_cast<DWORD>(r) < n) break;
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFull(HANDLE h, const void* buf, size_t len, int64_t off) {
  auto* p = static_cast<char*>(const_cast<void*>(buf));
  size_t done = 0;
  while (done < len) {
    DWORD n = static_cast<DWORD>(std::min(len - done, kMaxIoChunk));
    int64_t r = TransferOnce(h, p + done, n, off + static_cast<int64_t>(done), true);
    if (r < 0) return r;
    if (r == 0) return -static_cast<int64_t>(ERROR_WRITE_FAULT);
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

}  // namespace win32

namespace {

Status Failed(const char* what) {
  return win32::LastErrorStatus(what);
}

// Never truncating: an existing entry is truncated only once it is known to be a file.
DWORD Disposition(const OpenWriteOptions& opt) {
  if (opt.createNew) return CREATE_NEW;
  return opt.mustExist ? OPEN_EXISTING : OPEN_ALWAYS;
}

// 0 when the open handle is a disk file (not a directory, a link opened as itself or a
// device); else the error that names what it is.
DWORD RegularFileError(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return ERROR_CANT_ACCESS_FILE;
  FileMeta m;
  if (DWORD err = win32::MetaFromHandle(h, &m); err != 0) return err;
  if (m.isLink()) return ERROR_CANT_RESOLVE_FILENAME;
  if (m.isDir()) return win32::kErrorDirectoryNotSupported;
  return 0;
}

// A failed open of a file: a directory is refused with "access denied" when it is opened
// without backup semantics, which is reported as what it is.
Status OpenFailed(const std::wstring& sys, const std::string& path) {
  DWORD err = ::GetLastError();
  if (err == ERROR_ACCESS_DENIED) {
    DWORD a = ::GetFileAttributesW(sys.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
        !(a & FILE_ATTRIBUTE_REPARSE_POINT))
      err = win32::kErrorDirectoryNotSupported;
  }
  return Status::Error(static_cast<int>(err), "open " + path);
}

}  // namespace

Status File::Close() {
  direct_ = false;
  if (handle_ == kInvalidHandle) return Status::Ok();
  HANDLE h = win32::H(std::exchange(handle_, kInvalidHandle));
  if (!::CloseHandle(h)) return Failed("CloseHandle");
  return Status::Ok();
}

Result<File> File::OpenRead(const PathAt& at, const OpenReadOptions& opt) {
  const std::string path = at.name;
  auto sys = win32::SystemPathAt(at);
  if (!sys.ok()) return Status::Error(sys.status().code(), "open " + path);
  DWORD flags = FILE_FLAG_OVERLAPPED;
  if (opt.direct) flags |= FILE_FLAG_NO_BUFFERING;
  if (opt.sequential) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (opt.noFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = ::CreateFileW(sys->c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING,
                           flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenFailed(sys.value(), path);
  File f(win32::HandleOf(h), opt.direct);
  // A link opened as itself has no content to read; it is refused as POSIX refuses
  // O_NOFOLLOW on a symbolic link. Opening never waits on Windows, so a caller that may read
  // something other than a file only skips the type check.
  FileMeta m;
  if (opt.noFollow && win32::MetaFromHandle(h, &m) == 0 && m.isLink())
    return Status::Error(ERROR_CANT_RESOLVE_FILENAME, "open " + path);
  if (opt.regularOnly) {
    if (DWORD err = RegularFileError(h); err != 0)
      return Status::Error(static_cast<int>(err), "open " + path);
  }
  if (opt.meta) {
    if (DWORD err = win32::MetaFromHandle(h, opt.meta); err != 0)
      return Status::Error(static_cast<int>(err), "open " + path);
  }
  return f;
}

Result<File> File::OpenWrite(const PathAt& at, const OpenWriteOptions& opt) {
  const std::string path = at.name;
  // Windows has no file without a name; the caller then writes in place.
  if (opt.unnamed) return Status::Error(ERROR_NOT_SUPPORTED, "open unnamed " + path);
  auto sys = win32::SystemPathAt(at);
  if (!sys.ok()) return Status::Error(sys.status().code(), "open " + path);
  // OPEN_REPARSE_POINT: a link in the destination never redirects a write; it is opened as
  // itself and refused below, unchanged.
  DWORD flags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  if (opt.direct) flags |= FILE_FLAG_NO_BUFFERING;
  // The permission bits of a new file have no Windows counterpart except the read-only
  // attribute, which SetMode applies once the content is written.
  HANDLE h = ::CreateFileW(sys->c_str(), GENERIC_READ | GENERIC_WRITE, win32::kShareAll, nullptr,
                           Disposition(opt), flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenFailed(sys.value(), path);
  File f(win32::HandleOf(h), opt.direct);
  if (DWORD err = RegularFileError(h); err != 0)
    return Status::Error(static_cast<int>(err), "open " + path);
  if (opt.truncate && !opt.createNew) {
    FILE_END_OF_FILE_INFO eof{};
    if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof))
      return win32::LastErrorStatus("truncate", path);
  }
  return f;
}

Result<FileMeta> File::Meta() const {
  FileMeta m;
  if (DWORD err = win32::MetaFromHandle(win32::H(handle_), &m); err != 0)
    return Status::Error(static_cast<int>(err), "GetFileInformationByHandle");
  return m;
}

Result<size_t> File::ReadAt(void* buf, size_t len, int64_t off) const {
  int64_t r = win32::ReadFull(win32::H(handle_), buf, len, off);
  if (r < 0) return Status::Error(static_cast<int>(-r), "read");
  return static_cast<size_t>(r);
}

Status File::WriteAt(const void* buf, size_t len, int64_t off) const {
  int64_t r = win32::WriteFull(win32::H(handle_), buf, len, off);
  if (r < 0) return Status::Error(static_cast<int>(-r), "write");
  return Status::Ok();
}

Status File::Truncate(int64_t size) const {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(win32::H(handle_), FileEndOfFileInfo, &info, sizeof info))
    return Failed("SetEndOfFile");
  return Status::Ok();
}

Status File::Allocate(int64_t size) const {
  if (size <= 0) return Status::Ok();
  // The allocation size reserves clusters without moving the end of file.
  FILE_ALLOCATION_INFO info{};
  info.AllocationSize.QuadPart = size;
  if (!::SetFileInformationByHandle(win32::H(handle_), FileAllocationInfo, &info, sizeof info))
    return Failed("SetFileInformationByHandle(allocation)");
  return Status::Ok();
}

Status File::SetTimes(int64_t lastAccessTime, int64_t lastWriteTime) const {
  FILETIME a = win32::ToFileTime(lastAccessTime), w = win32::ToFileTime(lastWriteTime);
  if (!::SetFileTime(win32::H(handle_), nullptr, lastAccessTime < 0 ? nullptr : &a,
                     lastWriteTime < 0 ? nullptr : &w))
    return Failed("SetFileTime");
  return Status::Ok();
}

Status File::SetMode(uint32_t mode) const {
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(win32::H(handle_), FileBasicInfo, &info, sizeof info))
    return Failed("GetFileInformationByHandleEx");
  DWORD attrs = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!(mode & 0200)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  if (attrs == info.FileAttributes) return Status::Ok();
  // Zero times mean "unchanged"; only the attributes are written.
  FILE_BASIC_INFO set{};
  set.FileAttributes = attrs;
  if (!::SetFileInformationByHandle(win32::H(handle_), FileBasicInfo, &set, sizeof set))
    return Failed("SetFileAttributes");
  return Status::Ok();
}

Status File::SetOwner(uint32_t /*uid*/, uint32_t /*gid*/) const {
  // Windows owners are security identifiers, carried with the security descriptor instead.
  return Status::Error(ERROR_NOT_SUPPORTED, "SetOwner");
}

Status File::Sync() const {
  if (!::FlushFileBuffers(win32::H(handle_))) return Failed("FlushFileBuffers");
  return Status::Ok();
}

Status File::SyncData() const {
  if (!::FlushFileBuffers(win32::H(handle_))) return Failed("FlushFileBuffers");
  return Status::Ok();
}

Status File::LinkAs(const PathAt& to, bool /*replace*/) const {
  // Never reached: OpenWrite refuses unnamed files on Windows.
  return Status::Error(ERROR_NOT_SUPPORTED, std::string("link ") + to.name);
}

void File::DropCache() const {
  // Windows offers no advice of this kind; non-buffered I/O is how the cache is avoided.
}

bool File::IsSame(const FileMeta& meta) const {
  BY_HANDLE_FILE_INFORMATION bh{};
  if (!valid() || !::GetFileInformationByHandle(win32::H(handle_), &bh)) return false;
  return bh.dwVolumeSerialNumber == meta.dev &&
         ((uint64_t{bh.nFileIndexHigh} << 32) | bh.nFileIndexLow) == meta.ino;
}

}  // namespace tvc::platform
