// Locks between processes on small lock files, with LockFileEx: the system releases a lock
// when the handle closes, also when its process ends in a crash, and two handles on one file
// exclude each other even inside one process.
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

// Everything is locked through the first byte; the file itself stays empty.
bool LockFirstByte(HANDLE h, bool wait) {
  OVERLAPPED ov{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return ::LockFileEx(h, flags, 0, 1, 0, &ov) != 0;
}

void UnlockFirstByte(HANDLE h) {
  OVERLAPPED ov{};
  (void)::UnlockFileEx(h, 0, 1, 0, &ov);
}

HANDLE OpenLockFile(const std::string& path, DWORD disposition) {
  auto sys = win32::SystemPath(path);
  if (!sys.ok()) {
    ::SetLastError(static_cast<DWORD>(sys.status().code()));
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(sys->c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileLock::~FileLock() {
  SetPath({});
}

void FileLock::SetPath(std::string path) {
  Unlock();
  if (handle_ != kInvalidHandle) ::CloseHandle(win32::H(handle_));
  handle_ = kInvalidHandle;
  path_ = std::move(path);
}

bool FileLock::Open() {
  if (handle_ != kInvalidHandle) return true;
  std::string dir = StripTrailingSeps(path_);
  size_t slash = dir.size();
  while (slash > 0 && !IsPathSep(dir[slash - 1])) --slash;
  if (slash > 1) (void)MakeDirectories(dir.substr(0, slash - 1));
  handle_ = win32::HandleOf(OpenLockFile(path_, OPEN_ALWAYS));
  return handle_ != kInvalidHandle;
}

Status FileLock::Lock() {
  if (held_) return Status::Ok();
  if (!Open()) return win32::LastErrorStatus("open", path_);
  if (!LockFirstByte(win32::H(handle_), true)) return win32::LastErrorStatus("LockFileEx", path_);
  held_ = true;
  return Status::Ok();
}

Status FileLock::Prepare() {
  if (!Open()) return win32::LastErrorStatus("open", path_);
  return Status::Ok();
}

bool FileLock::TryLock() {
  if (held_) return true;
  if (!Open() || !LockFirstByte(win32::H(handle_), false)) return false;
  held_ = true;
  return true;
}

void FileLock::Unlock() {
  if (!held_) return;
  UnlockFirstByte(win32::H(handle_));
  held_ = false;
}

bool FileLock::IsHeldByOther(const std::string& path) {
  win32::UniqueHandle h(OpenLockFile(path, OPEN_EXISTING));
  if (!h.valid()) return false;
  if (LockFirstByte(h.get(), false)) {
    UnlockFirstByte(h.get());
    return false;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION;
}

}  // namespace tvc::platform
