// OpenQueue: the open workers. Opening is the slow step on trees of small files and on network
// volumes, so twenty workers open the files of a batch in parallel, ahead of the reader, which
// then reads the batch in listing order.
//
// Threads: Queue, WaitBatch and ClearBatch are called by the reader thread; Start and Stop by
// the thread that owns the queue (the controller starts it, the reader stops it at the end of
// the job); the workers run the open function on their own threads. A worker writes only into
// the FileStat of its own request; the reader reads those records only after WaitBatch.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_stat.h"
#include "platform/path_at.h"
#include "platform/status.h"
#include "platform/thread.h"
#include "support/mutex.h"

namespace tvc {

class OpenQueue {
 public:
  // Opens the file `stat` names inside `dir` (the open source directory of the batch, which
  // stays open until the batch is cleared).
  using OpenFn = std::function<void(FileStat* stat, const platform::Dir& dir)>;

  explicit OpenQueue(const std::atomic<bool>* abort) : abort_(abort) {}
  ~OpenQueue() { Stop(); }
  OpenQueue(const OpenQueue&) = delete;
  OpenQueue& operator=(const OpenQueue&) = delete;

  // Starts up to `workers` threads that run `open` for each queued file. Succeeds when at
  // least one thread runs (fewer only open fewer files at once); otherwise fails with the
  // system's error and nothing runs.
  Status Start(int workers, OpenFn open) EXCLUDES(mu_);
  // Queues one file of the current batch; false when the workers are stopped or the job aborts.
  bool Queue(FileStat* stat, const platform::Dir* dir) EXCLUDES(mu_);
  // Waits until every file queued so far was handled (250 ms slices; when the job aborts, at
  // most nine more slices).
  void WaitBatch() EXCLUDES(mu_);
  // Waits until no worker is inside the open function, then forgets the batch.
  void ClearBatch() EXCLUDES(mu_);
  // Lets the workers finish what is queued (unless the job aborts), ends and joins them.
  void Stop() EXCLUDES(mu_);
  void WakeAll() EXCLUDES(mu_);

 private:
  struct OpenDat {
    FileStat* stat;
    const platform::Dir* dir;
  };
  void WorkerLoop() EXCLUDES(mu_);
  bool Aborted() const { return abort_->load(std::memory_order_relaxed); }

  const std::atomic<bool>* const abort_;
  OpenFn open_;                            // set by Start before the workers exist, then only read
  std::vector<platform::Thread> threads_;  // owner's thread only

  Mutex mu_;
  // Two conditions on one lock: a queued file wakes one idle worker, and only the end of the
  // work in hand wakes the reader, so that a batch of small files costs no storm of wake-ups.
  CondVar workQueued_{&mu_};  // workers wait here for a file to open
  CondVar workDone_{&mu_};    // the reader (and Stop) wait here for the workers to finish
  std::vector<OpenDat> queue_ GUARDED_BY(mu_);
  size_t head_ GUARDED_BY(mu_) = 0;      // next entry of queue_ to open
  int outstanding_ GUARDED_BY(mu_) = 0;  // entries being opened right now
  bool run_ GUARDED_BY(mu_) = false;
};

}  // namespace tvc
