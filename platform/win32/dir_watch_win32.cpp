// DirWatch: a change notification on the directory for names that leave it.
#include <utility>

#include "platform/dir_watch.h"
#include "platform/win32/file_util_win32.h"

namespace tvc::platform {

void DirWatch::Close() {
  if (handle_ != kInvalidHandle)
    ::FindCloseChangeNotification(win32::H(std::exchange(handle_, kInvalidHandle)));
}

Result<DirWatch> DirWatch::Start(const PathAt& dir) {
  auto sys = win32::SystemPathAt(dir);
  if (!sys.ok()) return Status::Error(sys.status().code(), std::string("opendir ") + dir.name);
  // The watch is set up by path: a link in the last component is refused first, so that it
  // cannot redirect the watch.
  DWORD a = ::GetFileAttributesW(sys->c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return win32::LastErrorStatus("opendir", dir.name);
  if (a & FILE_ATTRIBUTE_REPARSE_POINT)
    return Status::Error(ERROR_CANT_RESOLVE_FILENAME, std::string("opendir ") + dir.name);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY))
    return Status::Error(ERROR_DIRECTORY, std::string("opendir ") + dir.name);
  // Names that leave the directory are name changes of files or directories in it.
  HANDLE h = ::FindFirstChangeNotificationW(
      sys->c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  if (h == INVALID_HANDLE_VALUE)
    return win32::LastErrorStatus("FindFirstChangeNotification", dir.name);
  return DirWatch(win32::HandleOf(h));
}

Result<bool> DirWatch::Wait(int timeoutMs) {
  HANDLE h = win32::H(handle_);
  DWORD r = ::WaitForSingleObject(h, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_TIMEOUT) return false;
  if (r != WAIT_OBJECT_0) return win32::LastErrorStatus("WaitForSingleObject");
  // Consumed: the next Wait sees only later changes.
  if (!::FindNextChangeNotification(h)) return win32::LastErrorStatus("FindNextChangeNotification");
  return true;
}

}  // namespace tvc::platform
