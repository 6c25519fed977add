// What a ChildProcess holds, shared by its portable part and the back-end (for the platform
// layer only; portable code uses platform/process.h).
#pragma once

#include "platform/native_handle.h"
#include "platform/process.h"

namespace tvc::platform {

struct ChildProcess::State {
  State() = default;
  ~State();  // by the back-end: gives back what the system keeps for the program (a handle)
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  NativeHandle process = kInvalidHandle;  // the process id (POSIX) or handle (Windows)
  bool ended = false;                     // seen to end; `status` holds how
  int status = -1;
};

}  // namespace tvc::platform
