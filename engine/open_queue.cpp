/*
 * Runs worker threads that take open requests from a vector by index under one mutex and call the
 * open function with the lock released. head_ marks the next request and outstanding_ the opens in
 * progress. WaitBatch waits for both to drain, ClearBatch resets the vector, and Stop ends the run
 * and joins the threads.
 */
#include "engine/open_queue.h"

namespace tvc {

namespace {
constexpr int kOpenWaitMs = 250;
}  // namespace

Status OpenQueue::Start(int workers, OpenFn open) {
  // Joins any earlier workers before open_ is replaced.
  Stop();
  open_ = std::move(open);
  {
    MutexLock lock(&mu_);
    run_ = true;
    queue_.clear();
    head_ = 0;
    outstanding_ = 0;
  }
  threads_.resize(static_cast<size_t>(workers));
  Status started;
  int running = 0;
  for (auto& t : threads_) {
    started = t.Start([this] { WorkerLoop(); });
    if (!started.ok()) break;
    ++running;
  }
  threads_.resize(static_cast<size_t>(running));
  // Only the threads that started are kept; with none, run_ is cleared and the last start error is
  // returned.
  if (running > 0) return Status::Ok();
  MutexLock lock(&mu_);
  run_ = false;
  return started;
}

void OpenQueue::WorkerLoop() {
  MutexLock lock(&mu_);
  while (run_ && !Aborted()) {
    if (head_ >= queue_.size()) {
      workQueued_.WaitFor(kOpenWaitMs);
      continue;
    }
    // Copied out before unlocking, because a push_back in Queue may move the vector.
    OpenDat od = queue_[head_++];
    // Counted before the lock drops, so WaitBatch never sees the batch as finished while an open
    // is still running.
    ++outstanding_;
    mu_.Unlock();
    open_(od.stat, *od.dir);
    mu_.Lock();
    // The reader waits for all of the batch: only the last worker to finish wakes it.
    if (--outstanding_ == 0) workDone_.SignalAll();
  }
}

bool OpenQueue::Queue(FileStat* stat, const platform::Dir* dir) {
  MutexLock lock(&mu_);
  if (!run_ || Aborted()) return false;
  queue_.push_back(OpenDat{stat, dir});
  workQueued_.Signal();
  return true;
}

void OpenQueue::WaitBatch() {
  MutexLock lock(&mu_);
  int extra = 0;
  while ((head_ < queue_.size() || outstanding_ > 0) && run_) {
    // Once the job aborts, the count breaks on its tenth check, so at most nine more waits follow.
    if (Aborted() && ++extra > 9) break;
    workDone_.WaitFor(kOpenWaitMs);
  }
}

void OpenQueue::ClearBatch() {
  MutexLock lock(&mu_);
  // The workers must be done with the batch before its records are touched.
  while (outstanding_ > 0) workDone_.WaitFor(10);
  queue_.clear();
  head_ = 0;
}

void OpenQueue::Stop() {
  {
    MutexLock lock(&mu_);
    while (head_ < queue_.size() && run_ && !Aborted()) workDone_.WaitFor(100);
    run_ = false;
    workQueued_.SignalAll();
    workDone_.SignalAll();
  }
  for (auto it = threads_.rbegin(); it != threads_.rend(); ++it) {
    while (!it->Join(1000)) WakeAll();
  }
  threads_.clear();
}

void OpenQueue::WakeAll() {
  MutexLock lock(&mu_);
  workQueued_.SignalAll();
  workDone_.SignalAll();
}

}  // namespace tvc
