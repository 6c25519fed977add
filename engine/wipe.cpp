#include "engine/wipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/ring_plan.h"
#include "engine/tarvo.h"
#include "platform/error.h"
#include "support/gen_random.h"

namespace tvc {

namespace {

constexpr int kCompletionWaitMs = 250;
constexpr uint32_t kOwnerWrite = 0200;

void FillRandom(char* p, int64_t n, bool cryptRandom) {
  if (cryptRandom)
    (void)TGenRandom(p, static_cast<size_t>(n));
  else
    TGenRandomFallback(p, static_cast<size_t>(n));
}

}  // namespace

bool BuildWipePatterns(char* buf, int64_t size, int64_t sectorSize, int64_t maxOvlSize,
                       int32_t maxOvlNum, bool nsa, bool cryptRandom, WipePatterns* out) {
  WipePatterns p;
  p.isNsa = nsa;
  p.headerSize = std::max<int64_t>(sectorSize, 4096);
  const int64_t room = size - p.headerSize;
  const int64_t cap = maxOvlSize * std::max(1, maxOvlNum);
  if (nsa)
    p.patternLen = std::min(RoundDown(room / 3, p.headerSize), cap);
  else
    p.patternLen = RoundDown(std::min(cap, room), sectorSize);
  if (p.patternLen < sectorSize) return false;
  char* at = buf + p.headerSize;
  for (int k = 0; k < p.passes(); ++k, at += p.patternLen) {
    // The last of three passes writes zeros, so the disk shows an erased file, not noise.
    if (k == 2)
      std::memset(at, 0, static_cast<size_t>(p.patternLen));
    else
      FillRandom(at, p.patternLen, cryptRandom);
    p.pattern[k] = at;
  }
  *out = p;
  return true;
}

bool Wiper::Prepare(char* buf, int64_t size, int64_t sectorSize) {
  const Info& info = engine_->info();
  sectorSize_ = sectorSize;
  maxWrite_ = std::max<int64_t>(info.maxOvlSize, sectorSize);
  nextTag_ = 1;
  return BuildWipePatterns(buf, size, sectorSize, info.maxOvlSize, info.maxOvlNum,
                           (info.flags & WIPE_DELETE_NSA) != 0,
                           (info.flags & WIPE_CRYPT_RANDOM) != 0, &pat_);
}

void Wiper::SetVolume(int64_t sectorSize, int64_t nbMinSize, bool directIo) {
  // The patterns were laid out for the first source's sector; a volume with larger sectors is
  // written through the page cache rather than with misaligned direct writes.
  sectorSize_ = sectorSize;
  nbMinSize_ = nbMinSize;
  directIo_ = directIo && sectorSize <= pat_.headerSize && pat_.patternLen % sectorSize == 0;
}

bool Wiper::Aborted() const {
  return engine_->IsAbort();
}

int64_t Wiper::SlotSize() const {
  const int64_t n = std::max(1, engine_->info().maxOvlNum);
  int64_t slot = std::min<int64_t>(engine_->info().maxOvlSize, pat_.patternLen / n);
  return std::max(RoundDown(slot, sectorSize_), sectorSize_);
}

Result<platform::File> Wiper::Open(DelParent& parent, const std::string& name, bool direct) {
  Env* env = engine_->env();
  platform::OpenWriteOptions opt;
  opt.direct = direct;
  opt.truncate = false;
  opt.mustExist = true;
  auto f = env->OpenWrite(parent.At(name), opt);
  if (!f.ok() && direct && platform::IsError(f.status().code(), platform::Err::kInvalidParam))
    return Open(parent, name, false);  // the volume refuses direct I/O: through the page cache
  if (f.ok() || !platform::IsError(f.status().code(), platform::Err::kAccessDenied)) return f;
  // A read-only file: it is about to be removed, so its owner may write it first.
  auto meta = env->GetMeta(parent.At(name), false);
  if (!meta.ok() || meta->isLink() || meta->isDir() || meta->special) return f;
  if (!env->SetPathMode(parent.At(name), meta->mode | kOwnerWrite).ok()) return f;
  return env->OpenWrite(parent.At(name), opt);
}

Wiper::Outcome Wiper::Overwrite(DelParent& parent, const std::string& name, int64_t listedSize,
                                Status* failure) {
  Env* env = engine_->env();
  const bool direct =
      directIo_ && !(engine_->info().flags & USE_OS_WRITE_CACHE) && listedSize >= nbMinSize_;
  auto f = Open(parent, name, direct);
  if (!f.ok()) {
    *failure = f.status();
    return Outcome::kFailed;
  }
  platform::File file = std::move(f.value());
  auto meta = env->Meta(file);
  Outcome result = Outcome::kWritten;
  Status s;
  if (!meta.ok()) {
    s = meta.status();
  } else if (meta->isDir() || meta->isLink() || meta->special) {
    result = Outcome::kNotRegular;
  } else if (meta->nlink > 1) {
    // Every other name of the file would lose its data too, possibly outside the tree.
    result = Outcome::kSharedData;
  } else if (meta->size == 0) {
    result = Outcome::kEmpty;
  } else {
    const int64_t size = meta->size;
    const int64_t writeLen = file.direct() ? RoundUp(size, sectorSize_) : size;
    if (!io_) io_ = env->NewAsyncIo(static_cast<unsigned>(std::max(1, engine_->info().maxOvlNum)));
    for (int k = 0; k < pat_.passes() && s.ok(); ++k) {
      s = WritePass(file, pat_.pattern[k], writeLen);
      // The rounding of direct writes is not data of the file.
      if (s.ok()) engine_->counters().Add(C_writeTrans, size - writeLen);
      // Each pass reaches the disk before the next replaces it in the cache.
      if (s.ok()) s = env->Sync(file);
    }
    if (s.ok()) s = env->Truncate(file, 0);
  }
  Status closed = env->Close(&file);
  if (s.ok() && result == Outcome::kWritten) s = closed;
  if (s.ok()) return result;
  if (Aborted()) return Outcome::kAborted;
  *failure = s;
  return Outcome::kFailed;
}

// One pass: the pattern is written over [0, writeLen) with up to maxOvlNum writes in flight,
// write j taking the j-th slot of the pattern (modulo the slots it holds).
Status Wiper::WritePass(const platform::File& file, const char* pattern, int64_t writeLen) {
  const int64_t slot = SlotSize();
  const int64_t slots = std::max<int64_t>(1, pat_.patternLen / slot);
  const size_t depth = static_cast<size_t>(std::max(1, engine_->info().maxOvlNum));
  std::vector<Slot> inflight;
  int64_t issued = 0;
  uint64_t j = 0;
  while (issued < writeLen || !inflight.empty()) {
    if (Aborted()) {
      io_->CancelAll();
      return Status::Error(ECANCELED, "write");
    }
    while (issued < writeLen && inflight.size() < depth) {
      Slot w{0, pattern + static_cast<int64_t>(j % slots) * slot, issued,
             std::min({slot, maxWrite_, writeLen - issued})};
      Status s = Submit(file, &w);
      if (!s.ok() && platform::IsError(s.code(), platform::Err::kNoResources)) {
        if (!inflight.empty()) break;  // the kernel is busy: collect a completion first
        if (maxWrite_ > sectorSize_) {
          maxWrite_ = std::max(sectorSize_, RoundDown(maxWrite_ / 2, sectorSize_));
          continue;
        }
      }
      if (!s.ok()) {
        io_->CancelAll();
        return s;
      }
      inflight.push_back(w);
      issued += w.len;
      ++j;
    }
    Status s = Reap(file, &inflight);
    if (!s.ok()) {
      io_->CancelAll();
      return s;
    }
    engine_->SpeedWait(speed_);
  }
  return Status::Ok();
}

Status Wiper::Submit(const platform::File& file, Slot* slot) {
  slot->tag = nextTag_++;
  return io_->SubmitWrite(file, slot->data, static_cast<size_t>(slot->len), slot->off, slot->tag);
}

// Collects one completion (or none within the wait); a short write is resubmitted for the rest.
Status Wiper::Reap(const platform::File& file, std::vector<Slot>* inflight) {
  platform::IoCompletion c;
  if (!io_->Wait(kCompletionWaitMs, &c)) return Status::Ok();
  auto it = std::find_if(inflight->begin(), inflight->end(),
                         [&](const Slot& s) { return s.tag == c.tag; });
  if (it == inflight->end()) return Status::Ok();
  if (c.result < 0) return Status::Error(static_cast<int>(-c.result), "write");
  // A write that moves nothing would be resumed for ever.
  if (c.result == 0) return Status::Error(EIO, "write");
  engine_->counters().Add(C_writeTrans, c.result);
  if (c.result < it->len) {
    it->data += c.result;
    it->off += c.result;
    it->len -= c.result;
    return Submit(file, &*it);
  }
  inflight->erase(it);
  return Status::Ok();
}

}  // namespace tvc
