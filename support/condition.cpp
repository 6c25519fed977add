/*
 * Wraps a mutex and a condition variable whose lock the caller takes and releases itself; a
 * generation counter tells a real Notify from a spurious wake-up.
 */
#include "support/condition.h"

#include <chrono>

namespace tvc {

bool Condition::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lk(mu_, std::adopt_lock);
  uint64_t start = generation_.load();
  auto notified = [&] { return generation_.load() != start; };
  ++waiters_;
  bool woken;
  if (ms == kInfinite) {
    cv_.wait(lk, notified);
    woken = true;
  } else {
    woken = cv_.wait_for(lk, std::chrono::milliseconds(ms), notified);
  }
  --waiters_;
  // Release hands the mutex back without unlocking it.
  lk.release();  // the caller keeps holding the lock
  return woken;
}

void Condition::Notify() {
  if (waiters_.load() == 0) return;
  ++generation_;
  cv_.notify_all();
}

}  // namespace tvc
