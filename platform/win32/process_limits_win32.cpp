// RaiseOpenFileLimit: Windows limits handles per process only by memory, so there is nothing
// to raise.
#include "platform/process_limits.h"

namespace tvc::platform {

uint64_t RaiseOpenFileLimit() {
  return 0;
}

}  // namespace tvc::platform
