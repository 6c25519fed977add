// The data path of one file: each request's data becomes one write, several in flight for
// large files, the unaligned tail of a non-buffered file rounded up (and cut later) or written
// through a buffered descriptor. The recovery paths live here: a write that moved only part of
// its bytes is resumed, and a kernel that refuses a large submission gets smaller writes (the
// largest write shrinks in 1 MiB steps).
#include <algorithm>
#include <cstring>

#include "engine/tarvo.h"
#include "engine/writer.h"
#include "platform/error.h"
#include "support/zero_bytes.h"

namespace tvc {

namespace {
constexpr int kCompletionWaitMs = 250;
constexpr int64_t kOverlappedMinSize = 512 * kKiB;
}  // namespace

bool Writer::WriteFileLoop(const FileTarget& t, bool* sizedUp) {
  wSlots_.clear();
  curFile_ = t.file;
  wDone_ = 0;
  int64_t issued = 0;
  for (;;) {
    ReqHeader* h = writeReq_;
    if (!WriteRequestData(t, issued, sizedUp)) return false;
    issued += h->readSize;
    engine_->SpeedWait(&speed_);
    bool allIssued = issued >= t.size;
    int reaped = 0;
    if (!ReapWrites(allIssued || flushHint_, &reaped)) return false;
    if (allIssued) break;
    // The next chunk of this file: the current request stays referenced by its write.
    if (!ReceiveContinuation(!wSlots_.empty() && wSlots_.back().req == h, reaped)) return false;
  }
  if (*sizedUp) {
    // The surplus of the rounded last write is not data.
    int64_t surplus = wDone_ - t.size;
    if (surplus > 0) engine_->counters().Add(C_writeTrans, -surplus);
  } else if (wDone_ != t.size) {
    engine_->ConfirmErr("Internal Error(write)", &dstPath_, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

// Writes (or starts writing) the data of the current request, which belongs at `issued`.
bool Writer::WriteRequestData(const FileTarget& t, int64_t issued, bool* sizedUp) {
  const int64_t sector = engine_->dst().sectorSize;
  const bool overlapped = engine_->info().maxOvlNum >= 2 && t.size >= kOverlappedMinSize;
  ReqHeader* h = writeReq_;
  // The test write mode may write every chunk from one fixed buffer instead of the request's.
  const char* data = engine_->testFixedBuf() ? engine_->testFixedBuf() : h->buf;
  int64_t len = h->readSize;
  if (issued + len > t.size) {
    engine_->Trace("write overrun: issued=%lld len=%lld size=%lld\n",
                   static_cast<long long>(issued), static_cast<long long>(len),
                   static_cast<long long>(t.size));
    engine_->ConfirmErr("Internal Error(write)", &dstPath_, CEF_STOP | CEF_NOAPI);
    return false;
  }
  int64_t directLen = len;
  int64_t tailLen = 0;
  if (t.direct && issued + len == t.size && len % sector != 0) {
    if (t.roundUp) {
      // Rounded up: the bytes beyond the data are cut off at the end.
      directLen = RoundUp(len, sector);
      *sizedUp = true;
    } else {
      directLen = RoundDown(len, sector);
      tailLen = len - directLen;
    }
  }
  if (directLen > 0 && t.sparse) {
    if (!WriteSkippingZeros(t, data, directLen, issued)) return false;
    *sizedUp = true;  // a hole at the end is made by cutting the file to size
  } else if (directLen > 0 && !overlapped) {
    // Small files are written in place: a queued write would only add latency.
    Status s = engine_->env()->WriteAt(*t.file, data, static_cast<size_t>(directLen), issued);
    if (!s.ok()) return FailedWrite("WriteFile", s);
    wSlots_.push_back(WriteSlot{h, data, issued, directLen, true, directLen, nextTag_++});
  } else if (directLen > 0 && !WriteChunk(t, data, directLen, issued)) {
    return false;
  }
  if (tailLen > 0) {
    // The tail's page may hold the end of the last direct write: a buffered write that read
    // that page before the direct write landed would later write it back with stale bytes over
    // the direct data. Every direct write of the file completes first.
    int reaped = 0;
    if (!ReapWrites(true, &reaped)) return false;
    Status s = engine_->env()->WriteAt(*t.tail, data + directLen, static_cast<size_t>(tailLen),
                                       issued + directLen);
    if (!s.ok()) return FailedWrite("WriteFile", s);
    engine_->counters().Add(C_writeTrans, tailLen);
    wDone_ += tailLen;
  }
  return true;
}

// Writes the runs of a sparse file's request that hold data, at once, and leaves its blocks of
// zeros unwritten. Blocks are counted from `off`, so that every run stays aligned for direct
// I/O; the request counts as written whole.
bool Writer::WriteSkippingZeros(const FileTarget& t, const char* data, int64_t len, int64_t off) {
  const int64_t block = std::max<int64_t>(engine_->dst().sectorSize, 4096);
  int64_t pos = 0;
  while (pos < len) {
    while (pos < len && AllZero(data + pos, static_cast<size_t>(std::min(block, len - pos))))
      pos += block;
    int64_t end = pos;
    while (end < len && !AllZero(data + end, static_cast<size_t>(std::min(block, len - end))))
      end += block;
    end = std::min(end, len);
    if (end > pos) {
      Status s =
          engine_->env()->WriteAt(*t.file, data + pos, static_cast<size_t>(end - pos), off + pos);
      if (!s.ok()) return FailedWrite("WriteFile", s);
    }
    pos = end;
  }
  wSlots_.push_back(WriteSlot{writeReq_, data, off, len, true, len, nextTag_++});
  return true;
}

// The next request must continue the current file; the reader's abort of the file ends it.
bool Writer::ReceiveContinuation(bool keepCurrent, int reaped) {
  if (!Receive(keepCurrent, reaped)) return false;
  uint32_t cmd = writeReq_->cmd;
  if (cmd == REQ_FILE_CONT) {
    // The source digest (verification, DIGEST_ONLY) travels with the last request of a file.
    const FileStat* rs = writeReq_->stat();
    if (curStat_ && rs->digestFlags) {
      curStat_->digestFlags = rs->digestFlags;
      std::memcpy(curStat_->digest, rs->digest, sizeof curStat_->digest);
    }
    return true;
  }
  if (cmd != REQ_FILE_ABORT && !Aborted())  // an abort was reported by the reader
    engine_->ConfirmErr("Illegal Request2 (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
  return false;
}

// Starts the write of one request's data. It normally stays in flight; when the kernel refuses
// the submission for lack of resources, the largest write shrinks and the chunk is written in
// pieces that complete before this returns.
bool Writer::WriteChunk(const FileTarget& t, const char* data, int64_t len, int64_t off) {
  const int64_t before = maxWriteSize_;
  if (len <= maxWriteSize_) {
    uint64_t tag = nextTag_++;
    Status s = writeIo_->SubmitWrite(*t.file, data, static_cast<size_t>(len), off, tag);
    if (s.ok()) {
      wSlots_.push_back(WriteSlot{writeReq_, data, off, len, false, 0, tag});
      return true;
    }
    if (!platform::IsError(s.code(), platform::Err::kNoResources) || len <= kMiB)
      return FailedWrite("WriteFile", s);
    maxWriteSize_ = RoundDown(std::min(maxWriteSize_, len) - 1, kMiB);
  }
  return WriteInPieces(t, data, len, off, before);
}

bool Writer::WriteInPieces(const FileTarget& t, const char* data, int64_t len, int64_t off,
                           int64_t reducedFrom) {
  int64_t pos = 0;
  Status failure;
  while (pos < len && failure.ok()) {
    int64_t n = std::min(len - pos, maxWriteSize_);
    uint64_t tag = nextTag_++;
    Status s = writeIo_->SubmitWrite(*t.file, data + pos, static_cast<size_t>(n), off + pos, tag);
    if (!s.ok()) {
      if (platform::IsError(s.code(), platform::Err::kNoResources) && n > kMiB) {
        maxWriteSize_ = RoundDown(maxWriteSize_ - 1, kMiB);
        continue;
      }
      failure = s;
      break;
    }
    int64_t got = WaitForTag(tag);
    if (got < 0) {
      failure = Status::Error(static_cast<int>(-got), "write");
    } else if (got == 0) {
      engine_->ConfirmErr("WriteFileWait2", &dstPath_, CEF_NOAPI);
      return false;
    }
    pos += std::max<int64_t>(got, 0);  // a short piece is resumed where it stopped
  }
  if (maxWriteSize_ != reducedFrom) {
    char note[96];
    snprintf(note, sizeof note, "Reduce MaxIO(%c) size (%lldMB -> %lldMB)", 'W',
             static_cast<long long>(reducedFrom >> 20),
             static_cast<long long>(maxWriteSize_ >> 20));
    engine_->WriteErrLog(note);
  }
  if (!failure.ok()) return Aborted() ? false : FailedWrite("WriteFile", failure);
  // Complete already; reaped like any other write, so its request is released in order.
  wSlots_.push_back(WriteSlot{writeReq_, data, off, len, true, len, nextTag_++});
  return true;
}

// Waits for the write with `tag`; other completions that arrive meanwhile are recorded in their
// slots. Its result, or -ECANCELED when the job aborts first.
int64_t Writer::WaitForTag(uint64_t tag) {
  while (!Aborted()) {
    platform::IoCompletion c;
    if (!writeIo_->Wait(kCompletionWaitMs, &c)) continue;
    if (c.tag == tag) return c.result;
    MarkDone(c);
  }
  return -ECANCELED;
}

void Writer::MarkDone(const platform::IoCompletion& c) {
  for (auto& s : wSlots_) {
    if (!s.done && s.tag == c.tag) {
      s.done = true;
      s.result = c.result;
      return;
    }
  }
}

// A write that moved only part of its bytes (the kernel or a network file system may do that
// without an error): the rest is submitted again, so the slot completes later.
bool Writer::ResumeShortWrite(WriteSlot* s) {
  engine_->counters().Add(C_writeTrans, s->result);
  wDone_ += s->result;
  s->data += s->result;
  s->off += s->result;
  s->requested -= s->result;
  s->done = false;
  s->result = 0;
  s->tag = nextTag_++;
  Status st =
      writeIo_->SubmitWrite(*curFile_, s->data, static_cast<size_t>(s->requested), s->off, s->tag);
  if (!st.ok()) return FailedWrite("WriteFile", st);
  return true;
}

// Collects completed writes, oldest first. Without `waitAll` it returns at once while a slot is
// free and the engine is not throttled, and otherwise waits for the oldest write only.
bool Writer::ReapWrites(bool waitAll, int* reaped) {
  size_t maxSlots = static_cast<size_t>(std::max(1, engine_->info().maxOvlNum));
  if (wSlots_.size() < maxSlots && !waitAll && engine_->waitLevel()->load() == 0) return true;
  bool first = true;
  while (!wSlots_.empty()) {
    WriteSlot& oldest = wSlots_.front();
    while (!oldest.done) {
      if (Aborted()) return false;
      platform::IoCompletion c;
      int ms = (first || waitAll) ? kCompletionWaitMs : 0;
      if (!writeIo_->Wait(ms, &c)) {
        if (ms == 0) return true;  // still running: reaping ends
        continue;
      }
      MarkDone(c);
    }
    first = false;
    if (oldest.result < 0)
      return FailedWrite("WriteFile", Status::Error(static_cast<int>(-oldest.result), "write"));
    if (oldest.result == 0 && oldest.requested > 0) {
      // A write that moves nothing would be resumed for ever: the file would stay short.
      engine_->ConfirmErr("WriteFileWait2", &dstPath_, CEF_NOAPI);
      return false;
    }
    if (oldest.result < oldest.requested) {
      if (!ResumeShortWrite(&oldest)) return false;
      first = true;  // the slot is in flight again: it must be waited for, not only tested
      continue;
    }
    wDone_ += oldest.result;
    engine_->counters().Add(C_writeTrans, oldest.result);
    wSlots_.erase(wSlots_.begin());
    ++*reaped;
    engine_->SpeedWait(&speed_);
  }
  return true;
}

void Writer::CancelWrites() {
  // The kernel may still read the buffers of writes in flight: they are cancelled and waited
  // for before their requests go back to the ring.
  if (writeIo_ && writeIo_->InFlight() > 0) writeIo_->CancelAll();
  wSlots_.clear();
}

}  // namespace tvc
