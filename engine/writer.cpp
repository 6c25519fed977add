// The writer thread: request dispatch and the destination root.
#include "engine/writer.h"

#include <algorithm>
#include <cstring>

#include "engine/dst_name.h"
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/verifier.h"
#include "path/posix_path.h"
#include "platform/error.h"

namespace tvc {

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
  rootDir_.Close();
  rootStatus_ = Status::Ok();
  notedKinds_.clear();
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
  WriteProc(dstBaseLen_, &rootDir_);
  CancelWrites();
  rootDir_.Close();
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

// The directory of a level, ready for use: the root is opened the first time it is needed
// (it may be made by the job only). Null when it cannot be opened; rootStatus_ says why.
const platform::Dir* Writer::Usable(const platform::Dir* dir) {
  if (dir != &rootDir_ || rootDir_.valid()) return dir;
  // The root is the user's path: a link on it is followed as the user wrote it.
  auto opened = engine_->env()->OpenDir(engine_->dst().base, true);
  if (!opened.ok()) {
    rootStatus_ = opened.status();
    return nullptr;
  }
  rootDir_ = std::move(opened.value());
  return &rootDir_;
}

// A refused attribute of an entry that was written all the same: a note, not an error (the
// copy is complete; a file system may not keep every mode bit or time, vfat for one). Every
// refusal is in the per-file records; the error text names the first one of each kind only, so
// that a copy to such a volume does not drown real errors.
void Writer::NoteRefused(const char* what, const Status& cause) {
  if (engine_->IsAbort() || engine_->preSearch()) return;
  std::string line = Tarvo::ErrorLine(what, &dstPath_, 0, cause);
  if (notedKinds_.insert(what).second) engine_->WriteErrLog(line);
  if (engine_->fileLogEnabled()) engine_->FileLog(line, FL_ERRMSG, -1, -1);
}

// Handles requests until the end of the current directory level (REQ_DIR_END) or of the job.
bool Writer::WriteProc(size_t dirLen, const platform::Dir* dir) {
  bool ok = true;
  Verifier* ver = engine_->verifier();
  while (!Aborted() && !gotEnd_) {
    // Verification: another thread waits for the files written so far to be proven.
    if (ver->FlushWanted()) ver->FlushDst(Verifier::Flush::kDrain, &speed_, sameDisk_);
    if (!Receive(false, 0)) return false;
    ReqHeader* h = writeReq_;
    switch (h->cmd) {
      case REQ_END:
        gotEnd_ = true;
        // Verification: everything written is read back before the job ends.
        if (ver->verifying() && !Aborted())
          ver->FlushDst(Verifier::Flush::kFinal, &speed_, sameDisk_);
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
        ok = WriteEntryRequest(dirLen, dir);
        if (Aborted()) return false;
        break;
      case REQ_CASE_CHANGE:
        // Names that differ only in case are different names on a case-sensitive volume;
        // the rename is meaningful only where the volume folds case.
        if (engine_->writeEnabled()) {
          if (const platform::Dir* d = Usable(dir)) {
            std::string name = h->stat()->cFileName;
            (void)engine_->env()->RenameFile(platform::PathAt(*d, name),
                                             platform::PathAt(*d, name));
          }
        }
        break;
      case REQ_DIR_NEW:
      case REQ_DIR_EXIST:
        ok = WriteDirProc(dirLen, dir);
        break;
      case REQ_DELETE:
        ok = engine_->info().mode == MODE_SYNC ? SyncDeleteProc(dirLen, dir)
                                               : DeleteEntryProc(dirLen, dir);
        break;
      case REQ_DIR_END:
        return ok && !Aborted();
      case REQ_FILE_CONT:
      case REQ_FILE_ABORT:
      case REQ_ACL:
      case REQ_EADATA:
      case REQ_STREAM:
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
bool Writer::WriteEntryRequest(size_t dirLen, const platform::Dir* dir) {
  const FileStat* st = writeReq_->stat();
  std::string name = DstName(st);
  dstPath_.resize(dirLen);
  dstPath_ += name;
  engine_->SetCurPath(dstPath_);
  if (engine_->writeEnabled()) return WriteFileProc(Usable(dir), name);
  // Nothing is written: the record says what the real run would write, in its words.
  const bool hardLink = writeReq_->cmd == REQ_HARDLINK;
  bool reparse = st->isReparse() && !(engine_->info().flags & FOLLOW_REPARSE);
  if (!hardLink && !reparse && ListingMeetsDirectory()) {
    // A copy finds a directory holding the file's name and leaves it: the error it reports.
    Counters& c = engine_->counters();
    c.Add(C_wErrFiles, 1);
    c.Add(C_wErrTrans, st->fileSize);
    engine_->ConfirmErr("CreateFile", &dstPath_, 0,
                        Status::Error(platform::ErrorCode(platform::Err::kIsDirectory)));
    return false;
  }
  if (engine_->fileLogEnabled()) {
    if (hardLink)
      engine_->FileLog(dstPath_, FL_HARDLINK, st->ftLastWriteTime, -1);
    else
      engine_->FileLog(dstPath_, reparse ? FL_REPARSE : FL_FILE, st->ftLastWriteTime, st->fileSize);
  }
  Counters& c = engine_->counters();
  if (hardLink) {
    c.Add(C_linkFiles, 1);
  } else {
    c.Add(C_writeFiles, 1);
    c.Add(C_writeTrans, st->fileSize);
  }
  if (engine_->moveMode()) engine_->SetMoveState(st->fileId, true);
  return true;
}

bool Writer::ListingMeetsDirectory() {
  // The estimate pass writes nothing either, and reports nothing: the real pass will.
  const int32_t mode = engine_->info().mode;
  if (!engine_->listingOnly() || (mode != MODE_COPY && mode != MODE_EXIST_COPY)) return false;
  auto m = engine_->env()->GetMeta(dstPath_, false);
  return m.ok() && m->isDir() && !m->isLink();
}

bool Writer::ListingMeetsFile(const FileStat& st) {
  const int32_t mode = engine_->info().mode;
  if (!engine_->listingOnly() || (mode != MODE_COPY && mode != MODE_EXIST_COPY)) return false;
  if (st.statFlags & DST_NOT_DIR) return true;
  auto m = engine_->env()->GetMeta(dstPath_, false);
  return m.ok() && !m->isDir() && !m->isLink() && !m->special;
}

bool Writer::MakeDirWithParents(size_t len) {
  Env* env = engine_->env();
  std::string root = StripTrailingSep(dstPath_.substr(0, len));
  auto meta = env->GetMeta(root, true);
  if (meta.ok() && meta->isDir()) return true;
  if (engine_->info().mode == MODE_EXIST_COPY) return false;
  if (engine_->writeEnabled()) {
    // The directories that are missing now are the ones this job makes.
    std::vector<std::string> missing;
    std::string at = root;
    while (!env->GetMeta(at, true).ok()) {
      missing.push_back(at);
      std::string parent;
      if (!ParentDir(at, parent)) break;
      at = parent;
    }
    if (!env->MakeDirectories(root).ok()) return false;
    for (const std::string& made : missing) engine_->NoteMadeDir(made);
  }
  if (engine_->listingOnly() || engine_->fileLogEnabled()) engine_->FileLog(root, FL_DIR, -1, -1);
  engine_->counters().Add(C_writeDirs, 1);
  return true;
}

}  // namespace tvc
