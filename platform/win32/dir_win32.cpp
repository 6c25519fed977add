// Dir: an open directory handle that names are resolved against.
#include <utility>

#include "platform/path_at.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {

void Dir::Close() {
  if (handle_ != kInvalidHandle) ::CloseHandle(win32::H(std::exchange(handle_, kInvalidHandle)));
}

Result<Dir> Dir::Open(const PathAt& path, bool followLinks) {
  auto sys = win32::SystemPathAt(path);
  if (!sys.ok()) return Status::Error(sys.status().code(), std::string("opendir ") + path.name);
  // Shared for deletion as well: the program itself removes directories it still holds (a
  // move empties and removes the source), which a handle without that sharing would refuse.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  win32::UniqueHandle h(::CreateFileW(
      sys->c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
      win32::kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) return win32::LastErrorStatus("opendir", path.name);
  FileMeta m;
  if (DWORD err = win32::MetaFromHandle(h.get(), &m); err != 0)
    return Status::Error(static_cast<int>(err), std::string("opendir ") + path.name);
  // A link opened as itself is refused as POSIX refuses O_NOFOLLOW on one (ELOOP).
  if (m.isLink())
    return Status::Error(ERROR_CANT_RESOLVE_FILENAME, std::string("opendir ") + path.name);
  if (!m.isDir()) return Status::Error(ERROR_DIRECTORY, std::string("opendir ") + path.name);
  return Dir(win32::HandleOf(h.Release()));
}

}  // namespace tvc::platform
