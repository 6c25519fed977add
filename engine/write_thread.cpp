// Destination writing: the writer takes requests off the write queue in order and turns them
// into directories, files and links at the destination. Directories are walked by recursion
// that mirrors the reader's, so a directory's times and mode are applied after its contents.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/dst_name.h"
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "platform/cpu.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/time.h"

namespace tvc {

namespace {
// Speed record of the writer thread, reset at each WriteThread start; the waits in RecvRequest are
// added to it.
thread_local SpeedRecord t_writerSpeed;
// Set by REQ_END so that every nested WriteProc level leaves its loop, not just the innermost one.
thread_local bool t_gotEnd = false;
constexpr uint32_t kDirCreateMode = 0700;  // until the contents are written; then the source's
}  // namespace

std::string Tarvo::DstName(const FileStat* st) const {
  return RenamedName(st->cFileName, st->renameCount, st->isDir());
}

// Stored under reqMutex_, the lock that also guards the request queues.
void Tarvo::SetFailedFileId(uint64_t id) {
  std::lock_guard<std::mutex> lk(reqMutex_);
  failedFileId_ = id;
}

// Runs the writer for one job. The queue depth is maxOvlNum, at least 1. WriteProc starts at the
// destination base. Afterwards every write still queued is cancelled before the requests whose
// buffers they use are released.
void Tarvo::WriteThread() {
  t_writerSpeed = SpeedRecord{};
  t_writerSpeed.net = dstFsFlags_ & platform::FS_NET;
  t_writerSpeed.ssd = dstFsFlags_ & platform::FS_SSD;
  t_gotEnd = false;
  writeIo_ = platform::AsyncIo::Create(static_cast<unsigned>(std::max(1, info_.maxOvlNum)));
  dstPath_ = dstBase_;
  dstBaseLen_ = dstPath_.size();
  writerSameDisk_ = isSameDisk_;
  WriteProc(dstBaseLen_);
  CancelWrites();
  std::lock_guard<std::mutex> lk(reqMutex_);
  // Whatever is left is given back, so the reader never waits for a writer that is gone.
  while (!keptReqs_.empty()) ReleaseReq(keptReqs_.PopFront());
  if (writeReq_) ReleaseReq(writeReq_);
  writeReq_ = nullptr;
  while (!writeQueue_.empty()) ReleaseReq(writeQueue_.PopFront());
  while (!pendingList_.empty()) ReleaseReq(pendingList_.PopFront());
  // Wakes any thread waiting on reqCond_ for released requests.
  reqCond_.notify_all();
}

// Without keepCurrent, every kept request and the current one are released. With it, releaseCount
// of the oldest kept requests are released and the current one joins the kept list. It then waits
// for the next request in 100 ms steps, serving delegated work and checking for an abort.
bool Tarvo::RecvRequest(bool keepCurrent, int releaseCount) {
  std::unique_lock<std::mutex> lk(reqMutex_);
  if (!keepCurrent) {
    while (!keptReqs_.empty()) ReleaseReq(keptReqs_.PopFront());
  } else {
    for (int i = 0; i < releaseCount && !keptReqs_.empty(); ++i) ReleaseReq(keptReqs_.PopFront());
  }
  if (writeReq_) {
    if (keepCurrent)
      keptReqs_.PushBack(writeReq_);
    else
      ReleaseReq(writeReq_);
    writeReq_ = nullptr;
  }
  ServeDelegatedLocked(lk);
  while (writeQueue_.empty() && !IsAbort()) {
    uint64_t t0 = platform::TickCount64();
    reqCond_.wait_for(lk, std::chrono::milliseconds(100));
    t_writerSpeed.lastTick += platform::TickCount64() - t0;
    ServeDelegatedLocked(lk);
  }
  if (IsAbort()) return false;
  writeReq_ = writeQueue_.PopFront();
  // Decided at each take: true only when source and destination share a disk and no further
  // request is queued.
  flushHint_ = writerSameDisk_ && writeQueue_.empty();
  lk.unlock();
  // The integrity check runs after unlocking; a failed check stops the job.
  if (!IsQueuedIntact(writeReq_)) {
    Trace("canary: serial=%llu cmd=%u check=%08x/%08x\n",
          static_cast<unsigned long long>(writeReq_->reqSerial), writeReq_->cmd,
          writeReq_->check[0], writeReq_->check[1]);
    ConfirmErr("Internal Error(canaryw)", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

// Handles the requests of one directory level. It recurses through WriteDirProc for each
// subdirectory and returns at that level's REQ_DIR_END. REQ_END, or an abort, ends every level.
bool Tarvo::WriteProc(size_t dirLen) {
  bool ok = true;
  while (!IsAbort() && !t_gotEnd) {
    if (!RecvRequest(false, 0)) return false;
    ReqHeader* h = writeReq_;
    FileStat* st = h->stat();
    switch (h->cmd) {
      case REQ_END:
        t_gotEnd = true;
        return !IsAbort();
      case REQ_MKDIR_BASE:
        MakeDirWithParents(dstBaseLen_);
        break;
      case REQ_NEW_SOURCE:
        // words()[0] is the source index and words()[1] is non-zero when it shares a disk with the
        // destination.
        writerSrcIdx_ = h->words()[0];
        writerSameDisk_ = h->words()[1] != 0;
        {
          // On separate drives reader and writer may run on processors of their own.
          int cpu = (!writerSameDisk_ && share_.cpu[1] >= 0) ? share_.cpu[1] : share_.cpu[0];
          if (cpu >= 0) platform::SetThreadCpu(cpu);
        }
        break;
      case REQ_FILE:
      case REQ_FILE_EXT:
      case REQ_REVERIFY:
      case REQ_HARDLINK: {
        // Drops the previous entry's name, keeping the parent path of dirLen bytes.
        dstPath_.resize(dirLen);
        dstPath_ += DstName(st);
        {
          std::lock_guard<std::mutex> lk(curPathMutex_);
          curPath_ = dstPath_;
        }
        if (writeEnabled_) {
          ok = WriteFileProc(dirLen);
          if (IsAbort()) return false;
        } else {
          // Nothing is written: the entry is logged and counted as if it had been written.
          bool reparse = st->isReparse() && !(info_.flags & FOLLOW_REPARSE);
          if (fileLogEnabled_)
            FileLog(dstPath_, reparse ? FL_REPARSE : FL_FILE, st->ftLastWriteTime, st->fileSize);
          Counters* c = cur_;
          c->Add(C_writeFiles, 1);
          c->Add(C_writeTrans, st->fileSize);
        }
        break;
      }
      case REQ_CASE_CHANGE:
        // Names that differ only in case are different names on a case-sensitive volume;
        // the rename is meaningful only where the volume folds case.
        dstPath_.resize(dirLen);
        dstPath_ += st->cFileName;
        if (writeEnabled_) (void)platform::RenameFile(dstPath_, dstPath_);
        break;
      case REQ_DIR_NEW:
      case REQ_DIR_EXIST:
        ok = WriteDirProc(dirLen);
        break;
      case REQ_DIR_END:
        return ok && !IsAbort();
      // These requests belong to a file whose writing already ended, so they are skipped here.
      case REQ_FILE_CONT:
      case REQ_FILE_ABORT:
      case REQ_ACL:
      case REQ_EADATA:
      case REQ_EXT_END:
        break;
      default:
        Trace("illegal request: serial=%llu cmd=%u\n",
              static_cast<unsigned long long>(h->reqSerial), h->cmd);
        ConfirmErr("Illegal Request (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
        return false;
    }
  }
  return ok && !IsAbort();
}

// len covers the destination base. An existing directory is accepted at once. MODE_EXIST_COPY
// never creates the base. A failed creation returns false without a message.
bool Tarvo::MakeDirWithParents(size_t len) {
  std::string root = dstPath_.substr(0, len);
  root = platform::StripTrailingSeps(std::move(root));
  if (platform::IsDirectory(root)) return true;
  if (info_.mode == MODE_EXIST_COPY) return false;
  if (writeEnabled_) {
    if (!platform::MakeDirectories(root).ok()) return false;  // the first entry reports it
  }
  if (listingOnly_ || fileLogEnabled_) FileLog(root, FL_DIR, -1, -1);
  cur_.load()->Add(C_writeDirs, 1);
  return true;
}

// Times are set for directories and links alike; the mode only where the entry is not a link. A
// mode failure returns false before the time result is looked at.
bool Tarvo::ApplyDirMeta(const std::string& path, const FileStat& saved) {
  bool reparse = saved.isReparse() && !(info_.flags & FOLLOW_REPARSE);
  Status t = platform::SetPathTimes(path, saved.ftLastAccessTime, saved.ftLastWriteTime);
  if (!reparse) {
    Status m = platform::SetPathMode(path, saved.mode & 07777);
    if (!m.ok()) return false;
  }
  return t.ok();
}

// Makes a new directory, or a link to one, at 0700. It writes the contents through a nested
// WriteProc, then applies the source's times and mode, so that writing the contents does not
// change them afterwards.
bool Tarvo::WriteDirProc(size_t dirLen) {
  ReqHeader* h = writeReq_;
  // The request is released when the next one is received: keep what is needed until the
  // contents are written.
  FileStat* reqStat = h->stat();
  std::vector<char> saved(reinterpret_cast<char*>(reqStat),
                          reinterpret_cast<char*>(reqStat) + reqStat->minSize);
  auto* st = reinterpret_cast<FileStat*>(saved.data());
  bool isNew = h->cmd == REQ_DIR_NEW;
  bool isReparse = st->isReparse() && !(info_.flags & FOLLOW_REPARSE);
  std::string target;
  if (isReparse && h->readSize > 0) target.assign(h->buf, h->readSize);
  dstPath_.resize(dirLen);
  dstPath_ += DstName(st);
  size_t nameEnd = dstPath_.size();
  bool ok = true;
  bool created = false;
  if (isNew) {
    if (writeEnabled_) {
      Status s;
      if (isReparse) {
        s = platform::CreateSymlink(target, dstPath_, true);
        if (!s.ok() && platform::IsError(s.code(), platform::Err::kExists)) {
          (void)ForceDeleteFile(dstPath_, FORCE_ATTR);
          s = platform::CreateSymlink(target, dstPath_, true);
        }
      } else {
        s = platform::MakeDirectory(dstPath_, kDirCreateMode);
        // An existing directory with this name is accepted but not counted or logged as created;
        // an existing non-directory makes the request fail.
        if (!s.ok() && platform::IsError(s.code(), platform::Err::kExists) &&
            platform::IsDirectory(dstPath_))
          s = Status::Ok(), created = false;
        else
          created = s.ok();
      }
      if (!s.ok()) {
        cur_.load()->Add(C_wErrDirs, 1);
        ConfirmErr(isReparse ? "SetDirExtData(reparse)" : "CreateDirectory", &dstPath_, 0,
                   s.code());
        ok = false;
      } else if (isReparse) {
        created = true;
      }
    } else {
      created = true;
    }
    if (ok && created && !isReparse) {
      if (fileLogEnabled_ && info_.mode != MODE_VERIFY)
        FileLog(dstPath_, FL_DIR, st->ftLastWriteTime, -1);
      cur_.load()->Add(C_writeDirs, 1);
    }
  }
  bool contentsOk = true;
  // Links have no contents here. For a directory, the separator is appended for the nested level,
  // and the path is cut back to the name afterwards.
  if (!isReparse) {
    dstPath_ += platform::kPathSep;
    contentsOk = WriteProc(dstPath_.size());
    if (IsAbort()) return false;
    dstPath_.resize(nameEnd);
  }
  // Times and mode go to every existing directory and every successfully made entry. A failure on
  // a directory does not change the result; only a new link whose times fail is removed and
  // reported as failed.
  if (writeEnabled_ && (ok || !isNew)) {
    if (!ApplyDirMeta(dstPath_, *st) && isReparse && isNew) {
      (void)platform::RemoveFile(dstPath_);
      return false;
    }
  }
  if (ok && isNew && isReparse && fileLogEnabled_)
    FileLog(dstPath_, FL_DIR | FL_REPARSE, st->ftLastWriteTime, -1);
  if (isReparse && isNew && ok) cur_.load()->Add(C_writeDirs, 1);
  return ok && contentsOk && !IsAbort();
}

}  // namespace tvc
