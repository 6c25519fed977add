// Pieces shared by the Windows back-end: handle ownership, UTF-16 at the system boundary, long
// paths, FILETIME values and error results (Windows backend only).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/native_handle.h"
#include "platform/path_at.h"
#include "platform/status.h"

namespace tvc::platform::win32 {

// A HANDLE as the portable headers carry it, and back.
inline HANDLE H(NativeHandle h) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}
inline NativeHandle HandleOf(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  return static_cast<NativeHandle>(reinterpret_cast<intptr_t>(h));
}

// Move-only owner of a kernel handle (files, events, threads, mappings). Both null and
// INVALID_HANDLE_VALUE mean "none", because the Win32 calls use either for failure.
class UniqueHandle final {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() { return std::exchange(h_, nullptr); }
  // Closes the handle, keeping the thread's last error so callers can still report it.
  void Reset(HANDLE h = nullptr) {
    if (valid()) {
      DWORD saved = ::GetLastError();
      ::CloseHandle(h_);
      ::SetLastError(saved);
    }
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// UTF-8 to UTF-16. Names on Windows may hold unpaired surrogates, which have no UTF-8 form;
// they travel through the program in the generalised form (WTF-8: the surrogate encoded like
// any other code point), so a listed name can always be opened again. False for bytes that are
// not well-formed in that sense; *out is then unspecified.
bool Widen(std::string_view text, std::wstring* out);
// UTF-16 to UTF-8 (unpaired surrogates in the generalised form, see Widen).
std::string Narrow(std::wstring_view text);

// The form of `path` that the file system calls get: made absolute against the current
// directory when relative, "/" turned into "\", and behind the long-path prefix ("\\?\C:\..."
// or "\\?\UNC\server\share\..."), so that neither the 260-character limit nor the stripping of
// trailing dots and blanks applies. A path that already has a prefix is only converted.
// Fails with ERROR_NO_UNICODE_TRANSLATION for text that is not UTF-8.
Result<std::wstring> SystemPath(const std::string& path);

// The system form of an entry named by `at`: SystemPath of a whole path; for a name inside an
// open directory, the directory's current full path (asked of its handle, so a directory that
// was renamed while open is still the one meant) with the name appended, or alone for
// PathAt::Itself. Fails with the system error when the handle has no path (a deleted
// directory), with ERROR_INVALID_NAME for a name that is more than one component, and with
// ERROR_NO_UNICODE_TRANSLATION for text that is not UTF-8.
Result<std::wstring> SystemPathAt(const PathAt& at);

// The full system-form path ("\\?\C:\..." or "\\?\UNC\...") of the entry that the open
// handle `h` stands for, as it is named now (asked of the handle, so a renamed entry is still
// the one meant). Fails with the system error when the entry has no path (deleted).
Result<std::wstring> PathOfHandle(HANDLE h);

// The root of the volume that holds `sys` (a system-form path) or, when it does not exist
// yet, its nearest existing parent: "\\?\C:\", "\\?\UNC\server\share\" or a folder where a
// volume is mounted, always with a final "\". False when nothing of the path exists.
bool VolumeRoot(std::wstring sys, std::wstring* root);

// The user this process runs as, as a SID string ("S-1-5-21-..."); "" when unknown.
std::wstring UserSidString();

// A failed call's result: the thread's last error and "what path".
Status LastErrorStatus(const char* what, const std::string& path = {});

// FILETIME as a signed count of 100 ns, and back (a negative value is "leave unchanged" for
// the callers, who pass null then).
inline int64_t FileTimeValue(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
inline FILETIME ToFileTime(int64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
  return ft;
}

// System error numbers that the mingw headers do not define.
inline constexpr DWORD kErrorDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
inline constexpr DWORD kErrorStoppedOnSymlink = 681;       // ERROR_STOPPED_ON_SYMLINK

// The largest byte count passed to one ReadFile or WriteFile: a DWORD, kept a multiple of any
// sector size so that non-buffered transfers stay aligned when they are split.
inline constexpr size_t kMaxIoChunk = size_t{1} << 30;

}  // namespace tvc::platform::win32
