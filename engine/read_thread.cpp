// Source traversal: the reader lists each source directory once, lists the matching
// destination directory, decides per entry, and turns the decisions into requests. Directory
// creation is deferred until something goes into a directory.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/dst_name.h"
#include "engine/tarvo.h"
#include "platform/cpu.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "support/hash.h"

namespace tvc {

namespace {

// Filter result of an entry when no filter is configured: accepted, as if included by a
// directory pattern (so directories are announced at once unless empty ones are skipped).
constexpr int kFilterAccepted = 2;

// Only the reader sets this record; threads without one get just the suspension wait in SpeedWait.
thread_local SpeedRecord* t_speed = nullptr;

}  // namespace

// ------------------------------------------------------------------------------ speed

void Tarvo::SpeedWait() {
  // A suspended engine waits here: every worker calls this inside its loops.
  while (suspended_.load() && !IsAbort()) platform::SleepMs(50);
  SpeedRecord* rec = t_speed;
  if (!rec) return;
  uint32_t lv = waitLv_.load();
  // Background I/O priority is on while any wait level is set or lowIo_ is on. The platform call
  // is made only when this state changes.
  bool bg = lv != 0 || lowIo_.load();
  if (bg != rec->background) {
    platform::SetThreadBackgroundIo(bg);
    rec->background = bg;
  }
  int64_t m = SpeedDebtStep(rec, lv, platform::TickCount64());
  if (m > 0) {
    while (!IsAbort()) {
      uint64_t t0 = platform::TickCount64();
      // Short debts sleep 1 ms at a time and long ones 200 ms, so an abort is noticed within one
      // sleep.
      platform::SleepMs(m <= 200 ? 1 : 200);
      uint64_t t1 = platform::TickCount64();
      // While the level is kWaitLvHold, elapsed time does not pay the debt, so the thread stays
      // here until the hold is lifted or an abort occurs.
      if (waitLv_.load() != kWaitLvHold) m -= static_cast<int64_t>(t1 - t0);
      // An oversleep past 500 drops the credit to zero. A smaller overshoot, such as m = 1 with a
      // 3-tick sleep, leaves -2 stored in debt.
      if (m < -500) m = 0;
      rec->lastTick = t1;
      if (m <= 0) break;
    }
    rec->debt = m;
  }
}

void Tarvo::MoveSpeedTick(uint64_t waitedMs) {
  // Moves the last tick forward by the time the caller waited elsewhere; threads without a record
  // are unaffected.
  if (t_speed) t_speed->lastTick += waitedMs;
}

// ------------------------------------------------------------------------------ records

FileStat* Tarvo::AddStat(StatBuf* buf, const platform::DirEntry& e, bool hashed) {
  // Names longer than kMaxNameBytes are cut; the record holds the name plus a NUL, rounded up to 8
  // so the next record stays aligned.
  size_t nameLen = std::min(e.name.size(), kMaxNameBytes);
  int32_t minSize = Align8(kFileStatFixed + nameLen + 1);
  // On POSIX names compare exactly, so the compare key is the name itself.
  (void)hashed;
  int32_t size = minSize;
  FileStat* st = buf->Reserve(static_cast<size_t>(size));
  if (!st) return nullptr;
  // Zeroed so flags, chain links and ids of the new record start clear.
  std::memset(static_cast<void*>(st), 0, static_cast<size_t>(size));
  st->ftCreationTime = e.meta.creationTime;
  st->ftLastAccessTime = e.meta.lastAccessTime;
  st->ftLastWriteTime = e.meta.lastWriteTime;
  // Directories always carry size 0, so directory comparisons depend on times alone.
  st->fileSize = e.meta.isDir() ? 0 : e.meta.size;
  st->dwFileAttributes = e.meta.attributes ? e.meta.attributes : platform::FILEATTR_NORMAL;
  st->reparseTag = e.meta.reparseTag;
  st->mode = e.meta.mode;
  st->uid = e.meta.uid;
  st->gid = e.meta.gid;
  st->dev = e.meta.dev;
  st->ino = e.meta.ino;
  st->size = size;
  st->minSize = minSize;
  std::memcpy(st->cFileName, e.name.data(), nameLen);
  st->cFileName[nameLen] = '\0';
  // The compare key is the name itself, so LookupDst matches names exactly, case included.
  st->upperName = st->cFileName;
  st->hash = MakeHash(st->cFileName, nameLen);
  buf->Commit(static_cast<size_t>(size));
  return st;
}

CompareEnv Tarvo::MakeCompareEnv() const {
  CompareEnv env;
  env.flags = info_.flags;
  env.dlsvt = info_.dlsvt;
  env.grace = grace_;
  auto fine = [](uint32_t f) { return (f & (platform::FS_NTFS | platform::FS_REFS)) != 0; };
  auto local = [](uint32_t f) { return !(f & platform::FS_NET); };
  env.bothNtfsLike = fine(srcFsFlags_) && fine(dstFsFlags_);
  // The local variant implies bothNtfsLike and also requires neither volume to have FS_NET.
  env.bothLocalNtfsLike = env.bothNtfsLike && local(srcFsFlags_) && local(dstFsFlags_);
  return env;
}

// ------------------------------------------------------------------------------ thread

void Tarvo::ReadThread() {
  SpeedRecord speed;
  speed.net = srcFsFlags_ & platform::FS_NET;
  speed.ssd = srcFsFlags_ & platform::FS_SSD;
  t_speed = &speed;
  if (share_.cpu[0] >= 0) platform::SetThreadCpu(share_.cpu[0]);
  // The queue depth for overlapped reads is maxOvlNum, at least 1.
  readIo_ = platform::AsyncIo::Create(static_cast<unsigned>(std::max(1, info_.maxOvlNum)));

  bool firstPass = true;
  while (!IsAbort()) {
    bool prevSameDisk = isSameDisk_;
    uint64_t prevDev = 0;
    bool havePrev = false;
    for (size_t i = 0; i < srcList_.size() && !IsAbort(); ++i) {
      // A source on another volume than the previous one starts only when everything of the
      // previous one was written.
      if (havePrev && (!srcRecs_[i].prepared || srcRecs_[i].dev != prevDev)) WaitForConsumeQueue();
      // The first source on the first pass was prepared beforehand, so only its volume parameters
      // are recomputed. Any other source whose init fails is skipped.
      if (!(i == 0 && firstPass && srcRecs_[0].prepared)) {
        if (!InitSrcPath(static_cast<int>(i))) continue;
      } else {
        ComputeVolumeParams(srcVol_);
      }
      curSrcIdx_ = static_cast<int>(i);
      prevDev = srcRecs_[i].dev;
      havePrev = true;
      // A change in the same-disk state flushes pending requests before the new source is
      // announced.
      if (i > 0 && isSameDisk_ != prevSameDisk) FlushPendingReqsLocked();
      prevSameDisk = isSameDisk_;
      int32_t words[2] = {static_cast<int32_t>(i), isSameDisk_ ? 1 : 0};
      if (!SendRequest(REQ_NEW_SOURCE, nullptr, nullptr, words)) break;
      if (i == 0 && info_.mode != MODE_EXIST_COPY && !SendRequest(REQ_MKDIR_BASE, nullptr, nullptr))
        break;
      const SrcRecord& rec = srcRecs_[i];
      srcPath_ = rec.listDir;
      dstPathR_ = rec.dstDir;
      dstTargetPath_ = rec.dstDir;
      // When the source is a directory copied as itself, its name extends the target path that
      // IsDestinationDir checks against.
      if (!rec.singleName.empty() && rec.isDirItself) dstTargetPath_ += rec.singleName;
      dstTargetPath_ = platform::StripTrailingSeps(std::move(dstTargetPath_));
      dstTargetId_ = {};
      // The destination is listed unless the rule is OW_ALWAYS, where no comparison is needed.
      ReadProc(srcPath_.size(), dstPathR_.size(), info_.overWrite != OW_ALWAYS, kFilterAccepted,
               static_cast<int>(i), rec.singleName);
    }
    firstPass = false;
    // Passes run in order: a pre-search pass, an optional delete pass when DEL_SYNC_FIRST is set,
    // then the copy pass. With neither pre-search nor delete set, there is only one pass.
    if ((!preSearch_ && !delPhase_) || IsAbort()) break;
    WaitForConsumeQueue();
    if (delPhase_) {
      Trace("sync(del) -> sync(cp)\n");
      delPhase_ = false;
      Counters* c = cur_;
      // Skips counted in the delete pass are cleared so the copy pass reports only its own.
      c->v[C_skipDirs] = 0;
      c->v[C_skipFiles] = 0;
      c->v[C_skipTrans] = 0;
    } else {
      Trace("pre -> exec\n");
      preSearch_ = false;
      doExec_ = !listingOnly_;
      writeEnabled_ = !listingOnly_;
      cur_ = &total_;
      execStartTick_ = static_cast<int64_t>(platform::TickCount64());
      delPhase_ = (info_.flags & DEL_SYNC_FIRST) != 0;
    }
  }
  // REQ_END is queued and flushed, then everything is consumed before the worker threads close.
  SendRequest(REQ_END, nullptr, nullptr);
  FlushPendingReqsLocked();
  WaitForConsumeQueue();
  if (!noWriterForTest_) CloseWorkThreads();
  readIo_.reset();
  endTick_ = static_cast<int64_t>(platform::TickCount64());
  t_speed = nullptr;
  runningReaders_ = 0;
  if (info_.notify) info_.notify->PostNotify(END_NOTIFY);
}

// ------------------------------------------------------------------------------ one level

bool Tarvo::ReadProc(size_t srcDirLen, size_t dstDirLen, bool needDst, int parentFilter, int srcIdx,
                     const std::string& singleName) {
  SpeedWait();
  // Same-directory renames need the destination listing to pick free "(N)" names.
  needDst = needDst || sameDirRename_;
  // This level's directory records are appended after levelStart and dropped at the end, so
  // dirStatBuf_ works as a stack across the recursion.
  size_t levelStart = dirStatBuf_.used();
  // Identities of the directories on the current path: a followed link that leads back to one
  // of them is not entered again.
  bool pushedId = false;
  // Identities matter only when links are followed, since only then can a link lead back up the
  // path.
  if (info_.flags & FOLLOW_REPARSE) {
    auto m = platform::GetMeta(srcPath_.substr(0, srcDirLen), true);
    if (m.ok()) {
      pathIds_.push_back({m->dev, m->ino});
      pushedId = true;
    }
  }
  // On different drives the writer lists the destination, so each drive is touched by one
  // thread only.
  bool delegated = needDst && !isSameDisk_;
  // The writer thread picks up this job in ServeDelegatedLocked while the reader lists the source.
  if (delegated) {
    std::lock_guard<std::mutex> lk(reqMutex_);
    dstJob_ = DstListJob{};
    dstJob_.pending = true;
    dstJob_.dir = dstPathR_.substr(0, dstDirLen);
    dstJob_.singleName = singleName;
    reqCond_.notify_all();
  }
  bool ok = ReadDirEntry(srcDirLen, needDst, singleName);
  bool dstListed = false;
  if (needDst) {
    if (delegated) {
      std::unique_lock<std::mutex> lk(reqMutex_);
      while (!dstJob_.done && !IsAbort()) WaitReqCond(lk, 100);
      dstListed = dstJob_.done && dstJob_.ok;
      dstJob_ = DstListJob{};
    } else if (ok) {
      bool exists = false;
      // On the same disk the reader lists the destination itself, and only when the source listing
      // succeeded.
      dstListed = ReadDstStat(dstPathR_.substr(0, dstDirLen), singleName, &exists);
    }
    if (dstListed) BuildDstTable();
  }
  (void)parentFilter;
  // Entries are processed only when the source was listed and, if needed, the destination too.
  if (ok && (!needDst || dstListed) && !IsAbort()) {
    ReadFilesProc(srcDirLen, dstDirLen, dstListed);
    if (!IsAbort()) ReadDirsProc(srcDirLen, dstDirLen, dstListed, levelStart, srcIdx);
  }
  dirStatBuf_.SetUsed(levelStart);
  if (pushedId) pathIds_.pop_back();
  return true;
}

bool Tarvo::IsDestinationDir(const std::string& path, const FileStat* st) {
  // A destination inside the source must not be listed as part of the source while it is
  // filled, or the copy would nest itself without end. The directory that receives this
  // source's entries is recognised by its path and, once it exists, by its identity.
  std::string p = path;
  p = platform::StripTrailingSeps(std::move(p));
  // A matching path is accepted at once. Otherwise the device must match, and the target's
  // identity is then fetched lazily; it is retried on later calls while the target does not yet
  // exist.
  if (p == dstTargetPath_) return true;
  if (st->dev != dstDev_) return false;
  if (!dstTargetId_.known) {
    auto m = platform::GetMeta(dstTargetPath_, true);
    if (m.ok()) dstTargetId_ = {true, m->dev, m->ino};
  }
  return dstTargetId_.known && st->dev == dstTargetId_.dev && st->ino == dstTargetId_.ino;
}

bool Tarvo::ReadDirEntry(size_t srcDirLen, bool hashed, const std::string& singleName) {
  // File records live for one directory only, unlike directory records, which stack.
  fileStatBuf_.SetUsed(0);
  std::string dir = srcPath_.substr(0, srcDirLen);
  std::vector<platform::DirEntry> entries;
  if (!singleName.empty()) {
    std::string p = dir + singleName;
    auto m = platform::GetMeta(p, false);
    if (!m.ok()) {
      cur_.load()->Add(C_rErrDirs, 1);
      ConfirmErr("FindFirstFileEx", &p, 0, m.status().code());
      return false;
    }
    entries.push_back({singleName, m.value()});
  } else {
    Status s = platform::ListDir(dir, &entries);
    if (!s.ok()) {
      cur_.load()->Add(C_rErrDirs, 1);
      std::string shown = dir;
      ConfirmErr("FindFirstFileEx", &shown, 0, s.code());
      return false;
    }
  }
  bool follow = info_.flags & FOLLOW_REPARSE;
  for (auto& e : entries) {
    if (IsAbort()) return false;
    // A followed link takes its target's metadata. It is a loop when that target's identity equals
    // a directory on the current path. If the target cannot be read, the entry keeps its link
    // metadata and is not treated as a loop.
    if (e.meta.isLink() && follow) {
      // Followed links take the metadata of their target.
      auto t = platform::GetMeta(dir + e.name, true);
      if (t.ok()) e.meta = t.value();
      bool loop = false;
      for (const auto& id : pathIds_)
        loop |= t.ok() && id.first == e.meta.dev && id.second == e.meta.ino;
      // Only a loop to a directory is skipped; a link to a file is still processed.
      if (loop && e.meta.isDir()) {
        std::string p = dir + e.name;
        WriteErrLog("Skip (link to a directory on its own path) : " + p);
        continue;
      }
    }
    if (e.meta.special) {
      // FIFOs, sockets and device nodes hold no data to copy, and opening a FIFO would block
      // until a writer appears: they are left out, with a note in the error text.
      WriteErrLog("Skip (not a regular file) : " + dir + e.name);
      cur_.load()->Add(C_filterSkips, 1);
      continue;
    }
    bool isDir = e.meta.isDir();
    if (info_.debugFlags & 4) {
      platform::CalendarTime m = platform::UtcCalendar(e.meta.lastWriteTime);
      char line[512];
      snprintf(line, sizeof line,
               "DBG(%s):mt=%d/%02d/%02d-%02d:%02d:%02d.%07d atr=%06x rsv=%x sz=%lld fn=%.99s",
               "dir(s)", m.year, m.month, m.day, m.hour, m.minute, m.second, m.fraction100ns,
               e.meta.attributes, e.meta.reparseTag, static_cast<long long>(e.meta.size),
               e.name.c_str());
      FileLog(line, FL_ERRMSG, -1, -1);
    }
    FileStat* st;
    if (isDir) {
      st = AddStat(&dirStatBuf_, e, hashed);
      if (st && IsDestinationDir(dir + e.name, st)) {
        // The record just added is last in the buffer, so shrinking by its size removes it.
        dirStatBuf_.SetUsed(dirStatBuf_.used() - static_cast<size_t>(st->size));
        continue;
      }
    } else {
      st = AddStat(&fileStatBuf_, e, hashed);
    }
    if (!st) {
      // A full buffer stops the whole run, not just this directory.
      ConfirmErr(isDir ? "Can't alloc memory(dirStatBuf)" : "Can't alloc memory(fileStatBuf)",
                 nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
    st->filterResult = kFilterAccepted;
  }
  return true;
}

bool Tarvo::ListDstInto(const std::string& dstDir, const std::string& singleName, bool* exists) {
  // The buffer and index hold one destination directory at a time.
  dstStatBuf_.SetUsed(0);
  dstIndex_.clear();
  std::vector<platform::DirEntry> entries;
  *exists = false;
  if (!singleName.empty()) {
    auto m = platform::GetMeta(dstDir + singleName, false);
    // A missing single entry yields an empty listing, not an error.
    if (m.ok()) entries.push_back({singleName, m.value()});
    *exists = true;
  } else {
    Status s = platform::ListDir(dstDir, &entries);
    if (!s.ok()) {
      // A missing destination directory counts as an empty listing, with exists left false.
      if (platform::IsError(s.code(), platform::Err::kNotFound)) return true;
      cur_.load()->Add(C_wErrDirs, 1);
      std::string shown = dstDir;
      ConfirmErr("FindFirstFileEx(stat)", &shown, 0, s.code());
      return false;
    }
    *exists = true;
  }
  bool follow = info_.flags & FOLLOW_REPARSE;
  for (auto& e : entries) {
    // Links are followed as on the source side, so both sides compare target metadata.
    if (e.meta.isLink() && follow) {
      auto t = platform::GetMeta(dstDir + e.name, true);
      if (t.ok()) e.meta = t.value();
    }
    FileStat* st = AddStat(&dstStatBuf_, e, true);
    if (!st) {
      ConfirmErr("Can't alloc memory(dstStatBuf)", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
    dstIndex_.push_back(st);
  }
  return true;
}

bool Tarvo::ReadDstStat(const std::string& dstDir, const std::string& singleName, bool* exists) {
  return ListDstInto(dstDir, singleName, exists);
}

void Tarvo::BuildDstTable() {
  // OR-ing with 7 gives at least 7 buckets: 0 entries give 7, 10 give 15, 16 give 23.
  size_t buckets = dstIndex_.size() | 7;
  dstTable_.assign(buckets, nullptr);
  // Appending at the tail keeps each chain in listing order.
  std::vector<FileStat*> tails(buckets, nullptr);
  for (FileStat* st : dstIndex_) {
    st->hashNext = nullptr;
    size_t b = st->hash % buckets;
    if (tails[b])
      tails[b]->hashNext = st;
    else
      dstTable_[b] = st;
    tails[b] = st;
  }
}

FileStat* Tarvo::LookupDst(const FileStat* src) const {
  if (dstTable_.empty()) return nullptr;
  for (FileStat* d = dstTable_[src->hash % dstTable_.size()]; d; d = d->hashNext) {
    // Equal hashes are checked first, so most non-matches skip strcmp.
    if (d->hash == src->hash && std::strcmp(d->upperName, src->upperName) == 0) return d;
  }
  return nullptr;
}

// Runs on the writer with the lock held, and releases it during the listing. The reader touches
// dstStatBuf_ only after seeing done, so the two never overlap.
void Tarvo::ServeDelegatedLocked(std::unique_lock<std::mutex>& lk) {
  if (!dstJob_.pending || dstJob_.done) return;
  std::string dir = dstJob_.dir, single = dstJob_.singleName;
  lk.unlock();
  bool exists = false;
  bool ok = ListDstInto(dir, single, &exists);
  lk.lock();
  dstJob_.ok = ok;
  dstJob_.exists = exists;
  dstJob_.done = true;
  dstJob_.pending = false;
  reqCond_.notify_all();
}

// ------------------------------------------------------------------------------ files

bool Tarvo::CompareFile(FileStat* src, FileStat* dst) {
  // In same-directory rename mode every file is copied under a new name.
  if (sameDirRename_) return true;
  dst->statFlags |= MATCHED;
  if (std::strcmp(src->cFileName, dst->cFileName) != 0)
    src->statFlags |= CASE_CHANGED;
  else
    src->statFlags &= static_cast<uint8_t>(~CASE_CHANGED);
  if (info_.debugFlags & 1) {
    char line[640];
    snprintf(line, sizeof line,
             "DBG(compare): mode:%d flag=%llx fs=%x/%x grace=%lld/%lld mtime=%llx/%llx "
             "ctime=%llx/%llx attr=%x/%x resv=%x/%x size=%lld/%lld fname=%.99s",
             info_.overWrite, static_cast<unsigned long long>(info_.flags), srcFsFlags_,
             dstFsFlags_, static_cast<long long>(grace_),
             static_cast<long long>(info_.timeDiffGrace),
             static_cast<unsigned long long>(src->ftLastWriteTime),
             static_cast<unsigned long long>(dst->ftLastWriteTime),
             static_cast<unsigned long long>(src->ftCreationTime),
             static_cast<unsigned long long>(dst->ftCreationTime), src->dwFileAttributes,
             dst->dwFileAttributes, src->reparseTag, dst->reparseTag,
             static_cast<long long>(src->fileSize), static_cast<long long>(dst->fileSize),
             src->cFileName);
    FileLog(line, FL_ERRMSG, -1, -1);
  }
  OverwriteDecision d = IsOverWriteFile(info_.overWrite, *src, *dst, MakeCompareEnv());
  if (d == OverwriteDecision::kIllegalRule) {
    ConfirmErr("Illegal overwrite mode", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  bool follow = info_.flags & FOLLOW_REPARSE;
  // A file is skipped only if the rule says skip and both sides are links or both are not. Links
  // that are followed never block a skip. A link replacing a file, or the reverse, is always
  // copied.
  bool skip = d == OverwriteDecision::kSkip && (follow || src->isReparse() == dst->isReparse());
  if (skip) {
    Counters* c = cur_;
    c->Add(C_skipFiles, 1);
    c->Add(C_skipTrans, dst->fileSize);
    // A skipped file whose name case differs still gets a case-change request, after any pending
    // directories are created.
    if (src->statFlags & CASE_CHANGED) {
      FlushMkdirQueue();
      SendRequest(REQ_CASE_CHANGE, nullptr, src);
    }
    return false;
  }
  // Marks a destination link to be replaced, either by a regular file or by followed content.
  if (dst->isReparse() && (!src->isReparse() || follow)) src->statFlags |= REPLACE_REPARSE;
  return true;
}

bool Tarvo::ReadFilesProc(size_t srcDirLen, size_t dstDirLen, bool dstListed) {
  (void)dstDirLen;
  size_t used = fileStatBuf_.used();
  // Records vary in size, so the walk steps by each record's size.
  for (size_t off = 0; off < used && !IsAbort();) {
    FileStat* src = fileStatBuf_.At(off);
    off += static_cast<size_t>(src->size);
    FileStat* dst = dstListed ? LookupDst(src) : nullptr;
    src->fileId = fileIdCounter_++;
    bool copy;
    if (dst)
      copy = CompareFile(src, dst);
    else
      copy = info_.mode != MODE_EXIST_COPY;
    if (!copy || IsAbort()) continue;
    if (sameDirRename_) src->renameCount = FreeRenameCount(dstPathR_.substr(0, dstDirLen), src);
    // Deferred parent directories are created just before the first file that goes into them.
    if (!mkdirQueue_.empty() && !FlushMkdirQueue()) return false;
    cur_.load()->Add(C_readFiles, 1);
    openArray_.push_back(src);
    if (doExec_) {
      std::string path = srcPath_.substr(0, srcDirLen) + src->cFileName;
      // When the open workers refuse the path, the batch, this file included, is read and closed
      // at once.
      if (!QueueOpen(src, path)) {
        ReadQueuedFiles();
        CloseQueuedFiles();
        continue;
      }
    }
    // The batch is read and closed once it holds maxOpenFiles files, at least 1.
    if (openArray_.size() >= static_cast<size_t>(std::max(1, info_.maxOpenFiles))) {
      SpeedWait();
      ReadQueuedFiles();
      CloseQueuedFiles();
    }
  }
  ReadQueuedFiles();
  CloseQueuedFiles();
  return !IsAbort();
}

// ------------------------------------------------------------------------------ directories

bool Tarvo::ReadDirsProc(size_t srcDirLen, size_t dstDirLen, bool dstListed, size_t levelStart,
                         int srcIdx) {
  size_t levelEnd = dirStatBuf_.used();
  CompareEnv env = MakeCompareEnv();
  // Directories get a matching pass first. Their sizes are both 0, so OW_DIFF marks DIR_UNCHANGED
  // exactly when their times agree within the grace.
  if (dstListed) {
    for (size_t off = levelStart; off < levelEnd;) {
      FileStat* d = dirStatBuf_.At(off);
      off += static_cast<size_t>(d->size);
      FileStat* dst = LookupDst(d);
      if (!dst) {
        d->statFlags &= static_cast<uint8_t>(~MATCHED);
        continue;
      }
      if (std::strcmp(d->cFileName, dst->cFileName) != 0) d->statFlags |= CASE_CHANGED;
      d->statFlags |= MATCHED;
      dst->statFlags |= MATCHED;
      if (IsOverWriteFile(OW_DIFF, *d, *dst, env) == OverwriteDecision::kSkip)
        d->statFlags |= DIR_UNCHANGED;
    }
  }
  bool follow = info_.flags & FOLLOW_REPARSE;
  for (size_t off = levelStart; off < levelEnd && !IsAbort();) {
    FileStat* d = dirStatBuf_.At(off);
    off += static_cast<size_t>(d->size);
    cur_.load()->Add(C_readDirs, 1);
    // Both paths are cut back to the parent and extended with this child's name and a separator.
    srcPath_.resize(srcDirLen);
    srcPath_ += d->cFileName;
    srcPath_ += platform::kPathSep;
    d->fileId = fileIdCounter_++;
    bool existsAtDst = dstListed && (d->statFlags & MATCHED);
    dstPathR_.resize(dstDirLen);
    dstPathR_ += d->cFileName;
    dstPathR_ += platform::kPathSep;
    // In the delete pass or MODE_EXIST_COPY, directories missing at the destination are not
    // entered.
    if ((delPhase_ || info_.mode == MODE_EXIST_COPY) && !existsAtDst) continue;
    if (sameDirRename_) {
      d->renameCount = FreeRenameCount(dstPathR_.substr(0, dstDirLen), d);
      // A renamed directory is new at the destination, so it is created and its listing is not
      // needed.
      existsAtDst = false;
    }
    bool isReparse = d->isReparse() && !follow;
    MkdirEntry me;
    me.stat = d;
    me.srcPathLen = srcPath_.size();
    me.dstPathLen = dstPathR_.size();
    me.needExt = doExec_ && isReparse;
    me.needMkdir = !(existsAtDst || delPhase_);
    me.isReparse = isReparse;
    mkdirQueue_.push_back(me);
    // The entry is flushed at once for links, or when empty directories are kept. Otherwise it
    // waits in the queue until something is put inside it.
    if (d->filterResult == kFilterAccepted && (isReparse || !(info_.flags & SKIP_EMPTYDIR))) {
      if (!FlushMkdirQueue()) return false;
    }
    if (isReparse) {
      // A link still queued here is counted as skipped and dropped; it is never descended.
      if (!mkdirQueue_.empty() && mkdirQueue_.back().stat == d) {
        cur_.load()->Add(C_skipDirs, 1);
        mkdirQueue_.pop_back();
      }
      continue;
    }
    ReadProc(srcPath_.size(), dstPathR_.size(), dstListed && existsAtDst, d->filterResult, srcIdx,
             "");
    if (IsAbort()) return false;
    // An empty queue means this directory was sent, so its end is announced. If its own entry is
    // still last, nothing went into it and it is dropped as skipped.
    if (mkdirQueue_.empty()) {
      SendRequest(REQ_DIR_END, nullptr, nullptr);
    } else if (mkdirQueue_.back().stat == d) {
      cur_.load()->Add(C_skipDirs, 1);
      mkdirQueue_.pop_back();
    }
  }
  sameDirRename_ = false;  // applies only to the entries directly inside the source directory
  srcPath_.resize(srcDirLen);
  dstPathR_.resize(dstDirLen);
  return !IsAbort();
}

int Tarvo::FreeRenameCount(const std::string& dstDir, const FileStat* st) const {
  // The first "(N)" name that nothing at the destination uses yet.
  for (int n = 1; n < 100000; ++n) {
    if (!platform::GetMeta(dstDir + RenamedName(st->cFileName, n, st->isDir()), false).ok())
      return n;
  }
  return 100000;
}

bool Tarvo::FlushMkdirQueue() {
  // Sends queued directories in order, parents first. A directory that must be created gets
  // REQ_DIR_NEW; one that already exists gets REQ_DIR_EXIST.
  for (const MkdirEntry& me : mkdirQueue_) {
    if (IsAbort()) return false;
    ReqCmd cmd = me.needMkdir ? REQ_DIR_NEW : REQ_DIR_EXIST;
    if (me.isReparse && doExec_) {
      // A link copied as such carries its target as data.
      std::string path = srcPath_.substr(0, me.srcPathLen - 1);
      auto target = platform::ReadSymlink(path);
      if (!target.ok()) {
        cur_.load()->Add(C_rErrDirs, 1);
        ConfirmErr("ReadReparse(Dir)", &path, 0, target.status().code());
        // An unreadable link is counted and left out, while the rest of the queue is still sent.
        continue;
      }
      const std::string& t = target.value();
      int64_t prev = 0;
      ReqHeader* h = GetReqBuf(sizeof(ReqHeader) + me.stat->minSize, static_cast<int64_t>(t.size()),
                               static_cast<int64_t>(t.size()), me.stat->fileId, &prev);
      if (!h) return false;
      std::memcpy(h->buf, t.data(), t.size());
      h->readSize = static_cast<uint32_t>(t.size());
      me.stat->repSize = static_cast<int32_t>(t.size());
      if (!SendRequest(cmd, h, me.stat)) return false;
    } else if (!SendRequest(cmd, nullptr, me.stat)) {
      return false;
    }
  }
  mkdirQueue_.clear();
  return true;
}

}  // namespace tvc
