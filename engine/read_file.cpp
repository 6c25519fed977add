// Source file reading: twenty open workers open the queued files ahead of the reader; the reader
// then reads the batch in listing order with several reads in flight, straight into request
// buffers of the ring, and hands each completed chunk to the writer.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/tarvo.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace tvc {

namespace {
constexpr int kOpenWaitMs = 250;
}  // namespace

// ------------------------------------------------------------------------------ open queue

bool Tarvo::QueueOpen(FileStat* stat, const std::string& path) {
  std::lock_guard<std::mutex> lk(openMutex_);
  if (!openRun_ || IsAbort()) return false;
  openQueue_.push_back(OpenDat{stat, path});
  openCond_.notify_all();
  return true;
}

void Tarvo::OpenThread() {
  std::unique_lock<std::mutex> lk(openMutex_);
  while (openRun_ && !IsAbort()) {
    if (openQueueHead_ >= openQueue_.size()) {
      openCond_.wait_for(lk, std::chrono::milliseconds(kOpenWaitMs));
      continue;
    }
    OpenDat od = openQueue_[openQueueHead_++];
    ++openOutstanding_;
    lk.unlock();
    OpenFile(&od);
    lk.lock();
    --openOutstanding_;
    openCond_.notify_all();
  }
}

void Tarvo::OpenFile(OpenDat* od) {
  FileStat* st = od->stat;
  bool isReparse = st->isReparse() && !(info_.flags & FOLLOW_REPARSE);
  // A link copied as such is read by its target text; an empty file needs no handle.
  if (isReparse || st->fileSize == 0) return;
  platform::OpenReadOptions opt;
  opt.direct = !(info_.flags & USE_OS_READ_CACHE) && srcDirectIo_;
  // The read-ahead hint pays off for large files only; on small ones it costs more than the
  // read.
  opt.sequential = st->fileSize >= 512 * kKiB;
  opt.noFollow = !(info_.flags & FOLLOW_REPARSE);
  auto f = platform::File::OpenRead(od->path, opt);
  if (!f.ok() && opt.direct && platform::IsError(f.status().code(), platform::Err::kInvalidParam)) {
    // The volume refuses direct I/O for this file: read it through the cache instead.
    opt.direct = false;
    f = platform::File::OpenRead(od->path, opt);
  }
  if (IsAbort()) return;
  if (!f.ok()) {
    st->lastError = static_cast<uint32_t>(f.status().code());
    return;
  }
  // Nobody can lock a file against writers on POSIX, so every source counts as opened while
  // others may write it: its time is checked again when it has been read.
  st->statFlags |= OPENED_SHARE_WRITE;
  st->hFile = new platform::File(std::move(f.value()));
}

bool Tarvo::ReadQueuedFiles() {
  {
    std::unique_lock<std::mutex> lk(openMutex_);
    int extra = 0;
    while ((openQueueHead_ < openQueue_.size() || openOutstanding_ > 0) && openRun_) {
      if (IsAbort() && ++extra > 9) break;
      openCond_.wait_for(lk, std::chrono::milliseconds(kOpenWaitMs));
    }
  }
  for (size_t i = 0; i < openArray_.size() && !IsAbort(); ++i) ReadFileEntry(i);
  return !IsAbort();
}

void Tarvo::CloseQueuedFiles() {
  {
    // The workers must be done with the batch before its records are touched.
    std::unique_lock<std::mutex> lk(openMutex_);
    while (openOutstanding_ > 0) openCond_.wait_for(lk, std::chrono::milliseconds(10));
    openQueue_.resize(openQueueHead_);
    openQueue_.clear();
    openQueueHead_ = 0;
  }
  for (FileStat* st : openArray_) {
    if (st->hFile2 && st->hFile2 != st->hFile) delete st->hFile2;
    delete st->hFile;
    st->hFile = st->hFile2 = nullptr;
  }
  openArray_.clear();
}

// ------------------------------------------------------------------------------ dispatch

bool Tarvo::SendHeaderOnly(ReqCmd cmd, FileStat* stat) {
  return SendRequest(cmd, nullptr, stat);
}

bool Tarvo::SendLinkData(FileStat* st, const std::string& path) {
  auto target = platform::ReadSymlink(path);
  if (!target.ok()) {
    Counters* c = cur_;
    c->Add(C_rErrFiles, 1);
    ConfirmErr("ReadReparse(File)", &path, 0, target.status().code());
    return false;
  }
  const std::string& t = target.value();
  int64_t prev = 0;
  ReqHeader* h = GetReqBuf(sizeof(ReqHeader) + st->minSize, static_cast<int64_t>(t.size()),
                           static_cast<int64_t>(t.size()), st->fileId, &prev);
  if (!h) return false;
  std::memcpy(h->buf, t.data(), t.size());
  h->readSize = static_cast<uint32_t>(t.size());
  st->repSize = static_cast<int32_t>(t.size());
  st->fileSize = 0;
  return SendRequest(REQ_FILE, h, st);
}

bool Tarvo::ReadFileEntry(size_t idx) {
  FileStat* st = openArray_[idx];
  std::string path = srcPath_ + st->cFileName;
  if (st->hFile) {
    auto m = st->hFile->Meta();
    if (m.ok()) {
      st->ftLastWriteTime = m->lastWriteTime;
      st->fileSize = m->size;
    }
  }
  ReqCmd cmd = REQ_FILE;
  bool isReparse = st->isReparse() && !(info_.flags & FOLLOW_REPARSE);
  if (st->fileSize < 0) {
    ConfirmErr("Too big file", &path, CEF_NOAPI);
    return false;
  }
  if (!doExec_ || (st->fileSize == 0 && !isReparse)) {
    if (!doExec_ && !isReparse) cur_.load()->Add(C_readTrans, st->fileSize);
    return SendHeaderOnly(cmd, st);
  }
  if (isReparse) return SendLinkData(st, path);
  if (!st->hFile) {
    Counters* c = cur_;
    c->Add(C_rErrFiles, 1);
    c->Add(C_rErrTrans, st->fileSize);
    ConfirmErr("OpenFile", &path, 0, static_cast<int>(st->lastError));
    return false;
  }
  return ReadFileProc(st, path, cmd);
}

// ------------------------------------------------------------------------------ read loop

bool Tarvo::ReadFileProc(FileStat* st, const std::string& path, ReqCmd cmd) {
  platform::File* file = st->hFile2 ? st->hFile2 : st->hFile;
  const int64_t size = st->fileSize;
  if (size == 0) return true;
  struct Slot {
    ReqHeader* h;
    int64_t off;
    int64_t requested;
    bool done;
    int64_t result;
    uint64_t tag;
  };
  std::vector<Slot> slots;  // in issue order
  const size_t maxSlots = static_cast<size_t>(std::max(1, info_.maxOvlNum));
  uint64_t nextTag = 1;
  int64_t nextOff = 0;  // offset of the next read to issue
  int64_t done = 0;     // bytes completed and queued
  bool sent = false;    // at least one chunk reached the writer
  bool failed = false, allocFailed = false, changed = false;
  int errCode = 0;
  const int64_t hdr = static_cast<int64_t>(sizeof(ReqHeader)) + st->minSize;
  int64_t maxRead = maxReadSize_;
  // Several reads in flight only pay for files of 512 KiB and more.
  const bool overlapped = info_.maxOvlNum >= 2 && size >= 512 * kKiB;

  while (done < size && !IsAbort() && !failed) {
    // Issue reads while slots are free and data remain.
    bool completedAtOnce = false;
    if (slots.size() < maxSlots && nextOff < size) {
      int64_t prev = 0;
      ReqHeader* h = GetReqBuf(hdr, size - nextOff, size, st->fileId, &prev);
      if (!h) {
        allocFailed = true;
        failed = true;
        break;
      }
      int64_t len = std::min<int64_t>(h->bufSize, maxRead);
      len = RoundUp(len, sectorSize_);
      if (len > h->bufSize) len = h->bufSize;
      if (!overlapped) {
        // Small files are read in place: a queued read would only add latency.
        auto rd = file->ReadAt(h->buf, static_cast<size_t>(len), nextOff);
        int64_t res = rd.ok() ? static_cast<int64_t>(rd.value()) : -rd.status().code();
        slots.push_back(Slot{h, nextOff, len, true, res, nextTag++});
        nextOff += len;
        SpeedWait();
        completedAtOnce = true;
        goto completion;
      }
      Status s = readIo_->SubmitRead(*file, h->buf, static_cast<size_t>(len), nextOff, nextTag);
      if (!s.ok()) {
        CancelReqBuf(prev);
        if (platform::IsError(s.code(), platform::Err::kNoResources) && maxRead > 1 * kMiB) {
          int64_t old = maxRead;
          maxRead = RoundDown(maxRead - 1, 1 * kMiB);
          maxReadSize_ = maxRead;
          char note[96];
          snprintf(note, sizeof note, "Reduce MaxIO(%c) size (%lldMB -> %lldMB)", 'R',
                   static_cast<long long>(old >> 20), static_cast<long long>(maxRead >> 20));
          WriteErrLog(note);
          continue;
        }
        failed = true;
        errCode = s.code();
        break;
      }
      slots.push_back(Slot{h, nextOff, len, false, 0, nextTag++});
      nextOff += len;
      if (info_.debugFlags & 2)
        Trace("ovl(%10lld/%8lld/%8d/%d) read submitted\n", static_cast<long long>(nextOff - len),
              static_cast<long long>(len), 0, 1);
      SpeedWait();
    }
  completion:
    bool allIssued = nextOff >= size;
    bool throttled = waitLv_.load() != 0;
    bool mustWait =
        slots.size() >= maxSlots || allIssued || bufNearFull_ || throttled || completedAtOnce;
    if (!mustWait) continue;
    // Completion phase: chunks reach the writer strictly in file order, so the oldest read is
    // awaited first.
    bool blockAll = allIssued || bufNearFull_;
    bool first = true;
    while (!slots.empty() && !IsAbort()) {
      Slot& oldest = slots.front();
      while (!oldest.done && !IsAbort()) {
        platform::IoCompletion c;
        int waitMs = (first || blockAll) ? 250 : 0;
        if (!readIo_->Wait(waitMs, &c)) {
          if (waitMs == 0) break;
          continue;
        }
        for (auto& sl : slots)
          if (sl.tag == c.tag) sl.done = true, sl.result = c.result;
      }
      if (!oldest.done) break;
      first = false;
      if (oldest.result < 0) {
        int err = static_cast<int>(-oldest.result);
        if (platform::IsError(err, platform::Err::kInvalidParam) &&
            sectorSize_ < info_.maxClusterSize && !sent && done == 0) {
          // The volume refused the alignment: try again with a doubled one.
          srcCluster_ *= 2;
          sectorSize_ = std::max(srcCluster_, dstCluster_);
          if (info_.debugFlags & 2)
            Trace("sectorSize reduce sector=%lld\n", static_cast<long long>(sectorSize_));
          readIo_->CancelAll();
          // Release the allocations of this file, newest first.
          for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
            std::lock_guard<std::mutex> lk(reqMutex_);
            ring_.usedOff = it->h->buf - mainBuf_;
            ring_.outstanding--;
          }
          slots.clear();
          nextOff = 0;
          break;
        }
        SetStoredError(err);
        errCode = err;
        failed = true;
        break;
      }
      ReqHeader* h = oldest.h;
      h->readSize = static_cast<uint32_t>(oldest.result);
      done += oldest.result;
      cur_.load()->Add(C_readTrans, oldest.result);
      // A file that grew, or ended early, changed while it was read.
      if (done > size || (done < size && oldest.result < oldest.requested)) {
        changed = true;
        failed = true;
        break;
      }
      if (done == size && (st->statFlags & OPENED_SHARE_WRITE)) {
        auto m = file->Meta();
        if (!m.ok() || m->lastWriteTime != st->ftLastWriteTime || m->size != size) {
          changed = true;
          failed = true;
          break;
        }
      }
      Slot s = oldest;
      slots.erase(slots.begin());
      if (!SendRequest(sent ? REQ_FILE_CONT : cmd, s.h, st)) {
        failed = true;
        allocFailed = true;
        break;
      }
      sent = true;
      if (!blockAll && !throttled) break;
    }
  }
  if (IsAbort() && !failed) failed = true, allocFailed = true;
  if (!failed) return true;

  // Error end: nothing more of this file is sent; reads still in flight are cancelled and
  // their space is given back.
  readIo_->CancelAll();
  if (!slots.empty()) {
    std::lock_guard<std::mutex> lk(reqMutex_);
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      if (reinterpret_cast<char*>(it->h) + it->h->reqSize == mainBuf_ + ring_.usedOff)
        ring_.usedOff = it->h->buf - mainBuf_;
      ring_.outstanding--;
    }
    reqCond_.notify_all();
  }
  if (!allocFailed && !IsAbort()) {
    Counters* c = cur_;
    c->Add(C_rErrFiles, 1);
    c->Add(C_rErrTrans, size);
    if (changed)
      ConfirmErr("ReadFile", &path, CEF_NOAPI | CEF_DATACHANGED);
    else
      ConfirmErr("ReadFile", &path, 0, errCode);
  }
  st->fileSize = 0;
  if (sent) SendRequest(REQ_FILE_ABORT, nullptr, st);
  return false;
}

}  // namespace tvc
