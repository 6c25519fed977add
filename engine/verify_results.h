// The digests of the re-read sources (full verification), from the digest thread to the verify
// thread, in the order the sources were sent. Every wait lasts at most 100 ms before the abort
// flag is tested again.
#pragma once

#include <atomic>
#include <deque>

#include "engine/verifier.h"
#include "engine/verify_types.h"
#include "support/mutex.h"

namespace tvc {

class Verifier::ResultList {
 public:
  explicit ResultList(const std::atomic<bool>* abort) : abort_(abort) {}

  void Push(const SrcResult& r) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    list_.push_back(r);
    cond_.SignalAll();
  }
  // The oldest result, waiting for one; false when the job aborts.
  bool Take(SrcResult* out) EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    while (list_.empty()) {
      if (abort_->load(std::memory_order_relaxed)) return false;
      cond_.WaitFor(100);
    }
    *out = list_.front();
    list_.pop_front();
    return true;
  }
  void Clear() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    list_.clear();
  }
  void WakeAll() EXCLUDES(mu_) {
    MutexLock lock(&mu_);
    cond_.SignalAll();
  }

 private:
  const std::atomic<bool>* const abort_;
  Mutex mu_;
  CondVar cond_{&mu_};
  std::deque<SrcResult> list_ GUARDED_BY(mu_);
};

}  // namespace tvc
