// A named block of memory shared between the processes of one user.
//
// Used for the run table that coordinates instances of the program. The block outlives the
// processes that map it (until Remove), so its content must always be in a valid state between
// two lock-protected updates.
#pragma once

#include <cstddef>
#include <string>

#include "platform/native_handle.h"
#include "platform/status.h"

namespace tvc::platform {

class SharedMemory final {
 public:
  SharedMemory() = default;
  ~SharedMemory() { Close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens the object `name` (a single component starting with "/") or creates it with mode
  // 0600, makes it at least `size` bytes long (new bytes are zero) and maps `size` bytes for
  // reading and writing. Refuses an existing object that belongs to another user or that
  // others may access, because its content steers this process. On failure nothing is mapped.
  Status Open(const std::string& name, size_t size);
  // Unmaps; the object itself stays for the other processes (on Windows only while some
  // process still has it open).
  void Close();

  void* data() const { return data_; }
  size_t size() const { return size_; }
  bool valid() const { return data_ != nullptr; }

  // Deletes the name; processes that have it mapped keep their mapping. Missing is success.
  static Status Remove(const std::string& name);

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  // The object's handle while mapped, where the system needs one kept open (on Windows a
  // name lives only as long as some handle to it); unused on POSIX.
  [[maybe_unused]] NativeHandle handle_ = kInvalidHandle;
};

// "/" + base + "." + the effective user's numeric id: one object per user and purpose.
std::string PerUserSharedName(const std::string& base);

}  // namespace tvc::platform
