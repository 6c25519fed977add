// BlockQueue: the blocks of data read back for verification, from the thread that reads them
// (the producer: the writer for destinations, the reader for sources) to the thread that hashes
// them (the consumer: the verify thread, or the digest thread), in file order.
//
// The data lives in a pool of equal buffers, aligned for direct I/O, reserved when the job
// starts: a producer takes a free buffer, reads into it and posts the block; the consumer
// hashes it and gives the buffer back. The pool's size is what bounds the data in flight, so a
// fast reader waits for the hashing and a fast hasher for the disk. Every wait lasts at most
// 100 ms before the abort flag is tested again.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <vector>

#include "engine/verify_types.h"
#include "support/mutex.h"

namespace tvc {

class BlockQueue {
 public:
  explicit BlockQueue(const std::atomic<bool>* abort) : abort_(abort) {}
  ~BlockQueue();
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // Reserves `count` buffers of `bufSize` bytes each, every one aligned to `align` (at least
  // a page), and empties the queue. Before the threads start only. False when the memory
  // cannot be had.
  bool Init(size_t count, size_t bufSize, size_t align) EXCLUDES(mu_);
  // Releases the pool (after every thread using the queue ended).
  void Free() EXCLUDES(mu_);
  size_t bufSize() const { return bufSize_; }

  // ---- Producer.

  // A free buffer, waiting for one; null when the job aborts.
  char* AcquireBuffer() EXCLUDES(mu_);
  // A free buffer if there is one now, else null.
  char* TryAcquire() EXCLUDES(mu_);
  // Gives back a buffer that carries no block (a read that failed or was cancelled).
  void ReturnBuffer(char* buf) EXCLUDES(mu_);
  // Appends a block (taking over its buffer) and wakes the consumer.
  void Post(CalcBlock block) EXCLUDES(mu_);
  // Waits until the consumer has finished every block posted so far. False when the job
  // aborts first.
  bool WaitDrained() EXCLUDES(mu_);

  // ---- Consumer.

  // The oldest block, waiting for one. False when the job aborts.
  bool Take(CalcBlock* out) EXCLUDES(mu_);
  // The consumer is done with the block it took: its buffer is free again.
  void Done(CalcBlock* block) EXCLUDES(mu_);

  // Wakes every waiter so that it tests the abort flag now.
  void WakeAll() EXCLUDES(mu_);

 private:
  bool Aborted() const { return abort_->load(std::memory_order_relaxed); }

  const std::atomic<bool>* const abort_;
  size_t bufSize_ = 0;  // set by Init before the threads start

  Mutex mu_;
  CondVar cond_{&mu_};
  char* pool_ GUARDED_BY(mu_) = nullptr;
  size_t poolBytes_ GUARDED_BY(mu_) = 0;
  std::vector<char*> free_ GUARDED_BY(mu_);
  std::deque<CalcBlock> blocks_ GUARDED_BY(mu_);
  int taken_ GUARDED_BY(mu_) = 0;  // blocks the consumer took and has not finished
};

}  // namespace tvc
