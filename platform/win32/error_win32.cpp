// Win32 error codes and their texts.
#include "platform/error.h"
#include "platform/error_kinds.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

std::string ErrorText(int code) {
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, static_cast<DWORD>(code), 0,
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "Unknown error";
  std::wstring w(text, n);
  ::LocalFree(text);
  // MAX_WIDTH_MASK turns the line breaks into blanks; none may end the text.
  while (!w.empty() && (w.back() == L' ' || w.back() == L'\r' || w.back() == L'\n')) w.pop_back();
  return win32::Narrow(w);
}

const ErrKindCodes kErrKindCodes[] = {
    {Err::kNotFound, ERROR_FILE_NOT_FOUND, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
    {Err::kAccessDenied, ERROR_ACCESS_DENIED, {ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD}},
    {Err::kExists, ERROR_ALREADY_EXISTS, {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS}},
    {Err::kDiskFull, ERROR_DISK_FULL, {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}},
    {Err::kNoResources,
     ERROR_NO_SYSTEM_RESOURCES,
     {ERROR_NO_SYSTEM_RESOURCES, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY,
      ERROR_NOT_ENOUGH_QUOTA}},
    {Err::kInvalidParam, ERROR_INVALID_PARAMETER, {ERROR_INVALID_PARAMETER}},
    {Err::kDirNotEmpty, ERROR_DIR_NOT_EMPTY, {ERROR_DIR_NOT_EMPTY}},
    {Err::kNotDirectory, ERROR_DIRECTORY, {ERROR_DIRECTORY}},
    {Err::kSharing, ERROR_SHARING_VIOLATION, {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION}},
    {Err::kBusy, ERROR_BUSY, {ERROR_BUSY, ERROR_SHARING_VIOLATION}},
    // A link that was not followed, or an entry that is no disk file (a device).
    {Err::kNotRegular,
     ERROR_CANT_ACCESS_FILE,
     {ERROR_CANT_ACCESS_FILE, ERROR_CANT_RESOLVE_FILENAME, win32::kErrorStoppedOnSymlink}},
    {Err::kIsDirectory, win32::kErrorDirectoryNotSupported, {win32::kErrorDirectoryNotSupported}},
    {Err::kNotSupported, ERROR_NOT_SUPPORTED, {ERROR_NOT_SUPPORTED}},
    // The POSIX back-end's own check; the nearest system number here.
    {Err::kNotOwnFile, ERROR_INVALID_OWNER, {ERROR_INVALID_OWNER}},
};
const size_t kErrKindCount = sizeof kErrKindCodes / sizeof kErrKindCodes[0];

}  // namespace tvc::platform
