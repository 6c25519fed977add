#include "engine/req_ring.h"

#include <cstring>

namespace tvc {

namespace {
constexpr int kWaitMs = 100;
// On one disk the reader completes its reads once a request ends this close to the end of the
// ring, so that the wrap that follows finds nothing of its own outstanding.
constexpr int64_t kNearFullMargin = 0x140000;
}  // namespace

ReqRing::ReqRing(Env* env, const std::atomic<bool>* abort) : env_(env), abort_(abort) {}

void ReqRing::Reset(char* base, int64_t size) {
  MutexLock lock(&mu_);
  base_ = base;
  ring_ = RingState{};
  ring_.size = size;
  pending_.Clear();
  writeQueue_.Clear();
  kept_.Clear();
  current_ = nullptr;
  reqSerial_ = 1;
  failedFileId_ = 0;
  producerSameDisk_ = consumerSameDisk_ = nearFull_ = false;
  unqueued_.clear();
  delegated_ = Delegated{};
  digestQueue_.Clear();
  digestStage_ = false;
  idleWork_ = nullptr;
  idleRequested_ = idleRunning_ = false;
}

void ReqRing::SetDigestStage(bool on) {
  MutexLock lock(&mu_);
  digestStage_ = on;
}

void ReqRing::SetIdleWork(std::function<void()> work) {
  MutexLock lock(&mu_);
  idleWork_ = std::move(work);
}

void ReqRing::RequestIdleWork() {
  MutexLock lock(&mu_);
  if (!idleWork_) return;
  idleRequested_ = true;
  cond_.SignalAll();
}

bool ReqRing::WaitIdleWorkDone(SpeedRecord* speed) {
  MutexLock lock(&mu_);
  while (idleRequested_ || idleRunning_) {
    if (Aborted()) return false;
    WaitLocked(kWaitMs, speed);
  }
  return true;
}

bool ReqRing::RunIdleWorkLocked() {
  if (!idleRequested_ || idleRunning_ || !idleWork_) return false;
  idleRequested_ = false;
  idleRunning_ = true;
  std::function<void()> work = idleWork_;
  mu_.Unlock();
  work();
  mu_.Lock();
  idleRunning_ = false;
  cond_.SignalAll();
  return true;
}

void ReqRing::WakeAll() {
  MutexLock lock(&mu_);
  cond_.SignalAll();
}

void ReqRing::WaitLocked(int ms, SpeedRecord* speed) {
  uint64_t t0 = env_->NowMs();
  cond_.WaitFor(ms);
  // Waiting for the other thread is not work time for the speed control.
  if (speed) speed->lastTick += env_->NowMs() - t0;
}

bool ReqRing::AllConsumedLocked() const {
  return pending_.empty() && digestQueue_.empty() && writeQueue_.empty() && kept_.empty() &&
         ring_.outstanding == 0;
}

// ------------------------------------------------------------------------------ producer

void ReqRing::SetProducerSameDisk(bool sameDisk) {
  MutexLock lock(&mu_);
  producerSameDisk_ = sameDisk;
}

ReqHeader* ReqRing::Alloc(int64_t headerSize, int64_t want, int64_t fileSize, uint64_t fileId,
                          const AllocShape& shape, SpeedRecord* speed, RingStatus* status,
                          bool* nearFull) {
  MutexLock lock(&mu_);
  RunIdleWorkLocked();
  if (fileId != 0 && failedFileId_ == fileId) {
    failedFileId_ = 0;  // the writer gave up on this file: stop sending it
    *status = RingStatus::kFileFailed;
    return nullptr;
  }
  return AllocLocked(headerSize, want, fileSize, shape, speed, status, nearFull);
}

ReqHeader* ReqRing::AllocLocked(int64_t headerSize, int64_t want, int64_t fileSize,
                                const AllocShape& shape, SpeedRecord* speed, RingStatus* status,
                                bool* nearFull) {
  headerSize = RoundUp(headerSize, 8);
  for (;;) {
    if (Aborted()) {
      *status = RingStatus::kAborted;
      return nullptr;
    }
    if (ring_.outstanding == 0 && ring_.usedOff != 0) {
      // Everything handed over was written and released: start over at the front. On trees of
      // small files the writer keeps up, so the same few cached pages of the ring serve again
      // and again instead of every page of it being touched (and faulted in) once.
      ring_.usedOff = ring_.freeOff = ring_.lastReqEnd = 0;
    }
    IoUnitParams p = shape.unit;
    if (shape.waitLv) p.waitLv = shape.waitLv->load(std::memory_order_relaxed);
    int64_t unit = IoUnit(p, fileSize);
    Placement pl = PlanPlacement(ring_, shape.memAlign, shape.sectorSize, headerSize, want, unit);
    if (pl.kind == PlaceKind::kWrap) {
      if (producerSameDisk_) {
        // One disk: the writer empties the whole ring before the reader starts it over.
        if (!FlushPendingLocked(speed)) {
          *status = RingStatus::kAborted;
          return nullptr;
        }
        if (ring_.freeOff != ring_.usedOff && ring_.freeOff != ring_.lastReqEnd) {
          *status = RingStatus::kInternalError;
          return nullptr;
        }
        ring_.usedOff = ring_.freeOff = ring_.lastReqEnd = 0;
        unqueued_.clear();  // nothing is outstanding after a complete hand-over
        continue;
      }
      pl = PlanAtStart(shape.memAlign, shape.sectorSize, headerSize, want, unit);
    }
    if (pl.total > ring_.size) {
      *status = RingStatus::kInternalError;
      return nullptr;
    }
    if (!SpaceFree(ring_, pl.start, pl.total)) {
      if (!RunIdleWorkLocked()) WaitLocked(kWaitMs, speed);
      continue;
    }
    auto* h = reinterpret_cast<ReqHeader*>(base_ + pl.start + pl.dataArea);
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    h->bufSize = static_cast<uint32_t>(pl.dataArea);
    h->buf = base_ + pl.start;
    h->reqSize = static_cast<uint32_t>(headerSize);
    MarkFresh(h);
    if (producerSameDisk_) nearFull_ = pl.start + pl.total + kNearFullMargin > ring_.size;
    if (nearFull) *nearFull = nearFull_;
    unqueued_.emplace_back(h, ring_.usedOff);
    ring_.usedOff = pl.start + pl.total;
    ring_.outstanding++;
    *status = RingStatus::kOk;
    return h;
  }
}

void ReqRing::ReleaseNewest(ReqHeader* h) {
  MutexLock lock(&mu_);
  ReleaseNewestLocked(h);
  cond_.SignalAll();
}

void ReqRing::ReleaseNewestLocked(ReqHeader* h) {
  // Only the newest allocation can give its space back at once; an older one (never the case
  // for a reader that releases newest first) is freed when the writer's releases pass it.
  if (!unqueued_.empty() && unqueued_.back().first == h) {
    ring_.usedOff = unqueued_.back().second;
    unqueued_.pop_back();
  } else {
    ForgetUnqueuedLocked(h);
  }
  ring_.outstanding--;
}

void ReqRing::ForgetUnqueuedLocked(const ReqHeader* h) {
  for (auto it = unqueued_.rbegin(); it != unqueued_.rend(); ++it) {
    if (it->first == h) {
      unqueued_.erase(std::next(it).base());
      return;
    }
  }
}

RingStatus ReqRing::Put(ReqCmd cmd, ReqHeader* h) {
  MutexLock lock(&mu_);
  return PutLocked(cmd, h);
}

RingStatus ReqRing::PutLocked(ReqCmd cmd, ReqHeader* h) {
  if (Aborted()) {
    ReleaseNewestLocked(h);  // nobody will consume it
    return RingStatus::kAborted;
  }
  if (!IsFresh(h)) {
    ReleaseNewestLocked(h);
    return RingStatus::kCorrupt;
  }
  ForgetUnqueuedLocked(h);
  h->reqSerial = ++reqSerial_;
  h->cmd = cmd;
  MarkQueued(h);
  ring_.lastReqEnd = h->end() - base_;
  if (digestStage_) {
    digestQueue_.PushBack(h);
    cond_.SignalAll();
  } else {
    RouteToWriterLocked(h);
  }
  return RingStatus::kOk;
}

void ReqRing::RouteToWriterLocked(ReqHeader* h) {
  if (producerSameDisk_) {
    pending_.PushBack(h);  // the writer gets it when the reader hands over
  } else {
    writeQueue_.PushBack(h);
    cond_.SignalAll();
  }
}

RingStatus ReqRing::Send(ReqCmd cmd, const void* payload, size_t len, const AllocShape& shape,
                         SpeedRecord* speed) {
  MutexLock lock(&mu_);
  RingStatus status;
  ReqHeader* h = AllocLocked(static_cast<int64_t>(sizeof(ReqHeader) + len), 0, 0, shape, speed,
                             &status, nullptr);
  if (!h) return status;
  if (len) std::memcpy(h + 1, payload, len);
  return PutLocked(cmd, h);
}

bool ReqRing::FlushPending(SpeedRecord* speed) {
  MutexLock lock(&mu_);
  return FlushPendingLocked(speed);
}

bool ReqRing::FlushPendingLocked(SpeedRecord* speed) {
  for (;;) {
    if (Aborted()) return false;
    if (RunIdleWorkLocked()) continue;
    if (AllConsumedLocked() && !delegated_.posted && !idleRequested_) return true;
    writeQueue_.Append(&pending_);
    cond_.SignalAll();
    WaitLocked(kWaitMs, speed);
  }
}

bool ReqRing::WaitConsumed(SpeedRecord* speed) {
  MutexLock lock(&mu_);
  writeQueue_.Append(&pending_);
  cond_.SignalAll();
  for (;;) {
    if (RunIdleWorkLocked()) continue;
    if (AllConsumedLocked()) return true;
    if (Aborted()) return false;
    // Requests the digest thread passed on meanwhile go to the writer as well.
    writeQueue_.Append(&pending_);
    WaitLocked(kWaitMs, speed);
  }
}

void ReqRing::HandOver() {
  MutexLock lock(&mu_);
  writeQueue_.Append(&pending_);
  cond_.SignalAll();
}

bool ReqRing::Consumed() {
  MutexLock lock(&mu_);
  return AllConsumedLocked();
}

void ReqRing::PostDelegated(std::function<bool()> job) {
  MutexLock lock(&mu_);
  delegated_ = Delegated{};
  delegated_.job = std::move(job);
  delegated_.posted = true;
  cond_.SignalAll();
}

bool ReqRing::WaitDelegated(SpeedRecord* speed) {
  MutexLock lock(&mu_);
  while (!delegated_.done && !Aborted()) {
    if (!RunIdleWorkLocked()) WaitLocked(kWaitMs, speed);
  }
  bool result = delegated_.done && delegated_.result;
  if (delegated_.done) delegated_ = Delegated{};
  return result;
}

// ------------------------------------------------------------------------------ digest stage

ReqHeader* ReqRing::TakeForDigest(SpeedRecord* speed) {
  MutexLock lock(&mu_);
  while (digestQueue_.empty()) {
    if (Aborted()) return nullptr;
    WaitLocked(kWaitMs, speed);
  }
  if (Aborted()) return nullptr;
  // The request stays outstanding: it is released by the writer like any other.
  return digestQueue_.PopFront();
}

void ReqRing::ForwardFromDigest(ReqHeader* h) {
  MutexLock lock(&mu_);
  RouteToWriterLocked(h);
  // On one disk the reader may be waiting for the pending list to take the last request.
  cond_.SignalAll();
}

// ------------------------------------------------------------------------------ consumer

void ReqRing::SetConsumerSameDisk(bool sameDisk) {
  MutexLock lock(&mu_);
  consumerSameDisk_ = sameDisk;
}

void ReqRing::ServeDelegatedLocked() {
  if (!delegated_.posted || delegated_.done || !delegated_.job) return;
  std::function<bool()> job = std::move(delegated_.job);
  delegated_.job = nullptr;  // taken: nobody else runs it
  mu_.Unlock();
  bool result = job();
  mu_.Lock();
  delegated_.result = result;
  delegated_.done = true;
  delegated_.posted = false;
  cond_.SignalAll();
}

void ReqRing::ReleaseLocked(ReqHeader* h) {
  ring_.freeOff = h->end() - base_;
  ring_.outstanding--;
  // On one disk the reader is woken only when everything was written, so that the disk
  // alternates between long read and long write phases.
  if (!consumerSameDisk_ || (writeQueue_.empty() && kept_.empty())) cond_.SignalAll();
}

ReqHeader* ReqRing::Take(bool keepCurrent, int releaseCount, SpeedRecord* speed, bool* flushHint,
                         bool* intact) {
  MutexLock lock(&mu_);
  if (!keepCurrent) {
    while (!kept_.empty()) ReleaseLocked(kept_.PopFront());
  } else {
    for (int i = 0; i < releaseCount && !kept_.empty(); ++i) ReleaseLocked(kept_.PopFront());
  }
  if (current_) {
    if (keepCurrent)
      kept_.PushBack(current_);
    else
      ReleaseLocked(current_);
    current_ = nullptr;
  }
  // While the reader re-reads sources on this disk, the writer leaves the disk to it.
  while (consumerSameDisk_ && (idleRequested_ || idleRunning_) && !Aborted())
    WaitLocked(kWaitMs, speed);
  ServeDelegatedLocked();
  while (writeQueue_.empty() && !Aborted()) {
    WaitLocked(kWaitMs, speed);
    ServeDelegatedLocked();
  }
  if (Aborted()) return nullptr;
  current_ = writeQueue_.PopFront();
  *flushHint = consumerSameDisk_ && writeQueue_.empty();
  *intact = IsQueuedIntact(current_);
  return current_;
}

void ReqRing::SetFailedFileId(uint64_t fileId) {
  MutexLock lock(&mu_);
  failedFileId_ = fileId;
}

void ReqRing::ReleaseAll() {
  MutexLock lock(&mu_);
  while (!kept_.empty()) ReleaseLocked(kept_.PopFront());
  if (current_) ReleaseLocked(current_);
  current_ = nullptr;
  while (!writeQueue_.empty()) ReleaseLocked(writeQueue_.PopFront());
  while (!pending_.empty()) ReleaseLocked(pending_.PopFront());
  while (!digestQueue_.empty()) ReleaseLocked(digestQueue_.PopFront());
  cond_.SignalAll();
}

}  // namespace tvc
