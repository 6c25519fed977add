// ListDir: the directory read by handle in large batches (FileIdBothDirectoryInfo), which
// brings each entry's file id with it; FindFirstFileExW with a large fetch where the file
// system does not offer ids.
#include <memory>

#include "platform/file.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {
namespace {

// One call returns as many entries as fit; large directories on network volumes then need
// few round trips.
constexpr DWORD kDirBufferSize = 64 * 1024;

bool IsDotOrDotDot(std::wstring_view n) {
  return n == L"." || n == L"..";
}

int64_t Value(const LARGE_INTEGER& v) {
  return v.QuadPart;
}

void AddEntry(const FILE_ID_BOTH_DIR_INFO& e, uint64_t dev, std::vector<DirEntry>* out) {
  std::wstring_view name(e.FileName, e.FileNameLength / sizeof(wchar_t));
  if (IsDotOrDotDot(name)) return;
  DirEntry d;
  d.name = win32::Narrow(name);
  // For a reparse point the EA size field carries its tag.
  DWORD tag = (e.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? e.EaSize : 0;
  win32::FillMeta(e.FileAttributes, tag, Value(e.CreationTime), Value(e.LastAccessTime),
                  Value(e.LastWriteTime), Value(e.EndOfFile), &d.meta);
  d.meta.dev = dev;
  d.meta.ino = static_cast<uint64_t>(e.FileId.QuadPart);
  out->push_back(std::move(d));
}

// Reads the entries through the directory handle; false with *err set when the file system
// does not support the information class (the caller then falls back).
Status ListByHandle(const std::string& dir, HANDLE h, std::vector<DirEntry>* out, bool* fallback) {
  BY_HANDLE_FILE_INFORMATION bh{};
  uint64_t dev = ::GetFileInformationByHandle(h, &bh) ? bh.dwVolumeSerialNumber : 0;
  auto buf = std::make_unique<char[]>(kDirBufferSize);
  size_t before = out->size();
  for (bool first = true;; first = false) {
    if (!::GetFileInformationByHandleEx(
            h, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buf.get(),
            kDirBufferSize)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_NO_MORE_FILES) return Status::Ok();
      *fallback = first && (err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED ||
                            err == ERROR_INVALID_FUNCTION);
      out->resize(before);
      return Status::Error(static_cast<int>(err), "opendir " + dir);
    }
    for (size_t pos = 0;;) {
      auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.get() + pos);
      AddEntry(*e, dev, out);
      if (e->NextEntryOffset == 0) break;
      pos += e->NextEntryOffset;
    }
  }
}

// The search form: no file ids, so identity checks see 0 for these entries.
Status ListBySearch(const std::string& dir, const std::wstring& sysDir,
                    std::vector<DirEntry>* out) {
  std::wstring pattern = sysDir;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return win32::LastErrorStatus("opendir", dir);
  do {
    if (IsDotOrDotDot(fd.cFileName)) continue;
    DirEntry d;
    d.name = win32::Narrow(fd.cFileName);
    int64_t size = static_cast<int64_t>((uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow);
    win32::FillMeta(fd.dwFileAttributes, fd.dwReserved0, win32::FileTimeValue(fd.ftCreationTime),
                    win32::FileTimeValue(fd.ftLastAccessTime),
                    win32::FileTimeValue(fd.ftLastWriteTime), size, &d.meta);
    out->push_back(std::move(d));
  } while (::FindNextFileW(h, &fd));
  DWORD err = ::GetLastError();
  ::FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return Status::Error(static_cast<int>(err), "readdir " + dir);
  return Status::Ok();
}

}  // namespace

Status ListDir(const PathAt& at, std::vector<DirEntry>* out) {
  const std::string dir = at.name;
  auto sys = win32::SystemPathAt(at);
  if (!sys.ok()) return Status::Error(sys.status().code(), "opendir " + dir);
  // A name inside an open directory is never followed: the walk decides about links itself.
  bool inDir = at.dir != nullptr && !at.isItself();
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (inDir ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                      win32::kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("opendir", dir);
  if (inDir) {
    FileMeta m;
    if (DWORD err = win32::MetaFromHandle(h.get(), &m); err != 0)
      return Status::Error(static_cast<int>(err), "opendir " + dir);
    if (m.isLink()) return Status::Error(ERROR_CANT_RESOLVE_FILENAME, "opendir " + dir);
    if (!m.isDir()) return Status::Error(ERROR_DIRECTORY, "opendir " + dir);
  }
  bool fallback = false;
  Status s = ListByHandle(dir, h.get(), out, &fallback);
  if (s.ok() || !fallback) return s;
  return ListBySearch(dir, sys.value(), out);
}

}  // namespace tvc::platform
