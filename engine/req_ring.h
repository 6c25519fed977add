// ReqRing: the main ring buffer of a job, its request queues, the request lock and the
// hand-over between the reader (the producer) and the writer (the consumer).
//
// Requests are [data][ReqHeader][payload] stretches of one large buffer (engine/request.h).
// The reader allocates them in ring order, fills them and queues them; the writer takes them in
// the same order, writes them, and releases them in ring order, which frees their space. On one
// physical disk the reader's requests wait in a pending list until the ring is full or the
// reader hands over (FlushPending), so the disk alternates between long read and long write
// phases; on two disks every request goes to the writer at once.
//
// Threads: the Producer operations are called by the reader thread only, the Consumer ones by
// the writer thread only, WakeAll by any thread. Every wait lasts at most 100 ms before the
// abort flag is tested again, and the time spent waiting is taken off the caller's speed-control
// work time (the SpeedRecord passed in).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/env.h"
#include "engine/request.h"
#include "engine/ring_plan.h"
#include "engine/speed_control.h"
#include "support/mutex.h"

namespace tvc {

// What sizes and places the next request; the level is read again after every wait, because
// the controller may change it meanwhile.
struct AllocShape {
  int64_t memAlign = 4096;    // alignment of a data area
  int64_t sectorSize = 4096;  // data areas are multiples of it
  IoUnitParams unit;          // the largest data area for a file (its waitLv is replaced)
  const std::atomic<uint32_t>* waitLv = nullptr;
};

// Why a producer operation did not complete.
enum class RingStatus {
  kOk,
  kAborted,        // the job is stopping; nothing was queued or kept
  kFileFailed,     // the writer gave up on this file (failedFileId): stop sending it
  kInternalError,  // the ring's bookkeeping is inconsistent ("Internal Error(AllocReqBuf)")
  kCorrupt,        // a header's guard words were overwritten ("Internal Error(seed)")
};

class ReqRing {
 public:
  // `abort` is the engine's abort flag, tested in every wait; `env` gives the clock.
  ReqRing(Env* env, const std::atomic<bool>* abort);
  ReqRing(const ReqRing&) = delete;
  ReqRing& operator=(const ReqRing&) = delete;

  // Makes the ring empty and places it on `size` bytes at `base` (aligned for direct I/O; the
  // caller owns the memory and keeps it until no thread uses the ring). Before the threads
  // start only.
  void Reset(char* base, int64_t size) EXCLUDES(mu_);
  // Wakes every waiter so that it tests the abort flag now. Any thread.
  void WakeAll() EXCLUDES(mu_);

  // ---- Producer (the reader thread).

  // Where new requests go: to the pending list (true, one disk) or to the writer at once.
  void SetProducerSameDisk(bool sameDisk) EXCLUDES(mu_);
  // A new request with headerSize bytes of header and payload and a data area for up to
  // `want` bytes of a file of fileSize bytes (less when the unit or the end of the ring says
  // so: the caller asks again for the rest). Waits until the space is free. Null with *status
  // set when it cannot be had; with kFileFailed the writer gave up on file `fileId` (0: no
  // file) and the mark is cleared. *nearFull tells (one disk only) that the ring is nearly
  // full, so the reader should complete its reads now.
  ReqHeader* Alloc(int64_t headerSize, int64_t want, int64_t fileSize, uint64_t fileId,
                   const AllocShape& shape, SpeedRecord* speed, RingStatus* status,
                   bool* nearFull = nullptr) EXCLUDES(mu_);
  // Gives back the space of `h`, which must be the newest allocation and not queued (a read
  // that is retried with other sizes, or abandoned). Release the newest first.
  void ReleaseNewest(ReqHeader* h) EXCLUDES(mu_);
  // Queues `h` (allocated by Alloc) with `cmd`. Anything but kOk gives its space back.
  RingStatus Put(ReqCmd cmd, ReqHeader* h) EXCLUDES(mu_);
  // Allocates a request without data that carries `len` payload bytes, copies them in and
  // queues it: one step under the lock.
  RingStatus Send(ReqCmd cmd, const void* payload, size_t len, const AllocShape& shape,
                  SpeedRecord* speed) EXCLUDES(mu_);
  // Hands every pending request to the writer and waits until all were written and released
  // and no delegated job is open. False when the job aborts.
  bool FlushPending(SpeedRecord* speed) EXCLUDES(mu_);
  // The same, without waiting for a delegated job (used between sources and at the end).
  bool WaitConsumed(SpeedRecord* speed) EXCLUDES(mu_);
  // Hands every pending request to the writer without waiting (a move removes sources while
  // the writer finishes). Then Consumed tells when all of them were written and released.
  void HandOver() EXCLUDES(mu_);
  bool Consumed() EXCLUDES(mu_);
  // Asks the writer thread to run `job` (a destination listing, so that each disk is touched
  // by one thread) the next time it takes or waits for a request. At most one job at a time.
  void PostDelegated(std::function<bool()> job) EXCLUDES(mu_);
  // Waits until the posted job ran; its result, or false when the job aborts first.
  bool WaitDelegated(SpeedRecord* speed) EXCLUDES(mu_);

  // ---- Consumer (the writer thread).

  // Whether the writer's current source shares the destination's disk: releases then wake
  // the reader only once everything queued was written.
  void SetConsumerSameDisk(bool sameDisk) EXCLUDES(mu_);
  // Gives the current request back (or keeps it, with `keepCurrent`, because a write still
  // reads its data), releases the `releaseCount` oldest kept requests (all of them without
  // `keepCurrent`), then waits for the next request and makes it current. Delegated jobs run
  // meanwhile. Null when the job aborts. *flushHint: on one disk, the request is the last one
  // queued, so writes in flight should be completed now. *intact: the guard words match.
  ReqHeader* Take(bool keepCurrent, int releaseCount, SpeedRecord* speed, bool* flushHint,
                  bool* intact) EXCLUDES(mu_);
  // The writer gave up on file `fileId`: the reader's next allocation for it is refused.
  void SetFailedFileId(uint64_t fileId) EXCLUDES(mu_);
  // Releases the current, kept and queued requests; the writer's last act, so that the
  // reader never waits for a writer that is gone.
  void ReleaseAll() EXCLUDES(mu_);

 private:
  ReqHeader* AllocLocked(int64_t headerSize, int64_t want, int64_t fileSize,
                         const AllocShape& shape, SpeedRecord* speed, RingStatus* status,
                         bool* nearFull) REQUIRES(mu_);
  RingStatus PutLocked(ReqCmd cmd, ReqHeader* h) REQUIRES(mu_);
  void ReleaseNewestLocked(ReqHeader* h) REQUIRES(mu_);
  void ForgetUnqueuedLocked(const ReqHeader* h) REQUIRES(mu_);
  bool FlushPendingLocked(SpeedRecord* speed) REQUIRES(mu_);
  // Frees the space of the oldest request (consumption order).
  void ReleaseLocked(ReqHeader* h) REQUIRES(mu_);
  // Runs a posted delegated job, without the lock while it runs.
  void ServeDelegatedLocked() REQUIRES(mu_);
  void WaitLocked(int ms, SpeedRecord* speed) REQUIRES(mu_);
  bool Aborted() const { return abort_->load(std::memory_order_relaxed); }
  bool AllConsumedLocked() const REQUIRES(mu_);

  Env* const env_;
  const std::atomic<bool>* const abort_;

  Mutex mu_;
  CondVar cond_{&mu_};
  char* base_ GUARDED_BY(mu_) = nullptr;
  RingState ring_ GUARDED_BY(mu_);
  ReqList pending_ GUARDED_BY(mu_);               // queued on one disk, not yet handed over
  ReqList writeQueue_ GUARDED_BY(mu_);            // handed to the writer
  ReqList kept_ GUARDED_BY(mu_);                  // taken, data still read by writes in flight
  ReqHeader* current_ GUARDED_BY(mu_) = nullptr;  // the writer's current request
  uint64_t reqSerial_ GUARDED_BY(mu_) = 1;
  uint64_t failedFileId_ GUARDED_BY(mu_) = 0;
  bool producerSameDisk_ GUARDED_BY(mu_) = false;
  bool consumerSameDisk_ GUARDED_BY(mu_) = false;
  bool nearFull_ GUARDED_BY(mu_) = false;
  // Allocations not yet queued, oldest first, each with the position the ring had before it:
  // giving the newest back returns exactly that position, alignment gap included.
  std::vector<std::pair<const ReqHeader*, int64_t>> unqueued_ GUARDED_BY(mu_);
  struct Delegated {
    std::function<bool()> job;
    bool posted = false, done = false, result = false;
  } delegated_ GUARDED_BY(mu_);
};

}  // namespace tvc
