// Threads with a chosen stack size, and per-thread I/O priority.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/status.h"

namespace tvc::platform {

class Thread final {
 public:
  Thread();
  ~Thread();  // joins a thread that was not joined (never detaches: the body uses our memory)
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts `body` on a new thread with `stackSize` bytes of stack (0: the system default).
  // Fails with the system's error (EAGAIN: too many threads or no memory for the stack) when
  // the thread cannot be created; the object then stays as it was. Fails with EBUSY when this
  // object still holds a thread that was not joined. Called by the owner's thread only.
  Status Start(std::function<void()> body, size_t stackSize = 0);
  bool running() const;  // started and not yet joined
  // Waits up to timeoutMs for the thread to end (negative: without limit). True when it ended
  // and was joined.
  bool Join(int timeoutMs = -1);

  struct State;  // defined by the back-end

 private:
  std::unique_ptr<State> state_;
};

// Puts the calling thread into (or out of) the idle I/O class, so that its disk I/O yields to
// other programs. Best effort.
void SetThreadBackgroundIo(bool on);

}  // namespace tvc::platform
