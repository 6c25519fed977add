/*
 * Worker threads drain a deque under one mutex, running fn_ with the lock released. poolSize_
 * bounds queued plus busy files, so Push blocks the scanner when workers fall behind. busy_ lets
 * WaitIdle wait for files already taken whose parent handles are still in use. Every wait is
 * bounded and rechecks run_ and the abort flag.
 */
#include "engine/delete_queue.h"

#include <algorithm>

namespace tvc {

namespace {
constexpr int kDeleteWaitMs = 250;
}  // namespace

Status DeleteQueue::Start(int workers, int poolSize, DeleteFn fn) {
  Stop();
  fn_ = std::move(fn);
  {
    MutexLock lock(&mu_);
    run_ = true;
    work_.clear();
    busy_ = 0;
    // Zero or a negative pool size still gives one slot.
    poolSize_ = static_cast<size_t>(std::max(1, poolSize));
  }
  threads_.resize(static_cast<size_t>(std::max(1, workers)));
  Status started;
  size_t running = 0;
  for (auto& t : threads_) {
    started = t.Start([this] { WorkerLoop(); });
    if (!started.ok()) break;
    ++running;
  }
  // Only threads that started remain, so Stop joins just those.
  threads_.resize(running);
  if (running > 0) return Status::Ok();
  MutexLock lock(&mu_);
  run_ = false;
  // With no thread running, the status of the last failed start is returned.
  return started;
}

bool DeleteQueue::running() const {
  MutexLock lock(&mu_);
  return run_;
}

void DeleteQueue::WorkerLoop() {
  MutexLock lock(&mu_);
  while (run_ && !Aborted()) {
    if (work_.empty()) {
      cond_.WaitFor(kDeleteWaitMs);
      continue;
    }
    DelDat d = std::move(work_.front());
    work_.pop_front();
    ++busy_;
    // Unlocked while deleting, so Push and other workers go on; busy_ still counts the file.
    mu_.Unlock();
    fn_(d);
    mu_.Lock();
    --busy_;
    cond_.SignalAll();
  }
}

bool DeleteQueue::Push(DelDat d) {
  MutexLock lock(&mu_);
  while (run_ && !Aborted() && work_.size() + busy_ >= poolSize_) cond_.WaitFor(kDeleteWaitMs);
  if (!run_ || Aborted()) return false;
  work_.push_back(std::move(d));
  cond_.SignalAll();
  return true;
}

void DeleteQueue::WaitIdle() {
  MutexLock lock(&mu_);
  for (;;) {
    // Stopped workers take nothing more: what is still queued would wait for ever.
    if (Aborted() || !run_) work_.clear();
    if (work_.empty() && busy_ == 0) return;
    cond_.WaitFor(kDeleteWaitMs);
  }
}

void DeleteQueue::Stop() {
  {
    MutexLock lock(&mu_);
    while (!work_.empty() && run_ && !Aborted()) cond_.WaitFor(100);
    run_ = false;
    cond_.SignalAll();
  }
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it) {
    while (!it->Join(1000)) WakeAll();
  }
  threads_.clear();
  MutexLock lock(&mu_);
  // Whatever an abort left queued is dropped.
  work_.clear();
}

void DeleteQueue::WakeAll() {
  MutexLock lock(&mu_);
  cond_.SignalAll();
}

}  // namespace tvc
