// Destination file writing: one file or link per call, with several writes in flight, direct
// I/O for large files (the unaligned tail rounded and cut, or written through a second,
// buffered descriptor), pre-allocation, and times and mode applied at the end.
#include <algorithm>
#include <cstring>

#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace tvc {

namespace {
// The owner alone can read or write the file while it is partly written; WriteFileProc replaces
// these bits once the data is complete.
constexpr uint32_t kFileCreateMode = 0600;  // the source's mode is applied when complete
}

// Creates a symbolic link at dstPath_ whose target is the first len bytes of the request buffer.
// If the name is taken, the entry is force-deleted and the link is made once more. Failing to set
// the link's times is ignored, so only the creation decides the result.
bool Tarvo::WriteLinkProc(FileStat* st, const char* target, size_t len) {
  std::string t(target, len);
  Status s = platform::CreateSymlink(t, dstPath_);
  if (!s.ok() && platform::IsError(s.code(), platform::Err::kExists)) {
    (void)ForceDeleteFile(dstPath_, FORCE_ATTR);
    s = platform::CreateSymlink(t, dstPath_);
  }
  if (!s.ok()) {
    ConfirmErr("WriteReparsePoint(File)", &dstPath_, 0, s.code());
    return false;
  }
  int64_t mtime = st->ftLastWriteTime;
  (void)platform::SetPathTimes(dstPath_, st->ftLastAccessTime, mtime);
  return true;
}

// Handles one file, link or reverify request. The data comes through WriteFileLoop, and later
// chunks arrive as REQ_FILE_CONT requests. On success the times and mode are set on the open
// descriptor and the file is counted. On any failure, once the file was opened, the partial
// destination is removed.
bool Tarvo::WriteFileProc(size_t /*dirLen*/) {
  ReqHeader* h = writeReq_;
  // The request is released before the file is finished: keep a copy of its record.
  FileStat* reqStat = h->stat();
  // st points into this vector, so it stays valid until return even after RecvRequest hands the
  // request back to the reader.
  std::vector<char> statCopy(reinterpret_cast<char*>(reqStat),
                             reinterpret_cast<char*>(reqStat) + reqStat->minSize);
  auto* st = reinterpret_cast<FileStat*>(statCopy.data());
  const uint32_t cmd = h->cmd;
  SpeedWait();
  bool follow = info_.flags & FOLLOW_REPARSE;
  bool isReparse = st->isReparse() && !follow;
  // The old entry is removed first when the source flags a replaced link, when RECREATE is set, or
  // when links are followed together with the OS write cache or delete-before-write.
  bool preDelete = (st->statFlags & REPLACE_REPARSE) || (info_.flags & RECREATE) ||
                   (follow && (info_.flags & (USE_OS_WRITE_CACHE | COPYFLAG_DELETE_BEFORE_WRITE)));
  if (preDelete)
    (void)ForceDeleteFile(dstPath_, FORCE_ATTR | static_cast<uint32_t>(info_.aclReset));

  bool ok = false;
  bool opened = false;
  platform::File file;
  // A reverify request writes nothing. opened stays false, so no times or mode are touched, but it
  // is still counted as a written file.
  if (cmd == REQ_REVERIFY) {
    ok = true;
  } else if (isReparse) {
    ok = WriteLinkProc(st, h->buf, h->readSize);
  } else {
    ok = OpenDstFile(st, &file, &opened);
    if (!ok) SetFailedFileId(st->fileId);
  }

  if (opened) {
    if (ok) {
      // With VERIFY_TIMESTAMP the modification time stored now is kProvisionalWriteTime, not the
      // source's time.
      int64_t mtime =
          (info_.verifyFlags & VERIFY_TIMESTAMP) ? kProvisionalWriteTime : st->ftLastWriteTime;
      Status t = file.SetTimes(st->ftLastAccessTime, mtime);
      // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
      // st_mode.
      Status m = file.SetMode(st->mode & 07777);
      if (!t.ok() || !m.ok()) {
        // A copy whose times or mode cannot be applied would be found equal next time
        // although it is not what the source is.
        ConfirmErr("SetFileTime", &dstPath_, 0, (!t.ok() ? t : m).code());
        ok = false;
      }
    }
    (void)file.Close();
  }

  Counters* c = cur_;
  if (ok) {
    c->Add(C_writeFiles, 1);
    if (fileLogEnabled_)
      FileLog(dstPath_, isReparse ? FL_REPARSE : FL_FILE, st->ftLastWriteTime, st->fileSize);
  } else {
    // A file that was never opened while the job is aborting is not counted as a write error: the
    // abort, not the file, stopped it.
    if (!IsAbort() || opened) {
      c->Add(C_wErrFiles, 1);
      c->Add(C_wErrTrans, st->fileSize);
    }
    SetFailedFileId(st->fileId);
    // A partial destination is never left behind.
    if (opened) (void)ForceDeleteFile(dstPath_, FORCE_ATTR);
  }
  return ok;
}

// Creates dstPath_ truncated and writes all of the file's data, starting from the request in
// writeReq_. *opened turns true as soon as the file exists, so that the caller deletes it on any
// later failure.
bool Tarvo::OpenDstFile(FileStat* st, platform::File* out, bool* opened) {
  *opened = false;
  // Writing onto the source itself (the same file under another name) would destroy it.
  auto existing = platform::GetMeta(dstPath_, false);
  // ino 0 means no inode is known, so the same-file check is skipped.
  if (existing.ok() && st->ino != 0 && existing->dev == st->dev && existing->ino == st->ino) {
    ConfirmErr("CreateFile(destination is the source file)", &dstPath_, CEF_NOAPI);
    return false;
  }
  int64_t size = st->fileSize;
  // Direct I/O needs all three: the OS write cache is not requested, the size is at least
  // nbMinSize_, and the destination volume allows direct I/O.
  bool direct = !(info_.flags & USE_OS_WRITE_CACHE) && size >= nbMinSize_ && dstDirectIo_;
  platform::OpenWriteOptions opt;
  opt.direct = direct;
  opt.truncate = true;
  opt.mode = kFileCreateMode;
  uint32_t force = FORCE_ATTR | static_cast<uint32_t>(info_.aclReset);
  auto f = ForceCreateFile(dstPath_, opt, force);
  // A file system that refuses a direct open with an invalid-parameter error gets one buffered
  // retry. direct is cleared, so the loop below never rounds or splits.
  if (!f.ok() && direct && platform::IsError(f.status().code(), platform::Err::kInvalidParam)) {
    opt.direct = direct = false;
    f = ForceCreateFile(dstPath_, opt, force);
  }
  if (!f.ok()) {
    ConfirmErr("CreateFile", &dstPath_, 0, f.status().code());
    return false;
  }
  *out = std::move(f.value());
  *opened = true;
  // An empty file is complete once created, because truncate already made it length 0.
  if (size == 0) return true;

  ReqHeader* h = writeReq_;
  // Example with sector 4096 and size 10000: the remainder is 1808, so a tail is needed. With
  // WRITE_TRUNCATE the last write is rounded up and later cut back. Otherwise the unaligned bytes
  // go through a second, buffered descriptor.
  bool needsTail = direct && size % dstSectorSize_ != 0;
  bool roundUp = needsTail && (info_.flags & WRITE_TRUNCATE);
  platform::File tail;
  if (needsTail && !roundUp) {
    platform::OpenWriteOptions topt;
    topt.truncate = false;
    topt.mustExist = true;
    // The second descriptor must neither truncate nor create: it reopens the file just made by the
    // first.
    auto t = platform::File::OpenWrite(dstPath_, topt);
    if (!t.ok()) {
      ConfirmErr("CreateFile2", &dstPath_, 0, t.status().code());
      return false;
    }
    tail = std::move(t.value());
  }
  // Pre-allocation happens only when the file is larger than the first chunk, that is, when more
  // requests follow. Only a disk-full error ends the file; other allocation errors are ignored.
  if (size > static_cast<int64_t>(h->readSize)) {
    bool net = dstFsFlags_ & platform::FS_NET;
    bool blocked = net ? (info_.flags & PREALLOC_NONET) : (info_.flags & PREALLOC_NOLOCAL);
    if (!blocked) {
      int64_t target = roundUp ? RoundUp(size, dstSectorSize_) : size;
      Status s = out->Allocate(target);
      if (!s.ok() && platform::IsError(s.code(), platform::Err::kDiskFull)) {
        // Disk full on a file smaller than allowContFsize stops the whole job; a larger file fails
        // alone.
        ConfirmErr("SetEndOfFile", &dstPath_, size < info_.allowContFsize ? CEF_STOP : 0, s.code());
        return false;
      }
    }
  }
  bool sizedUp = false;
  if (!WriteFileLoop(*out, tail.valid() ? &tail : nullptr, st, direct, &sizedUp)) {
    // Writes still queued refer to this file and to request buffers, so they are cancelled and
    // their slots dropped before the caller closes and deletes the file.
    CancelWrites();
    return false;
  }
  // Cuts off the padding of the rounded-up last direct write, for example 12288 back to 10000.
  if (sizedUp) {
    Status s = out->Truncate(size);
    if (!s.ok()) {
      ConfirmErr("SetEndOfFile2", &dstPath_, 0, s.code());
      return false;
    }
  }
  return true;
}

void Tarvo::CancelWrites() {
  if (writeIo_ && writeIo_->InFlight() > 0) writeIo_->CancelAll();
  wSlots_.clear();
}

// Completes queued writes strictly in submission order. It returns at once while fewer than
// maxOvlNum slots are used and no full wait is asked for. The first wait, or every wait with
// waitAll, blocks up to 250 ms and repeats, so an abort is seen within that time. Later waits only
// poll and end reaping when nothing is ready. *reaped counts the slots freed.
bool Tarvo::ReapWrites(bool waitAll, bool isStream, int* reaped) {
  (void)isStream;
  size_t maxSlots = static_cast<size_t>(std::max(1, info_.maxOvlNum));
  if (wSlots_.size() < maxSlots && !waitAll && waitLv_.load() == 0) return true;
  bool first = true;
  while (!wSlots_.empty()) {
    WriteSlot& oldest = wSlots_.front();
    while (!oldest.done) {
      if (IsAbort()) return false;
      platform::IoCompletion c;
      int ms = (first || waitAll) ? 250 : 0;
      if (!writeIo_->Wait(ms, &c)) {
        if (ms == 0) return true;  // still running: reaping ends
        continue;
      }
      for (auto& s : wSlots_) {
        // Completions may arrive in any order. The tag is the request pointer, so the result is
        // stored in the matching slot even when that slot is not the oldest.
        if (!s.done && reinterpret_cast<uint64_t>(s.req) == c.tag) {
          s.done = true;
          s.result = c.result;
          break;
        }
      }
    }
    first = false;
    // Results below zero carry a negated error code; the synchronous path stores its errors the
    // same way.
    if (oldest.result < 0) {
      int err = static_cast<int>(-oldest.result);
      SetStoredError(err);
      bool full = platform::IsError(err, platform::Err::kDiskFull);
      ConfirmErr("WriteFile", &dstPath_,
                 CEF_STOREDERR | (full && curFileSize_ < info_.allowContFsize ? CEF_STOP : 0));
      return false;
    }
    if (oldest.result != oldest.requested) {
      // A short transfer that the I/O layer could not complete: the file would be short.
      ConfirmErr("WriteFileWait2", &dstPath_, CEF_NOAPI);
      return false;
    }
    // Only completed, full-length writes count toward wDone_ and the transfer counter.
    wDone_ += oldest.result;
    cur_.load()->Add(C_writeTrans, oldest.result);
    wSlots_.erase(wSlots_.begin());
    ++*reaped;
    SpeedWait();
  }
  return true;
}

// Writes one chunk per request at increasing offsets. Small files, or a queue depth below 2, are
// written synchronously and recorded as already-done slots. Other files are submitted to writeIo_
// and reaped later. After each chunk the next request is fetched until size bytes have been
// issued. It returns false on any error, leaving cancellation to the caller.
bool Tarvo::WriteFileLoop(platform::File& f, platform::File* buffered, FileStat* st, bool direct,
                          bool* sizedUp) {
  const int64_t size = st->fileSize;
  curFileSize_ = size;
  // Example: a 400 KiB file is always written synchronously, even with maxOvlNum 8.
  const bool overlapped = info_.maxOvlNum >= 2 && size >= 512 * kKiB;
  wSlots_.clear();
  wDone_ = 0;
  int64_t issued = 0;
  int reaped = 0;
  for (;;) {
    ReqHeader* h = writeReq_;
    int64_t len = h->readSize;
    // The reader's chunks must add up to exactly fileSize; going past it is an internal error that
    // stops the job.
    if (issued + len > size) {
      Trace("write overrun: issued=%lld len=%lld size=%lld\n", static_cast<long long>(issued),
            static_cast<long long>(len), static_cast<long long>(size));
      ConfirmErr("Internal Error(write)", &dstPath_, CEF_STOP | CEF_NOAPI);
      return false;
    }
    bool last = issued + len == size;
    int64_t directLen = len;
    int64_t tailLen = 0;
    // Only the last chunk is checked for alignment. Example with sector 4096 and a 5904-byte last
    // chunk: either 8192 bytes are written directly and sizedUp is set, or 4096 bytes go directly
    // and the remaining 1808 bytes go through the buffered descriptor at issued + 4096.
    if (direct && last && len % dstSectorSize_ != 0) {
      if (!buffered) {
        // Rounded up: the bytes beyond the data are cut off at the end.
        directLen = RoundUp(len, dstSectorSize_);
        *sizedUp = true;
      } else {
        directLen = RoundDown(len, dstSectorSize_);
        tailLen = len - directLen;
      }
    }
    if (directLen > 0 && !overlapped) {
      // Small files are written in place: a queued write would only add latency.
      Status s = f.WriteAt(h->buf, static_cast<size_t>(directLen), issued);
      // A synchronous write is stored as a finished slot, so ReapWrites consumes it without
      // waiting and reports a failure the same way as a queued one.
      wSlots_.push_back(WriteSlot{h, directLen, true, s.ok() ? directLen : -s.code()});
    } else if (directLen > 0) {
      Status s = writeIo_->SubmitWrite(f, h->buf, static_cast<size_t>(directLen), issued,
                                       reinterpret_cast<uint64_t>(h));
      if (!s.ok()) {
        SetStoredError(s.code());
        bool full = platform::IsError(s.code(), platform::Err::kDiskFull);
        ConfirmErr("WriteFile", &dstPath_,
                   CEF_STOREDERR | (full && size < info_.allowContFsize ? CEF_STOP : 0));
        return false;
      }
      wSlots_.push_back(WriteSlot{h, directLen, false, 0});
    }
    if (tailLen > 0) {
      Status s =
          buffered->WriteAt(h->buf + directLen, static_cast<size_t>(tailLen), issued + directLen);
      if (!s.ok()) {
        bool full = platform::IsError(s.code(), platform::Err::kDiskFull);
        ConfirmErr("WriteFile", &dstPath_, full && size < info_.allowContFsize ? CEF_STOP : 0,
                   s.code());
        return false;
      }
      // The tail write is synchronous, so its bytes count at once instead of at reaping.
      cur_.load()->Add(C_writeTrans, tailLen);
      wDone_ += tailLen;
    }
    issued += len;
    SpeedWait();
    bool allIssued = issued >= size;
    reaped = 0;
    // Waiting for every write happens after the last chunk, or when flushHint_ says reader and
    // writer share a disk and nothing is queued.
    if (!ReapWrites(allIssued || flushHint_, false, &reaped)) return false;
    if (allIssued) break;
    // The next chunk of this file: the current request stays referenced by its write.
    if (!RecvRequest(directLen > 0 && !wSlots_.empty() && wSlots_.back().req == h, reaped)) {
      return false;
    }
    uint32_t cmd = writeReq_->cmd;
    // The reader could not read the rest of the file, and it has already reported that.
    if (cmd == REQ_FILE_ABORT) return false;  // the reader reported it
    if (cmd != REQ_FILE_CONT) {
      if (!IsAbort())
        ConfirmErr("Illegal Request2 (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
  }
  // Example: size 10000, with the last write rounded so that wDone_ is 12288. The 2288 surplus is
  // taken back out of the transfer counter.
  if (*sizedUp) {
    // The surplus of the rounded last write is not data.
    int64_t surplus = wDone_ - size;
    if (surplus > 0) cur_.load()->Add(C_writeTrans, -surplus);
  } else if (wDone_ != size) {
    ConfirmErr("Internal Error(write)", &dstPath_, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

}  // namespace tvc
