// CloneFileData on Windows: ReFS block cloning (FSCTL_DUPLICATE_EXTENTS_TO_FILE) is not built,
// and MayCloneBetween names no Windows file system, so the engine never asks for it.
#include "platform/clone.h"
#include "platform/error.h"

namespace tvc::platform {

Status CloneFileData(const File& /*dst*/, const File& /*src*/) {
  return Status::Error(ErrorCode(Err::kNotSupported), "clone");
}

}  // namespace tvc::platform
