// A lock with a condition variable, for producer/consumer hand-offs between threads.
//
// Wait always takes a time-out in the engine, so a missed notification only delays a waiter
// until it re-tests its state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tvc {

class Condition {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  void Lock() { mu_.lock(); }
  void UnLock() { mu_.unlock(); }
  // REQUIRES: the caller holds the lock. Releases it while waiting and holds it again on
  // return. True when a Notify arrived during the wait, false on time-out (kInfinite: none).
  bool Wait(uint32_t ms);
  // Wakes every thread waiting now; does nothing when nobody waits. Call it with the lock
  // held, so that a waiter between its test and its Wait cannot miss the notification.
  void Notify();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> waiters_{0};
};

}  // namespace tvc
