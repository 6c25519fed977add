// Operations on entries named by path: existence, directories, removal, renaming, attributes,
// appending, and the absolute form of a path.
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {
namespace {

// Runs `call` with the system form of `path`; a path that has none fails with that error.
template <typename F>
Status WithSystemPath(const char* what, const PathAt& path, F call) {
  auto sys = win32::SystemPathAt(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), std::string(what) + " " + path.name);
  if (!call(sys->c_str())) return win32::LastErrorStatus(what, path.name);
  return Status::Ok();
}

DWORD AttributesOf(const PathAt& path) {
  auto sys = win32::SystemPathAt(path);
  return sys.ok() ? ::GetFileAttributesW(sys->c_str()) : INVALID_FILE_ATTRIBUTES;
}

// Attributes of the entry a link leads to (GetFileAttributes describes the link itself).
bool TargetAttributes(const std::string& path, DWORD* attrs) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return false;
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), FILE_READ_ATTRIBUTES, win32::kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION bh{};
  if (!h.valid() || !::GetFileInformationByHandle(h.get(), &bh)) return false;
  *attrs = bh.dwFileAttributes;
  return true;
}

// An open handle on the entry itself (a link is not followed) for changing its attributes.
win32::UniqueHandle OpenEntry(const std::wstring& sys, DWORD access) {
  return win32::UniqueHandle(
      ::CreateFileW(sys.c_str(), access, win32::kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

bool PathExists(const std::string& path) {
  DWORD a = 0;
  if (TargetAttributes(path, &a)) return true;
  // An entry that cannot be opened even for its attributes (held exclusively) still exists;
  // a link whose target is missing does not, since links are followed.
  a = AttributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsDirectory(const std::string& path) {
  DWORD a = 0;
  return TargetAttributes(path, &a) && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Status MakeDirectory(const PathAt& path, uint32_t /*mode*/) {
  // New directories inherit their parent's permissions, as Windows users expect.
  return WithSystemPath("mkdir", path,
                        [](const wchar_t* p) { return ::CreateDirectoryW(p, nullptr); });
}

// Windows: new directories inherit their parent's permissions; `mode` is not used.
Status MakeDirectories(const std::string& path, uint32_t mode) {
  if (path.empty()) return Status::Error(ERROR_PATH_NOT_FOUND, "mkdir (empty path)");
  if (IsDirectory(path)) return Status::Ok();
  Status s = MakeDirectory(path);
  if (s.ok()) return s;
  if (IsError(s.code(), Err::kExists))
    return IsDirectory(path) ? Status::Ok() : Status::Error(ERROR_DIRECTORY, path);
  if (s.code() != ERROR_PATH_NOT_FOUND) return s;
  std::string parent = StripTrailingSeps(path);
  size_t root = PathRootLength(parent);
  size_t slash = parent.size();
  while (slash > root && !IsPathSep(parent[slash - 1])) --slash;
  if (slash <= root) return s;
  if (Status p = MakeDirectories(parent.substr(0, slash - 1), mode); !p.ok()) return p;
  s = MakeDirectory(path);
  if (s.ok() || (IsError(s.code(), Err::kExists) && IsDirectory(path))) return Status::Ok();
  return s;
}

Status RemoveDir(const PathAt& path) {
  return WithSystemPath("rmdir", path, [](const wchar_t* p) { return ::RemoveDirectoryW(p); });
}

Status SyncDirectory(const PathAt& path) {
  auto sys = win32::SystemPathAt(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), std::string("fsync ") + path.name);
  // A directory's handle is flushed like a file's; it needs write access for that.
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), GENERIC_READ | GENERIC_WRITE, win32::kShareAll,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) {
    // A directory that may not be opened for writing cannot be flushed by this program; NTFS
    // writes its names through its journal all the same.
    if (::GetLastError() == ERROR_ACCESS_DENIED)
      return Status::Error(ERROR_NOT_SUPPORTED, std::string("fsync ") + path.name);
    return win32::LastErrorStatus("fsync", path.name);
  }
  if (::FlushFileBuffers(h.get())) return Status::Ok();
  DWORD err = ::GetLastError();
  // Volumes that cannot flush a directory say so with one of these.
  if (err == ERROR_INVALID_FUNCTION || err == ERROR_INVALID_PARAMETER)
    return Status::Error(ERROR_NOT_SUPPORTED, std::string("fsync ") + path.name);
  return Status::Error(static_cast<int>(err), std::string("fsync ") + path.name);
}

Status RemoveFile(const PathAt& path) {
  // A directory link is removed as a directory on Windows, and never its target's content.
  DWORD a = AttributesOf(path);
  bool dirLink = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
                 (a & FILE_ATTRIBUTE_REPARSE_POINT);
  if (dirLink) return RemoveDir(path);
  return WithSystemPath("unlink", path, [](const wchar_t* p) { return ::DeleteFileW(p); });
}

Status RenameFile(const PathAt& from, const PathAt& to) {
  auto target = win32::SystemPathAt(to);
  if (!target.ok()) return Status::Error(target.status().code(), std::string("rename ") + to.name);
  return WithSystemPath("rename", from, [&](const wchar_t* p) {
    return ::MoveFileExW(p, target->c_str(), MOVEFILE_REPLACE_EXISTING);
  });
}

Status RenameNoReplace(const PathAt& from, const PathAt& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name, atomically.
  auto target = win32::SystemPathAt(to);
  if (!target.ok()) return Status::Error(target.status().code(), std::string("rename ") + to.name);
  return WithSystemPath("rename", from,
                        [&](const wchar_t* p) { return ::MoveFileExW(p, target->c_str(), 0); });
}

Status SetPathTimes(const PathAt& path, int64_t lastAccessTime, int64_t lastWriteTime) {
  auto sys = win32::SystemPathAt(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), std::string("utimes ") + path.name);
  win32::UniqueHandle h = OpenEntry(sys.value(), FILE_WRITE_ATTRIBUTES);
  if (!h.valid()) return win32::LastErrorStatus("utimes", path.name);
  FILETIME a = win32::ToFileTime(lastAccessTime), w = win32::ToFileTime(lastWriteTime);
  if (!::SetFileTime(h.get(), nullptr, lastAccessTime < 0 ? nullptr : &a,
                     lastWriteTime < 0 ? nullptr : &w))
    return win32::LastErrorStatus("utimes", path.name);
  return Status::Ok();
}

Status SetPathMode(const PathAt& path, uint32_t mode) {
  DWORD a = AttributesOf(path);
  if (a == INVALID_FILE_ATTRIBUTES) return win32::LastErrorStatus("chmod", path.name);
  // Only the read-only attribute stands for permission bits; directories ignore it.
  if (a & FILE_ATTRIBUTE_DIRECTORY) return Status::Ok();
  DWORD want = a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!(mode & 0200)) want |= FILE_ATTRIBUTE_READONLY;
  if (want == a) return Status::Ok();
  if (want == 0) want = FILE_ATTRIBUTE_NORMAL;
  return WithSystemPath("chmod", path,
                        [want](const wchar_t* p) { return ::SetFileAttributesW(p, want); });
}

Status SetPathOwner(const PathAt& path, uint32_t /*uid*/, uint32_t /*gid*/) {
  // Windows owners are security identifiers, carried with the security descriptor instead.
  return Status::Error(ERROR_NOT_SUPPORTED, std::string("lchown ") + path.name);
}

Status AppendToFile(const std::string& path, std::string_view data, bool createNew) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), "open " + path);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the current end, also
  // when several processes append to the same file.
  win32::UniqueHandle h(::CreateFileW(sys->c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, createNew ? CREATE_NEW : OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("open", path);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    if (!::WriteFile(h.get(), p, chunk, &n, nullptr) || n == 0)
      return win32::LastErrorStatus("write", path);
    p += n;
    left -= n;
  }
  return Status::Ok();
}

Status MakeHardLink(const PathAt& existing, const PathAt& linkPath) {
  auto target = win32::SystemPathAt(existing);
  if (!target.ok())
    return Status::Error(target.status().code(), std::string("link ") + existing.name);
  return WithSystemPath("link", linkPath, [&](const wchar_t* p) {
    return ::CreateHardLinkW(p, target->c_str(), nullptr);
  });
}

bool FileNamesCaseSensitive() {
  return false;
}

bool BackslashSeparatesPaths() {
  return true;
}

Result<std::string> AbsolutePath(const std::string& path) {
  std::wstring w;
  if (!win32::Widen(path, &w)) return Status::Error(ERROR_NO_UNICODE_TRANSLATION, path);
  if (w.empty()) w = L".";
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return win32::LastErrorStatus("GetFullPathName", path);
    if (n < buf.size()) {
      std::string out = win32::Narrow(std::wstring_view(buf.data(), n));
      // A trailing separator of the input is kept, as the caller's meaning depends on it.
      if (!path.empty() && IsPathSep(path.back())) out = WithTrailingSep(std::move(out));
      return out;
    }
    buf.resize(n + 1);
  }
}

}  // namespace tvc::platform
