#include "platform/error.h"
#include "platform/write_back.h"

namespace tvc::platform {

Status WriteBackVolume(const File& /*file*/) {
  // Flushing a whole volume needs a handle on the volume itself, opened for writing by an
  // administrator. A read that bypasses the cache writes the cached data of its range back
  // first, so a caller that reads the files back from the device loses nothing without it.
  return Status::Error(ErrorCode(Err::kNotSupported), "WriteBackVolume");
}

}  // namespace tvc::platform
