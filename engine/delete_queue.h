// DeleteQueue: the ten delete workers. Removing a file is one metadata round trip to the file
// system; on trees of many small files (and on network volumes) several in flight at once are
// much faster than one after another, so the thread that scans a directory hands its files to
// the workers and keeps listing.
//
// Threads: Start and Stop are called by the engine (Start on the controller's thread at the
// start of the job, Stop by the job's last thread at its end); Push and WaitIdle by the one
// thread that scans (the delete thread, or the writer of a sync); the workers run the delete
// function on their own threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/remove_at.h"
#include "platform/file.h"
#include "platform/status.h"
#include "platform/thread.h"
#include "support/mutex.h"

namespace tvc {

// One file handed to a worker. The parent is borrowed: the scanner keeps it (and its open
// directory) alive until WaitIdle has returned.
struct DelDat {
  DelParent* parent = nullptr;
  std::string path;    // display path of the file
  size_t nameOff = 0;  // where its name begins in `path`
  platform::FileMeta meta;
};

class DeleteQueue {
 public:
  using DeleteFn = std::function<void(const DelDat& d)>;

  explicit DeleteQueue(const std::atomic<bool>* abort) : abort_(abort) {}
  ~DeleteQueue() { Stop(); }
  DeleteQueue(const DeleteQueue&) = delete;
  DeleteQueue& operator=(const DeleteQueue&) = delete;

  // Starts up to `workers` threads that run `fn` for each queued file, with room for `poolSize`
  // files queued or being deleted at once. Succeeds when at least one thread runs; otherwise
  // fails with the system's error and nothing runs.
  Status Start(int workers, int poolSize, DeleteFn fn) EXCLUDES(mu_);
  bool running() const EXCLUDES(mu_);
  // Queues one file, waiting (250 ms steps) while the pool is full. False when the workers
  // stopped or the job aborts; the file is then not queued.
  bool Push(DelDat d) EXCLUDES(mu_);
  // Waits until every queued file was handled, so that the directory is empty of them before
  // its removal is tried. When the job aborts, files no worker has taken are dropped and only
  // those being deleted are waited for: their directory handles must outlive them.
  void WaitIdle() EXCLUDES(mu_);
  // Lets the workers finish what is queued (unless the job aborts), ends and joins them.
  void Stop() EXCLUDES(mu_);
  void WakeAll() EXCLUDES(mu_);

 private:
  void WorkerLoop() EXCLUDES(mu_);
  bool Aborted() const { return abort_->load(std::memory_order_relaxed); }

  const std::atomic<bool>* const abort_;
  DeleteFn fn_;                            // set by Start before the workers exist, then only read
  std::vector<platform::Thread> threads_;  // owner's thread only

  mutable Mutex mu_;
  CondVar cond_{&mu_};
  std::deque<DelDat> work_ GUARDED_BY(mu_);
  size_t poolSize_ GUARDED_BY(mu_) = 0;
  size_t busy_ GUARDED_BY(mu_) = 0;  // files the workers are deleting right now
  bool run_ GUARDED_BY(mu_) = false;
};

}  // namespace tvc
