// A mutex, its lock guard and a condition variable that clang's thread-safety analysis
// understands (see support/thread_annotations.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/thread_annotations.h"

namespace tvc {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  // Documents (to the analysis) that the caller holds the lock.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds `mu` from construction to destruction.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mu_;
};

// A condition variable bound to one Mutex. Waits always have a limit: a waiter re-tests its
// state at least that often, so a missed wake-up only delays it.
class CondVar {
 public:
  explicit CondVar(Mutex* mu) : mu_(mu) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Releases the mutex, waits until woken or `ms` passed, and holds the mutex again on return.
  // REQUIRES: the caller holds the mutex.
  void WaitFor(int ms) {
    std::unique_lock<std::mutex> lk(mu_->mu_, std::adopt_lock);
    cv_.wait_for(lk, std::chrono::milliseconds(ms));
    lk.release();
  }
  // Wakes every waiter. Call it with the mutex held, so a waiter between its test and its wait
  // cannot miss the wake-up.
  void SignalAll() { cv_.notify_all(); }
  // Wakes one waiter: for a queue whose waiters all do the same work, so that one new item
  // does not wake every one of them. Call it with the mutex held, as SignalAll.
  void Signal() { cv_.notify_one(); }

 private:
  Mutex* const mu_;
  std::condition_variable cv_;
};

}  // namespace tvc
