// The parts of File that do not depend on the system: ownership of the handle.
#include "platform/file.h"

#include <utility>

namespace tvc::platform {

File::~File() {
  (void)Close();
}

File::File(File&& o) noexcept
    : handle_(std::exchange(o.handle_, kInvalidHandle)), direct_(std::exchange(o.direct_, false)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    (void)Close();
    handle_ = std::exchange(o.handle_, kInvalidHandle);
    direct_ = std::exchange(o.direct_, false);
  }
  return *this;
}

}  // namespace tvc::platform
