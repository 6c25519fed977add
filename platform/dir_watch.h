// Watching one directory for entries that leave it.
//
// A directory that is not empty yet may become empty a moment later: other threads are still
// deleting inside it, or a network file system still holds a deleted file that another program
// keeps open. Waiting for the directory's own change events lets its removal be retried as soon
// as something left it, without a fixed sleep.
#pragma once

#include "platform/native_handle.h"
#include "platform/path_at.h"
#include "platform/status.h"

namespace tvc::platform {

// Move-only; closing releases the watch. Used by one thread at a time.
class DirWatch final {
 public:
  DirWatch() = default;
  ~DirWatch();
  DirWatch(DirWatch&& o) noexcept;
  DirWatch& operator=(DirWatch&& o) noexcept;
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  // Starts watching the directory `dir` (a symbolic link is not followed) for entries removed
  // from it or renamed away, and for its own removal. Fails with the system's error when the
  // directory cannot be opened or the system offers no watch (no inotify, no /proc); nothing
  // is left open then.
  static Result<DirWatch> Start(const PathAt& dir);

  // Waits up to timeoutMs for a change since Start or the previous Wait, and consumes it. True
  // when something changed, false when the time ran out. Fails only when the watch broke.
  Result<bool> Wait(int timeoutMs);

  bool valid() const { return handle_ != kInvalidHandle; }
  void Close();

 private:
  explicit DirWatch(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kInvalidHandle;
};

}  // namespace tvc::platform
