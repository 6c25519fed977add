// The parts of ChildProcess that do not depend on the system.
#include "platform/process.h"

#include "platform/process_state.h"

namespace tvc::platform {

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

bool ChildProcess::running() const {
  return state_ && !state_->ended;
}

int ChildProcess::exitStatus() const {
  return state_ && state_->ended ? state_->status : -1;
}

}  // namespace tvc::platform
