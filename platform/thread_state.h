// What a Thread holds, shared by its portable part and the back-end (for the platform layer
// only; portable code uses platform/thread.h).
#pragma once

#include <functional>

#include "platform/native_handle.h"
#include "platform/thread.h"

namespace tvc::platform {

struct Thread::State {
  std::function<void()> body;            // runs on the new thread
  NativeHandle handle = kInvalidHandle;  // the system's thread (pthread_t or HANDLE)
  bool joined = false;                   // Join succeeded: the system's thread is gone
};

}  // namespace tvc::platform
