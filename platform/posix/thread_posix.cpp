/*
 * Runs a body on a pthread, with Thread::State holding the body, the native handle and whether it
 * was joined; Start creates the thread, Join waits without a limit or until a deadline, and
 * SetThreadBackgroundIo sets the calling thread's I/O class.
 */
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/thread.h"
#include "platform/thread_state.h"

namespace tvc::platform {

// A pthread_t as the state carries it (glibc's is an unsigned long: an address), and back.
static NativeHandle HandleOf(pthread_t id) {
  return static_cast<NativeHandle>(static_cast<intptr_t>(id));
}
static pthread_t Id(NativeHandle h) {
  return static_cast<pthread_t>(static_cast<intptr_t>(h));
}

static void* ThreadMain(void* arg) {
  auto* st = static_cast<Thread::State*>(arg);
  st->body();
  return nullptr;
}

Status Thread::Start(std::function<void()> body, size_t stackSize) {
  if (running()) return Status::Error(EBUSY, "pthread_create (thread still running)");
  auto st = std::make_unique<State>();
  st->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize) pthread_attr_setstacksize(&attr, stackSize);
  pthread_t id{};
  // pthread_create returns the error number instead of setting errno; on failure st is freed and
  // state_ is left unchanged.
  int rc = pthread_create(&id, &attr, ThreadMain, st.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Status::Error(rc, "pthread_create");
  st->handle = HandleOf(id);
  state_ = std::move(st);
  return Status::Ok();
}

bool Thread::Join(int timeoutMs) {
  if (!state_ || state_->joined) return true;
  int rc;
  if (timeoutMs < 0) {
    rc = pthread_join(Id(state_->handle), nullptr);
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The timed join needs an absolute realtime deadline: 2500 ms adds 2 s and 500000000 ns,
    // carrying a second once nanoseconds reach one billion.
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec++;
      ts.tv_nsec -= 1000000000L;
    }
    rc = pthread_timedjoin_np(Id(state_->handle), nullptr, &ts);
  }
  // A timeout leaves joined false, so Join can be called again.
  if (rc != 0) return false;
  state_->joined = true;
  return true;
}

void SetThreadBackgroundIo(bool on) {
  // ioprio_set(IOPRIO_WHO_PROCESS, 0 = calling thread, class << 13 | level)
  constexpr int kWhoProcess = 1;
  constexpr int kClassShift = 13;
  constexpr int kClassBestEffort = 2, kClassIdle = 3;
  int prio = on ? (kClassIdle << kClassShift) : (kClassBestEffort << kClassShift | 4);
  (void)syscall(SYS_ioprio_set, kWhoProcess, 0, prio);
}

}  // namespace tvc::platform
