// The request ring: allocation of requests in the main buffer, the queues between the reader
// and the writer, and the hand-over rules for one disk versus two.
#include <chrono>
#include <cstring>

#include "engine/tarvo.h"
#include "platform/time.h"

namespace tvc {

// The lock is released during the wait and held again on return; callers loop and retest their
// condition, since a wake may come early or from any notify_all.
void Tarvo::WaitReqCond(std::unique_lock<std::mutex>& lk, int ms) {
  uint64_t t0 = platform::TickCount64();
  reqCond_.wait_for(lk, std::chrono::milliseconds(ms));
  // Waiting for another thread is not work time for the speed control.
  MoveSpeedTick(platform::TickCount64() - t0);
}

// Outstanding also counts allocations not yet queued, so a request the reader is still filling
// keeps this false.
bool Tarvo::QueuesEmpty() const {
  return pendingList_.empty() && writeQueue_.empty() && keptReqs_.empty() && ring_.outstanding == 0;
}

ReqHeader* Tarvo::AllocReqBuf(std::unique_lock<std::mutex>& lk, int64_t headerSize, int64_t want,
                              int64_t fileSize, int64_t* prevUsed) {
  // Header plus payload, rounded up so reqSize stays a multiple of 8: a 70-byte request takes 72.
  headerSize = RoundUp(headerSize, 8);
  for (;;) {
    if (IsAbort()) return nullptr;
    // The unit is worked out again on every pass, since the wait level and the settings may change
    // while the loop waits.
    IoUnitParams p;
    p.waitLv = waitLv_;
    p.autoSlowIo = info_.flags & AUTOSLOW_IO;
    p.maxReadSize = maxReadSize_;
    p.ovlEnabled = info_.maxOvlNum >= 2;
    p.maxOvlNum = info_.maxOvlNum;
    p.maxOvlSize = info_.maxOvlSize;
    int64_t unit = IoUnit(p, fileSize);
    Placement pl = PlanPlacement(ring_, memAlign_, sectorSize_, headerSize, want, unit);
    if (pl.kind == PlaceKind::kWrap) {
      // On one disk the ring is drained before wrapping; after the flush freeOff must equal
      // usedOff or lastReqEnd, and then all three restart at 0 and placement is tried again.
      if (isSameDisk_) {
        if (!FlushPendingReqs(lk) || IsAbort()) return nullptr;
        if (ring_.freeOff != ring_.usedOff && ring_.freeOff != ring_.lastReqEnd) {
          // ConfirmErr is called without the request lock, which is taken again before returning
          // because the caller's unique_lock expects it held.
          lk.unlock();
          ConfirmErr("Internal Error(AllocReqBuf)", nullptr, CEF_STOP | CEF_NOAPI);
          lk.lock();
          return nullptr;
        }
        ring_.usedOff = ring_.freeOff = ring_.lastReqEnd = 0;
        continue;
      }
      // With two disks the request goes to the ring's start at once; the space check below waits
      // until the writer has freed that stretch.
      pl = PlanAtStart(memAlign_, sectorSize_, headerSize, want, unit);
    }
    // A request larger than the whole ring could never fit, so it is refused instead of waiting
    // forever.
    if (pl.total > ring_.size) {
      lk.unlock();
      ConfirmErr("Internal Error(AllocReqBuf)", nullptr, CEF_STOP | CEF_NOAPI);
      lk.lock();
      return nullptr;
    }
    // Space still used by unreleased requests: wait up to 100 ms for a release, then plan again.
    if (!SpaceFree(ring_, pl.start, pl.total)) {
      WaitReqCond(lk, 100);
      continue;
    }
    // The header sits right after the data area: with start 8192 and dataArea 65536, buf is at
    // 8192 and the header at 73728.
    auto* h = reinterpret_cast<ReqHeader*>(mainBuf_ + pl.start + pl.dataArea);
    std::memset(h, 0, sizeof *h);
    h->bufSize = static_cast<uint32_t>(pl.dataArea);
    h->buf = mainBuf_ + pl.start;
    h->reqSize = static_cast<uint32_t>(headerSize);
    MarkFresh(h);
    // prevUsed lets CancelReqBuf return exactly this position, alignment gap included.
    if (prevUsed) *prevUsed = ring_.usedOff;
    // Tracked on one disk only: set when fewer than 0x140000 bytes would remain past this request.
    if (isSameDisk_) bufNearFull_ = pl.start + pl.total + 0x140000 > ring_.size;
    ring_.usedOff = pl.start + pl.total;
    ring_.outstanding++;
    return h;
  }
}

ReqHeader* Tarvo::GetReqBuf(int64_t headerSize, int64_t want, int64_t fileSize, uint64_t fileId,
                            int64_t* prevUsed) {
  std::unique_lock<std::mutex> lk(reqMutex_);
  // An id of 0 never matches, because failedFileId_ 0 means no mark.
  if (failedFileId_ != 0 && failedFileId_ == fileId) {
    failedFileId_ = 0;  // the writer gave up on this file: stop sending it
    return nullptr;
  }
  return AllocReqBuf(lk, headerSize, want, fileSize, prevUsed);
}

// Restores usedOff to the value reported by the allocation, so it applies only to the newest
// allocation, cancelled newest first.
void Tarvo::CancelReqBuf(int64_t prevUsed) {
  std::lock_guard<std::mutex> lk(reqMutex_);
  Trace("CancelReqBuf used=%lld -> %lld\n", static_cast<long long>(ring_.usedOff),
        static_cast<long long>(prevUsed));
  ring_.usedOff = prevUsed;
  ring_.outstanding--;
}

bool Tarvo::SendRequest(ReqCmd cmd, ReqHeader* h, const FileStat* stat,
                        const int32_t* newSourceWords) {
  std::unique_lock<std::mutex> lk(reqMutex_);
  // Without h, a request with no data area is allocated for the payload: two words for
  // REQ_NEW_SOURCE, else stat->minSize bytes.
  if (!h) {
    int64_t payload = 0;
    if (cmd == REQ_NEW_SOURCE)
      payload = 2 * sizeof(int32_t);
    else if (stat)
      payload = stat->minSize;
    h = AllocReqBuf(lk, sizeof(ReqHeader) + payload, 0, 0, nullptr);
    if (!h) return false;
  }
  if (cmd == REQ_NEW_SOURCE && newSourceWords) {
    std::memcpy(h->words(), newSourceWords, 2 * sizeof(int32_t));
  } else if (stat) {
    std::memcpy(h->stat(), stat, static_cast<size_t>(stat->minSize));
  }
  return PutReq(lk, cmd, h);
}

bool Tarvo::PutReq(std::unique_lock<std::mutex>& lk, ReqCmd cmd, ReqHeader* h) {
  if (IsAbort()) {
    // Give the space back: nobody will consume this request.
    if (reinterpret_cast<char*>(h) + h->reqSize == mainBuf_ + ring_.usedOff) {
      ring_.usedOff = h->buf - mainBuf_;
      ring_.outstanding--;
    }
    return false;
  }
  // A header that is not fresh was queued already or overwritten, and it is refused.
  if (!IsFresh(h)) {
    lk.unlock();
    ConfirmErr("Internal Error(seed)", nullptr, CEF_STOP | CEF_NOAPI);
    lk.lock();
    return false;
  }
  h->reqSerial = ++reqSerial_;
  h->cmd = cmd;
  // The guard words now encode the serial, which the writer checks with IsQueuedIntact.
  MarkQueued(h);
  // lastReqEnd marks the end of the newest queued request for the wrap check.
  ring_.lastReqEnd = h->end() - mainBuf_;
  if (isSameDisk_) {
    // No notify here: the writer is woken only when pending requests are handed over.
    pendingList_.PushBack(h);
  } else {
    writeQueue_.PushBack(h);
    reqCond_.notify_all();
  }
  return true;
}

// Each pass runs a posted job, hands pending requests to the writer and waits; true only once
// everything was released and no job is pending, false on abort.
bool Tarvo::FlushPendingReqs(std::unique_lock<std::mutex>& lk) {
  for (;;) {
    if (IsAbort()) return false;
    ServeDelegatedLocked(lk);
    if (pendingList_.empty() && writeQueue_.empty() && keptReqs_.empty() &&
        ring_.outstanding == 0 && !dstJob_.pending)
      return true;
    writeQueue_.Append(&pendingList_);
    reqCond_.notify_all();
    WaitReqCond(lk, 100);
  }
}

bool Tarvo::FlushPendingReqsLocked() {
  std::unique_lock<std::mutex> lk(reqMutex_);
  return FlushPendingReqs(lk);
}

bool Tarvo::WaitForConsumeQueue() {
  Trace("WaitForConsumeQueue\n");
  std::unique_lock<std::mutex> lk(reqMutex_);
  // Pending requests are handed over once; delegated jobs are neither run nor waited for.
  writeQueue_.Append(&pendingList_);
  reqCond_.notify_all();
  while (!(writeQueue_.empty() && keptReqs_.empty() && ring_.outstanding == 0)) {
    if (IsAbort()) return false;
    WaitReqCond(lk, 100);
  }
  return true;
}

// Called under reqMutex_ with the oldest request: freeOff moves to its end, freeing space in ring
// order.
void Tarvo::ReleaseReq(ReqHeader* h) {
  ring_.freeOff = h->end() - mainBuf_;
  ring_.outstanding--;
  // On one disk the reader is woken only when everything was written, so that the disk
  // alternates between long read and long write phases.
  if (!writerSameDisk_ || (writeQueue_.empty() && keptReqs_.empty())) reqCond_.notify_all();
}

// ------------------------------------------------------------------------------ test hooks

ReqHeader* Tarvo::TestTakeRequest(int timeoutMs) {
  // Polls every 10 ms until timeoutMs passes, running posted jobs on each pass; the taken request
  // moves to keptReqs_.
  std::unique_lock<std::mutex> lk(reqMutex_);
  uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    ServeDelegatedLocked(lk);
    if (!writeQueue_.empty()) {
      ReqHeader* h = writeQueue_.PopFront();
      keptReqs_.PushBack(h);
      return h;
    }
    if (platform::TickCount64() >= deadline) return nullptr;
    reqCond_.wait_for(lk, std::chrono::milliseconds(10));
  }
}

void Tarvo::TestReleaseRequest(ReqHeader* h) {
  std::lock_guard<std::mutex> lk(reqMutex_);
  // Requests are released in ring order: the oldest kept one is the one given.
  ReqHeader* front = keptReqs_.PopFront();
  // An out-of-order release ends the process.
  if (front != h) abort();
  ReleaseReq(h);
  reqCond_.notify_all();
}

}  // namespace tvc
