// The parts of Thread that do not depend on the system: ownership and the join on destruction.
#include "platform/thread.h"

#include "platform/thread_state.h"

namespace tvc::platform {

Thread::Thread() = default;

Thread::~Thread() {
  if (running()) Join(-1);
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    if (running()) Join(-1);
    state_ = std::move(o.state_);
  }
  return *this;
}

bool Thread::running() const {
  return state_ && !state_->joined;
}

}  // namespace tvc::platform
