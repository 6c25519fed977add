// What the owners of a system handle have in common on every system: closing when they go and
// handing the handle over when moved. Close itself is the back-end's.
#include <utility>

#include "platform/dir_watch.h"
#include "platform/path_at.h"

namespace tvc::platform {

Dir::~Dir() {
  Close();
}

Dir::Dir(Dir&& o) noexcept : handle_(std::exchange(o.handle_, kInvalidHandle)) {}

Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    Close();
    handle_ = std::exchange(o.handle_, kInvalidHandle);
  }
  return *this;
}

DirWatch::~DirWatch() {
  Close();
}

DirWatch::DirWatch(DirWatch&& o) noexcept : handle_(std::exchange(o.handle_, kInvalidHandle)) {}

DirWatch& DirWatch::operator=(DirWatch&& o) noexcept {
  if (this != &o) {
    Close();
    handle_ = std::exchange(o.handle_, kInvalidHandle);
  }
  return *this;
}

}  // namespace tvc::platform
