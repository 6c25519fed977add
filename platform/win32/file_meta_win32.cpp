// FileMeta from handles and listings: attributes as the program uses them, identity from the
// volume serial number and the file index.
#include "platform/file.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {
namespace win32 {

void FillMeta(DWORD attrs, DWORD tag, int64_t creation, int64_t access, int64_t write, int64_t size,
              FileMeta* m) {
  bool surrogate = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) && (tag & REPARSE_TAG_NAME_SURROGATE);
  bool dir = attrs & FILE_ATTRIBUTE_DIRECTORY;
  m->attributes = 0;
  if (dir) m->attributes |= FILEATTR_DIRECTORY;
  if (surrogate) m->attributes |= FILEATTR_REPARSE_POINT;
  if (attrs & FILE_ATTRIBUTE_READONLY) m->attributes |= FILEATTR_READONLY;
  if (!dir && (attrs & FILE_ATTRIBUTE_SPARSE_FILE)) m->attributes |= FILEATTR_SPARSE_FILE;
  if (m->attributes == 0) m->attributes = FILEATTR_NORMAL;
  m->reparseTag = surrogate ? tag : 0;
  // Only the owner's write bit carries meaning on Windows (the read-only attribute).
  m->mode = dir ? 0755 : (attrs & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  m->creationTime = creation;
  m->lastAccessTime = access;
  m->lastWriteTime = write;
  m->size = dir || surrogate ? 0 : size;
  m->special = false;
}

DWORD MetaFromHandle(HANDLE h, FileMeta* out) {
  BY_HANDLE_FILE_INFORMATION bh{};
  if (!::GetFileInformationByHandle(h, &bh)) return ::GetLastError();
  DWORD tag = 0;
  if (bh.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO ti{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti))
      tag = ti.ReparseTag;
  }
  FileMeta m;
  int64_t size = static_cast<int64_t>((uint64_t{bh.nFileSizeHigh} << 32) | bh.nFileSizeLow);
  FillMeta(bh.dwFileAttributes, tag, FileTimeValue(bh.ftCreationTime),
           FileTimeValue(bh.ftLastAccessTime), FileTimeValue(bh.ftLastWriteTime), size, &m);
  m.dev = bh.dwVolumeSerialNumber;
  m.ino = (uint64_t{bh.nFileIndexHigh} << 32) | bh.nFileIndexLow;
  m.nlink = bh.nNumberOfLinks;
  *out = m;
  return 0;
}

}  // namespace win32

namespace {

// For entries that cannot be opened even to read their attributes (a paging file, a file
// held exclusively): the directory entry still describes them, without an identity.
Status MetaFromSearch(const std::wstring& sysPath, const std::string& path, FileMeta* out) {
  WIN32_FIND_DATAW fd;
  HANDLE h =
      ::FindFirstFileExW(sysPath.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return win32::LastErrorStatus("stat", path);
  ::FindClose(h);
  int64_t size = static_cast<int64_t>((uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow);
  win32::FillMeta(fd.dwFileAttributes, fd.dwReserved0, win32::FileTimeValue(fd.ftCreationTime),
                  win32::FileTimeValue(fd.ftLastAccessTime),
                  win32::FileTimeValue(fd.ftLastWriteTime), size, out);
  out->nlink = 1;
  return Status::Ok();
}

}  // namespace

Result<FileMeta> GetMeta(const PathAt& at, bool followLinks) {
  const std::string path = at.name;
  auto sys = win32::SystemPathAt(at);
  if (!sys.ok()) return Status::Error(sys.status().code(), "stat " + path);
  // Reading attributes needs no access to the content; BACKUP_SEMANTICS opens directories.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), FILE_READ_ATTRIBUTES, win32::kShareAll, nullptr,
                                      OPEN_EXISTING, flags, nullptr));
  FileMeta m;
  if (!h.valid()) {
    DWORD err = ::GetLastError();
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED)
      return Status::Error(static_cast<int>(err), "stat " + path);
    if (Status s = MetaFromSearch(sys.value(), path, &m); !s.ok()) return s;
    return m;
  }
  if (DWORD err = win32::MetaFromHandle(h.get(), &m); err != 0)
    return Status::Error(static_cast<int>(err), "stat " + path);
  return m;
}

}  // namespace tvc::platform
