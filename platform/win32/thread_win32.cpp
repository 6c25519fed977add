// Threads with a chosen stack reservation, and the background I/O mode of a thread.
#include <process.h>

#include "platform/thread.h"
#include "platform/thread_state.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {

static unsigned __stdcall ThreadMain(void* arg) {
  auto* st = static_cast<Thread::State*>(arg);
  st->body();
  return 0;
}

Status Thread::Start(std::function<void()> body, size_t stackSize) {
  if (running()) return Status::Error(ERROR_BUSY, "_beginthreadex (thread still running)");
  auto st = std::make_unique<State>();
  st->body = std::move(body);
  // The size reserves address space only; pages are committed as the stack grows, as the
  // 8 MiB stacks of the engine's threads expect.
  uintptr_t h = ::_beginthreadex(nullptr, static_cast<unsigned>(stackSize), ThreadMain, st.get(),
                                 stackSize ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (h == 0) {
    DWORD err = ::GetLastError();
    return Status::Error(err ? static_cast<int>(err) : ERROR_NOT_ENOUGH_MEMORY, "_beginthreadex");
  }
  st->handle = win32::HandleOf(reinterpret_cast<HANDLE>(h));
  state_ = std::move(st);
  return Status::Ok();
}

bool Thread::Join(int timeoutMs) {
  if (!state_ || state_->joined) return true;
  DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if (::WaitForSingleObject(win32::H(state_->handle), wait) != WAIT_OBJECT_0) return false;
  ::CloseHandle(win32::H(state_->handle));
  state_->handle = kInvalidHandle;
  state_->joined = true;
  return true;
}

void SetThreadBackgroundIo(bool on) {
  // Background mode lowers the thread's I/O and memory priority as well as its scheduling
  // priority; it may only be left by the thread that entered it, which is the caller here.
  (void)::SetThreadPriority(::GetCurrentThread(),
                            on ? THREAD_MODE_BACKGROUND_BEGIN : THREAD_MODE_BACKGROUND_END);
}

}  // namespace tvc::platform
