// The read loop of one file: reads straight into requests of the ring, several in flight for
// large files, and each completed chunk handed to the writer in file order. The recovery paths
// live here: a volume that refuses the alignment (the sector size is doubled and the file
// started again), a kernel that refuses a large submission (the largest read shrinks in 1 MiB
// steps), and a file that changes while it is read (it is discarded).
#include <algorithm>
#include <vector>

#include "engine/reader.h"
#include "platform/error.h"

namespace tvc {

namespace {
constexpr int kCompletionWaitMs = 250;
// Several reads in flight pay only for files of this size and more; smaller ones are read in
// place.
constexpr int64_t kOverlappedMinSize = 512 * kKiB;
}  // namespace

class Reader::FileRead {
 public:
  FileRead(Reader* r, FileStat* st, const std::string& path, ReqCmd cmd)
      : r_(r),
        e_(r->engine_),
        st_(st),
        path_(path),
        cmd_(cmd),
        file_(*st->hFile),
        size_(st->fileSize),
        maxSlots_(static_cast<size_t>(std::max(1, e_->info().maxOvlNum))),
        overlapped_(e_->info().maxOvlNum >= 2 && size_ >= kOverlappedMinSize) {}

  bool Run();

 private:
  struct Slot {
    ReqHeader* h;
    int64_t requested;
    bool done;
    int64_t result;  // bytes read, or -errno
    uint64_t tag;
  };
  enum class Outcome {
    kReading,
    kQuiet,    // the job stops, or the writer gave up on the file: nothing to report
    kFailed,   // a read failed: reported with its error
    kChanged,  // the file changed while it was read
  };

  bool Issue(bool* immediate);
  Status SubmitShrinking(ReqHeader* h, int64_t* len);
  void CompleteReads(bool immediate);
  bool WaitOldest(bool block);
  void HandleFailedRead(int err);
  void RestartWithDoubledSector();
  bool AcceptChunk(const Slot& s);
  void ReleaseSlots();
  void Abandon();
  bool Aborted() const { return e_->IsAbort(); }

  Reader* const r_;
  Tarvo* const e_;
  FileStat* const st_;
  const std::string& path_;
  const ReqCmd cmd_;
  const platform::File& file_;
  const int64_t size_;
  const size_t maxSlots_;
  const bool overlapped_;

  std::vector<Slot> slots_;  // in issue order
  uint64_t nextTag_ = 1;
  int64_t nextOff_ = 0;  // offset of the next read to issue
  int64_t done_ = 0;     // bytes completed and handed on
  bool sent_ = false;    // at least one chunk reached the writer
  bool nearFull_ = false;
  Outcome outcome_ = Outcome::kReading;
  Status error_;
};

bool Reader::ReadFileProc(FileStat* st, const std::string& path, ReqCmd cmd) {
  if (st->fileSize == 0) return true;
  FileRead read(this, st, path, cmd);
  return read.Run();
}

bool Reader::FileRead::Run() {
  while (done_ < size_ && !Aborted() && outcome_ == Outcome::kReading) {
    bool immediate = false;
    if (slots_.size() < maxSlots_ && nextOff_ < size_ && !Issue(&immediate)) break;
    bool throttled = e_->waitLevel()->load() != 0;
    // Completions are collected when no more reads may be issued now.
    if (slots_.size() >= maxSlots_ || nextOff_ >= size_ || nearFull_ || throttled || immediate)
      CompleteReads(immediate);
  }
  if (outcome_ == Outcome::kReading && !Aborted()) return true;
  if (outcome_ == Outcome::kReading) outcome_ = Outcome::kQuiet;
  Abandon();
  return false;
}

// Starts the next read into a new request; false (with the outcome set) when it cannot.
bool Reader::FileRead::Issue(bool* immediate) {
  RingStatus status;
  ReqHeader* h = r_->AllocData(size_ - nextOff_, size_, st_, &nearFull_, &status);
  if (!h) {
    // A failed allocation ends the file quietly: the job stops, or the writer reported it.
    outcome_ = Outcome::kQuiet;
    return false;
  }
  int64_t len = std::min<int64_t>(h->bufSize, r_->maxReadSize_);
  len = std::min<int64_t>(RoundUp(len, r_->sectorSize_), h->bufSize);
  if (!overlapped_) {
    // Small files are read in place: a queued read would only add latency.
    auto rd = e_->env()->ReadAt(file_, h->buf, static_cast<size_t>(len), nextOff_);
    int64_t res = rd.ok() ? static_cast<int64_t>(rd.value()) : -rd.status().code();
    slots_.push_back(Slot{h, len, true, res, nextTag_++});
    *immediate = true;
  } else {
    Status s = SubmitShrinking(h, &len);
    if (!s.ok()) {
      r_->ring_->ReleaseNewest(h);
      error_ = s;
      outcome_ = Outcome::kFailed;
      return false;
    }
    slots_.push_back(Slot{h, len, false, 0, nextTag_++});
    if (e_->info().debugFlags & 2)
      e_->Trace("ovl(%10lld/%8lld/%8d/%d) read submitted\n", static_cast<long long>(nextOff_),
                static_cast<long long>(len), 0, 1);
  }
  nextOff_ += len;
  e_->SpeedWait(&r_->speed_);
  return true;
}

// Submits a read of up to *len bytes. A kernel that refuses the submission for lack of
// resources gets smaller reads: the largest read shrinks in 1 MiB steps, down to 1 MiB, and
// stays that small for the rest of the job. *len is what was submitted.
Status Reader::FileRead::SubmitShrinking(ReqHeader* h, int64_t* len) {
  const int64_t before = r_->maxReadSize_;
  Status s;
  for (;;) {
    int64_t n = std::min(*len, r_->maxReadSize_);
    s = r_->readIo_->SubmitRead(file_, h->buf, static_cast<size_t>(n), nextOff_, nextTag_);
    if (s.ok()) {
      *len = n;
      break;
    }
    if (!platform::IsError(s.code(), platform::Err::kNoResources) || n <= kMiB) break;
    r_->maxReadSize_ = RoundDown(r_->maxReadSize_ - 1, kMiB);
    e_->Trace("read 2 maxReadSize=%lld\n", static_cast<long long>(r_->maxReadSize_));
  }
  if (r_->maxReadSize_ != before) {
    char note[96];
    snprintf(note, sizeof note, "Reduce MaxIO(%c) size (%lldMB -> %lldMB)", 'R',
             static_cast<long long>(before >> 20), static_cast<long long>(r_->maxReadSize_ >> 20));
    e_->WriteErrLog(note);
  }
  return s;
}

// Collects completed reads oldest first and hands them on, so that chunks reach the writer in
// file order. The first wait blocks; later ones only test unless everything is issued or the
// ring is nearly full.
void Reader::FileRead::CompleteReads(bool immediate) {
  bool blockAll = nextOff_ >= size_ || nearFull_;
  bool throttled = e_->waitLevel()->load() != 0;
  bool first = true;
  while (!slots_.empty() && !Aborted() && outcome_ == Outcome::kReading) {
    if (!WaitOldest(first || blockAll || immediate)) return;
    first = false;
    Slot oldest = slots_.front();
    if (oldest.result < 0) {
      HandleFailedRead(static_cast<int>(-oldest.result));  // restarts the file, or fails it
      return;
    }
    if (!AcceptChunk(oldest)) return;
    if (!blockAll && !throttled) return;
  }
}

// Waits for (or with `block` false only tests) the oldest read; true when it completed.
bool Reader::FileRead::WaitOldest(bool block) {
  Slot& oldest = slots_.front();
  while (!oldest.done && !Aborted()) {
    platform::IoCompletion c;
    int waitMs = block ? kCompletionWaitMs : 0;
    if (!r_->readIo_->Wait(waitMs, &c)) {
      if (waitMs == 0) break;
      continue;
    }
    for (auto& sl : slots_)
      if (sl.tag == c.tag) sl.done = true, sl.result = c.result;
  }
  return oldest.done;
}

// A failed read: the file is started again with a larger alignment when the volume refused the
// alignment before anything was sent, else it fails with the error.
void Reader::FileRead::HandleFailedRead(int err) {
  if (platform::IsError(err, platform::Err::kInvalidParam) &&
      r_->sectorSize_ < e_->info().maxClusterSize && !sent_ && done_ == 0) {
    RestartWithDoubledSector();
    return;
  }
  error_ = Status::Error(err, "read");
  outcome_ = Outcome::kFailed;
}

// The volume refused the alignment: reads start over from the beginning, aligned to twice the
// source cluster, which stays so for the rest of the job.
void Reader::FileRead::RestartWithDoubledSector() {
  r_->srcCluster_ *= 2;
  r_->sectorSize_ = std::max(r_->srcCluster_, e_->dst().cluster);
  if (e_->info().debugFlags & 2)
    e_->Trace("sectorSize reduce sector=%lld\n", static_cast<long long>(r_->sectorSize_));
  r_->readIo_->CancelAll();
  ReleaseSlots();
  nextOff_ = 0;
}

// Checks a completed chunk and hands it to the writer; false (with the outcome set) when the
// file changed or the chunk could not be sent.
bool Reader::FileRead::AcceptChunk(const Slot& s) {
  ReqHeader* h = s.h;
  h->readSize = static_cast<uint32_t>(s.result);
  done_ += s.result;
  e_->counters().Add(C_readTrans, s.result);
  // A file that grew, or ended early, changed while it was read.
  if (done_ > size_ || (done_ < size_ && s.result < s.requested)) {
    outcome_ = Outcome::kChanged;
    return false;
  }
  if (done_ == size_ && (st_->statFlags & OPENED_SHARE_WRITE)) {
    auto m = e_->env()->Meta(file_);
    if (!m.ok() || m->lastWriteTime != st_->ftLastWriteTime || m->size != size_) {
      outcome_ = Outcome::kChanged;
      return false;
    }
  }
  slots_.erase(slots_.begin());
  if (!r_->SendData(sent_ ? REQ_FILE_CONT : cmd_, h, st_)) {
    outcome_ = Outcome::kQuiet;
    return false;
  }
  sent_ = true;
  return true;
}

// Gives the space of every request not handed on back, newest first.
void Reader::FileRead::ReleaseSlots() {
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) r_->ring_->ReleaseNewest(it->h);
  slots_.clear();
}

// Error end: nothing more of this file is sent; reads still in flight are cancelled (the
// kernel may write into their buffers until they completed) and their space is given back.
void Reader::FileRead::Abandon() {
  r_->readIo_->CancelAll();
  ReleaseSlots();
  if (outcome_ != Outcome::kQuiet && !Aborted()) {
    Counters& c = e_->counters();
    c.Add(C_rErrFiles, 1);
    c.Add(C_rErrTrans, size_);
    if (outcome_ == Outcome::kChanged)
      e_->ConfirmErr("ReadFile", &path_, CEF_NOAPI | CEF_DATACHANGED);
    else
      e_->ConfirmErr("ReadFile", &path_, 0, error_);
  }
  st_->fileSize = 0;
  if (sent_) r_->SendStat(REQ_FILE_ABORT, st_);
}

}  // namespace tvc
