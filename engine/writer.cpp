// The writer thread: request dispatch, the destination root, and directories.
#include "engine/writer.h"

#include <algorithm>
#include <cstring>

#include "engine/dst_name.h"
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "path/posix_path.h"
#include "platform/error.h"

namespace tvc {

namespace {
constexpr uint32_t kDirCreateMode = 0700;  // until the contents are written; then the source's
}  // namespace

Writer::Writer(Tarvo* engine, ReqRing* ring) : engine_(engine), ring_(ring) {}

bool Writer::Aborted() const {
  return engine_->IsAbort();
}

void Writer::StartJob() {
  writeReq_ = nullptr;
  flushHint_ = false;
  gotEnd_ = false;
  dstPath_ = engine_->dst().base;
  dstBaseLen_ = dstPath_.size();
  sameDisk_ = false;
  maxWriteSize_ = std::max<int64_t>(engine_->info().maxOvlSize, kMiB);
  wSlots_.clear();
  curFile_ = nullptr;
}

void Writer::Run() {
  Env* env = engine_->env();
  speed_ = SpeedRecord{};
  speed_.net = engine_->dst().fsFlags & platform::FS_NET;
  speed_.ssd = engine_->dst().fsFlags & platform::FS_SSD;
  writeIo_ = env->NewAsyncIo(static_cast<unsigned>(std::max(1, engine_->info().maxOvlNum)));
  WriteProc(dstBaseLen_);
  CancelWrites();
  writeIo_.reset();
  // Whatever is left is given back, so the reader never waits for a writer that is gone.
  ring_->ReleaseAll();
}

bool Writer::Receive(bool keepCurrent, int releaseCount) {
  bool intact = true;
  writeReq_ = ring_->Take(keepCurrent, releaseCount, &speed_, &flushHint_, &intact);
  if (!writeReq_) return false;
  if (!intact) {
    engine_->Trace("canary: serial=%llu cmd=%u check=%08x/%08x\n",
                   static_cast<unsigned long long>(writeReq_->reqSerial), writeReq_->cmd,
                   writeReq_->check[0], writeReq_->check[1]);
    engine_->ConfirmErr("Internal Error(canaryw)", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  return true;
}

std::string Writer::DstName(const FileStat* st) const {
  return RenamedName(st->cFileName, st->renameCount, st->isDir());
}

// Handles requests until the end of the current directory level (REQ_DIR_END) or of the job.
bool Writer::WriteProc(size_t dirLen) {
  bool ok = true;
  while (!Aborted() && !gotEnd_) {
    if (!Receive(false, 0)) return false;
    ReqHeader* h = writeReq_;
    switch (h->cmd) {
      case REQ_END:
        gotEnd_ = true;
        return !Aborted();
      case REQ_MKDIR_BASE:
        MakeDirWithParents(dstBaseLen_);  // its failure is reported by the first entry
        break;
      case REQ_NEW_SOURCE:
        sameDisk_ = h->words()[1] != 0;
        ring_->SetConsumerSameDisk(sameDisk_);
        // On separate drives reader and writer may run on processors of their own.
        if (engine_->writerCpu(sameDisk_) >= 0)
          engine_->env()->SetThreadCpu(engine_->writerCpu(sameDisk_));
        break;
      case REQ_FILE:
      case REQ_FILE_EXT:
      case REQ_REVERIFY:
      case REQ_HARDLINK:
        ok = WriteEntryRequest(dirLen);
        if (Aborted()) return false;
        break;
      case REQ_CASE_CHANGE:
        // Names that differ only in case are different names on a case-sensitive volume;
        // the rename is meaningful only where the volume folds case.
        dstPath_.resize(dirLen);
        dstPath_ += h->stat()->cFileName;
        if (engine_->writeEnabled()) (void)engine_->env()->RenameFile(dstPath_, dstPath_);
        break;
      case REQ_DIR_NEW:
      case REQ_DIR_EXIST:
        ok = WriteDirProc(dirLen);
        break;
      case REQ_DIR_END:
        return ok && !Aborted();
      case REQ_FILE_CONT:
      case REQ_FILE_ABORT:
      case REQ_ACL:
      case REQ_EADATA:
      case REQ_EXT_END:
        break;  // the rest of a file that failed: nothing to do at this level
      default:
        engine_->Trace("illegal request: serial=%llu cmd=%u\n",
                       static_cast<unsigned long long>(h->reqSerial), h->cmd);
        engine_->ConfirmErr("Illegal Request (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
        return false;
    }
  }
  return ok && !Aborted();
}

// A file, link or hard-link request: written, or only recorded when nothing is written.
bool Writer::WriteEntryRequest(size_t dirLen) {
  const FileStat* st = writeReq_->stat();
  dstPath_.resize(dirLen);
  dstPath_ += DstName(st);
  engine_->SetCurPath(dstPath_);
  if (engine_->writeEnabled()) return WriteFileProc();
  bool reparse = st->isReparse() && !(engine_->info().flags & FOLLOW_REPARSE);
  if (engine_->fileLogEnabled())
    engine_->FileLog(dstPath_, reparse ? FL_REPARSE : FL_FILE, st->ftLastWriteTime, st->fileSize);
  Counters& c = engine_->counters();
  c.Add(C_writeFiles, 1);
  c.Add(C_writeTrans, st->fileSize);
  return true;
}

bool Writer::MakeDirWithParents(size_t len) {
  Env* env = engine_->env();
  std::string root = StripTrailingSep(dstPath_.substr(0, len));
  auto meta = env->GetMeta(root, true);
  if (meta.ok() && meta->isDir()) return true;
  if (engine_->info().mode == MODE_EXIST_COPY) return false;
  if (engine_->writeEnabled() && !env->MakeDirectories(root).ok()) return false;
  if (engine_->listingOnly() || engine_->fileLogEnabled()) engine_->FileLog(root, FL_DIR, -1, -1);
  engine_->counters().Add(C_writeDirs, 1);
  return true;
}

bool Writer::ApplyDirMeta(const std::string& path, const FileStat& saved) {
  Env* env = engine_->env();
  bool reparse = saved.isReparse() && !(engine_->info().flags & FOLLOW_REPARSE);
  Status t = env->SetPathTimes(path, saved.ftLastAccessTime, saved.ftLastWriteTime);
  if (!reparse && !env->SetPathMode(path, saved.mode & 07777).ok()) return false;
  return t.ok();
}

// Creates the directory (or the directory link) of a REQ_DIR_NEW; an existing directory is
// used as it is. False with the failure reported.
bool Writer::CreateDirEntry(const FileStat& st, bool isReparse, const std::string& target,
                            bool* created) {
  Env* env = engine_->env();
  *created = false;
  Status s;
  if (isReparse) {
    s = CreateSymlinkReplacing(env, target, dstPath_);
    *created = s.ok();
  } else {
    s = env->MakeDirectory(dstPath_, kDirCreateMode);
    if (!s.ok() && platform::IsError(s.code(), platform::Err::kExists)) {
      auto m = env->GetMeta(dstPath_, true);
      if (m.ok() && m->isDir()) return true;
    }
    *created = s.ok();
  }
  if (!s.ok()) {
    engine_->counters().Add(C_wErrDirs, 1);
    engine_->ConfirmErr(isReparse ? "SetDirExtData(reparse)" : "CreateDirectory", &dstPath_, 0, s);
    return false;
  }
  if (!isReparse) {
    if (engine_->fileLogEnabled() && engine_->info().mode != MODE_VERIFY)
      engine_->FileLog(dstPath_, FL_DIR, st.ftLastWriteTime, -1);
    engine_->counters().Add(C_writeDirs, 1);
  }
  return true;
}

bool Writer::WriteDirProc(size_t dirLen) {
  ReqHeader* h = writeReq_;
  // The request is released when the next one is received: keep what is needed until the
  // contents are written.
  const FileStat* reqStat = h->stat();
  std::vector<char> saved(reinterpret_cast<const char*>(reqStat),
                          reinterpret_cast<const char*>(reqStat) + reqStat->minSize);
  const auto* st = reinterpret_cast<const FileStat*>(saved.data());
  const bool isNew = h->cmd == REQ_DIR_NEW;
  const bool isReparse = st->isReparse() && !(engine_->info().flags & FOLLOW_REPARSE);
  const bool writing = engine_->writeEnabled();
  std::string target;
  if (isReparse && h->readSize > 0) target.assign(h->buf, h->readSize);
  dstPath_.resize(dirLen);
  dstPath_ += DstName(st);
  size_t nameEnd = dstPath_.size();
  bool ok = true;
  if (isNew) {
    bool created = true;
    if (writing) ok = CreateDirEntry(*st, isReparse, target, &created);
    if (ok && !writing && !isReparse) {
      if (engine_->fileLogEnabled() && engine_->info().mode != MODE_VERIFY)
        engine_->FileLog(dstPath_, FL_DIR, st->ftLastWriteTime, -1);
      engine_->counters().Add(C_writeDirs, 1);
    }
  }
  bool contentsOk = true;
  if (!isReparse) {
    // A directory link's contents are never written: the link itself is re-created.
    dstPath_ += '/';
    contentsOk = WriteProc(dstPath_.size());
    if (Aborted()) return false;
    dstPath_.resize(nameEnd);
  }
  if (writing && (ok || !isNew) && !ApplyDirMeta(dstPath_, *st) && isReparse && isNew) {
    // A directory link made by this job whose data cannot be set is removed again.
    (void)engine_->env()->RemoveFile(dstPath_);
    return false;
  }
  if (ok && isNew && isReparse) {
    if (engine_->fileLogEnabled())
      engine_->FileLog(dstPath_, FL_DIR | FL_REPARSE, st->ftLastWriteTime, -1);
    engine_->counters().Add(C_writeDirs, 1);
  }
  return ok && contentsOk && !Aborted();
}

}  // namespace tvc
