// Exclusive locks between processes and threads, held on small lock files.
//
// A lock held by a process that dies is released by the kernel, so a crash never blocks other
// instances. One FileLock object is one holder: two objects on the same path exclude each other
// even inside one process.
#pragma once

#include <string>

#include "platform/native_handle.h"
#include "platform/status.h"

namespace tvc::platform {

class FileLock final {
 public:
  FileLock() = default;
  explicit FileLock(std::string path) : path_(std::move(path)) {}
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  void SetPath(std::string path);
  const std::string& path() const { return path_; }

  // Waits without limit until the lock is held. Creates the lock file (mode 0600) and its
  // directory when missing. Fails when the file cannot be created.
  Status Lock();
  // Takes the lock only when it is free now; false when another holder has it or on error.
  bool TryLock();
  // Opens (creates) the lock file without locking: whether the lock can be taken at all, so
  // that a TryLock that fails afterwards means another holder. POSIX: a link, a special file
  // or another user's file at the name is refused (Err::kNotOwnFile).
  Status Prepare();
  void Unlock();
  bool held() const { return held_; }

  // True when some holder (another process, or another FileLock) holds the lock at `path`
  // right now. False when the file does not exist or nobody holds it. Does not create files.
  static bool IsHeldByOther(const std::string& path);

 private:
  bool Open();
  std::string path_;
  NativeHandle handle_ = kInvalidHandle;
  bool held_ = false;
};

}  // namespace tvc::platform
