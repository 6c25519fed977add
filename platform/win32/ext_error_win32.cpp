// How a failed call on extended data is counted: the Windows error codes behind each outcome.
#include "platform/ext_data.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

ExtOutcome ClassifyExtError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_EAS_NOT_SUPPORTED:
      return ExtOutcome::kUnsupported;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_OWNER:
      return ExtOutcome::kNotPermitted;
    case ERROR_EA_TABLE_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_DISK_FULL:
      return ExtOutcome::kTooLarge;
    default:
      return ExtOutcome::kFailed;
  }
}

}  // namespace tvc::platform
