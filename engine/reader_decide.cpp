// Decisions of one directory level: which files are copied (the overwrite rules), which
// directories are announced to the writer and entered, and the queue of directories whose
// creation waits until something goes into them.
#include <algorithm>
#include <cstring>

#include "engine/dst_name.h"
#include "engine/reader.h"
#include "engine/verifier.h"
#include "filter/filter_types.h"
#include "platform/path_style.h"

namespace tvc {

namespace {}  // namespace

CompareEnv Reader::MakeCompareEnv() const {
  const Info& info = engine_->info();
  uint32_t dstFlags = engine_->dst().fsFlags;
  CompareEnv env;
  env.flags = info.flags;
  env.dlsvt = info.dlsvt;
  env.grace = grace_;
  auto fine = [](uint32_t f) { return (f & (platform::FS_NTFS | platform::FS_REFS)) != 0; };
  auto local = [](uint32_t f) { return !(f & platform::FS_NET); };
  env.bothNtfsLike = fine(srcFsFlags_) && fine(dstFlags);
  env.bothLocalNtfsLike = env.bothNtfsLike && local(srcFsFlags_) && local(dstFlags);
  return env;
}

// ------------------------------------------------------------------------------ files

bool Reader::CompareFile(FileStat* src, FileStat* dst) {
  const Info& info = engine_->info();
  reverified_ = false;
  if (sameDirRename_) return true;
  dst->statFlags |= MATCHED;
  src->statFlags |= MATCHED;
  if (std::strcmp(src->cFileName, dst->cFileName) != 0)
    src->statFlags |= CASE_CHANGED;
  else
    src->statFlags &= static_cast<uint8_t>(~CASE_CHANGED);
  if (info.debugFlags & 1) {
    char line[640];
    snprintf(line, sizeof line,
             "DBG(compare): mode:%d flag=%llx fs=%x/%x grace=%lld/%lld mtime=%llx/%llx "
             "ctime=%llx/%llx attr=%x/%x resv=%x/%x size=%lld/%lld fname=%.99s",
             info.overWrite, static_cast<unsigned long long>(info.flags), srcFsFlags_,
             engine_->dst().fsFlags, static_cast<long long>(grace_),
             static_cast<long long>(info.timeDiffGrace),
             static_cast<unsigned long long>(src->ftLastWriteTime),
             static_cast<unsigned long long>(dst->ftLastWriteTime),
             static_cast<unsigned long long>(src->ftCreationTime),
             static_cast<unsigned long long>(dst->ftCreationTime), src->dwFileAttributes,
             dst->dwFileAttributes, src->reparseTag, dst->reparseTag,
             static_cast<long long>(src->fileSize), static_cast<long long>(dst->fileSize),
             src->cFileName);
    engine_->FileLog(line, FL_ERRMSG, -1, -1);
  }
  OverwriteDecision d = IsOverWriteFile(info.overWrite, *src, *dst, MakeCompareEnv());
  if (d == OverwriteDecision::kIllegalRule) {
    engine_->ConfirmErr("Illegal overwrite mode", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  bool follow = info.flags & FOLLOW_REPARSE;
  // Only an entry of the same kind can be found equal: a FIFO or a directory in the place of
  // a file is never "the copy".
  bool sameKind = !(dst->statFlags & SPECIAL) && dst->isDir() == src->isDir() &&
                  (follow || src->isReparse() == dst->isReparse());
  bool skip = d == OverwriteDecision::kSkip && sameKind;
  if (skip) {
    // The verify command compares a pair that looks the same by its digests.
    if (engine_->listingOnly() && (info.verifyFlags & (VERIFY | VERIFY_FULL)))
      CompareDigest(src, dst);
    Counters& c = engine_->counters();
    c.Add(C_skipFiles, 1);
    c.Add(C_skipTrans, dst->fileSize);
    if (src->statFlags & CASE_CHANGED) {
      FlushMkdirQueue();
      SendStat(REQ_CASE_CHANGE, src);
    }
    return false;
  }
  // A copy whose verification never finished (it still has the provisional time) is verified
  // again rather than copied again. A move removes its source once that proved it (without
  // verification it is copied again: nothing would prove it).
  if ((info.verifyFlags & VERIFY_RECOPY_SKIP) && doExec_ &&
      dst->ftLastWriteTime == kProvisionalWriteTime && !dst->isReparse() && !src->isReparse() &&
      (!RecordsMoves() || engine_->verifier()->verifying())) {
    if (!mkdirQueue_.empty() && !FlushMkdirQueue()) return false;
    reverified_ = true;
    if (RecordsMoves()) {
      MoveList::Entry e = MoveEntryFor(src, srcPath_.size());
      e.present = true;
      engine_->AddMoveEntry(std::move(e));
    }
    if (SendStat(REQ_REVERIFY, src))
      NoteSent(src, srcPath_ + src->cFileName);
    else if (RecordsMoves())
      engine_->SetMoveState(src->fileId, false);
    return false;
  }
  if ((dst->isReparse() && (!src->isReparse() || follow)) || (dst->statFlags & SPECIAL))
    src->statFlags |= REPLACE_REPARSE;
  return true;
}

bool Reader::ReadFilesProc(bool dstListed) {
  const Info& info = engine_->info();
  size_t used = fileStatBuf_.used();
  for (size_t off = 0; off < used && !Aborted();) {
    FileStat* src = fileStatBuf_.At(off);
    off += static_cast<size_t>(src->size);
    FileStat* dst = dstListed ? LookupDst(src) : nullptr;
    src->fileId = fileIdCounter_++;
    // verify_read, verify_check: the records stored with the files.
    if (engine_->listingOnly() && (info.verifyFlags & (VERIFY_READ_INFO | VERIFY_CHECK_INFO)))
      CheckVerifyInfo(src);
    bool copy = dst ? CompareFile(src, dst) : info.mode != MODE_EXIST_COPY;
    if (Aborted()) continue;
    if (!copy) {
      if (dst) {
        // A name the destination holds is a link target for the file's further names only
        // when it holds the file's content: a destination file kept because its name exists
        // or because it is newer would give them other data (and a move would then remove
        // their sources).
        bool target = LooksLikeTheCopy(src, dst);
        if (RecordsMoves() && !reverified_) target = RecordSkippedMove(src, dst, srcPath_.size());
        if (target) NoteSkippedLink(src);
      }
      continue;
    }
    if (info.mode == MODE_VERIFY) {
      NoteVerifyDifference(src, dst);  // nothing is copied: the difference is recorded
      continue;
    }
    if (!SyncBeforeCopy(dst)) continue;
    if (sameDirRename_) src->renameCount = FreeRenameCount(src);
    if (!mkdirQueue_.empty() && !FlushMkdirQueue()) return false;
    // Within one file system a move renames the file instead of copying it.
    if (renameMoves_ && RenameFileMove(src, dst)) continue;
    // A move lists the source now, in reading order; the writer decides it.
    if (RecordsMoves()) RecordMove(src, srcPath_.size(), MoveList::State::kWaiting);
    engine_->counters().Add(C_readFiles, 1);
    openArray_.push_back(src);
    const bool furtherLink = IsFurtherLink(src);
    if (doExec_ && !furtherLink && !openQueue_.Queue(src, &srcDirs_.back())) {
      ReadBatch();
      CloseBatch();
      continue;
    }
    if (openArray_.size() >= static_cast<size_t>(std::max(1, info.maxOpenFiles))) {
      engine_->SpeedWait(&speed_);
      ReadBatch();
      CloseBatch();
    }
  }
  ReadBatch();
  CloseBatch();
  DrainMoveList();
  return !Aborted();
}

// ------------------------------------------------------------------------------ directories

// Marks the directories of this level that exist at the destination as directories, and those
// whose times compare equal there. A link, FIFO, socket or device in a directory's place is not
// that directory (the writer replaces it); a file there is a conflict the writer reports.
void Reader::MarkMatchedDirs(size_t levelStart, size_t levelEnd) {
  CompareEnv env = MakeCompareEnv();
  bool follow = engine_->info().flags & FOLLOW_REPARSE;
  for (size_t off = levelStart; off < levelEnd;) {
    FileStat* d = dirStatBuf_.At(off);
    off += static_cast<size_t>(d->size);
    d->statFlags &= static_cast<uint8_t>(~(MATCHED | DST_NOT_DIR | REPLACE_REPARSE));
    FileStat* dst = LookupDst(d);
    if (!dst) continue;
    dst->statFlags |= MATCHED;
    if (std::strcmp(d->cFileName, dst->cFileName) != 0) d->statFlags |= CASE_CHANGED;
    bool linkCopied = d->isReparse() && !follow;
    bool dstRealDir = dst->isDir() && !dst->isReparse() && !(dst->statFlags & SPECIAL);
    if (!linkCopied && !dstRealDir) {
      if (dst->isReparse() || (dst->statFlags & SPECIAL))
        d->statFlags |= REPLACE_REPARSE;
      else
        d->statFlags |= DST_NOT_DIR;
      continue;
    }
    d->statFlags |= MATCHED;
    if (IsOverWriteFile(OW_DIFF, *d, *dst, env) == OverwriteDecision::kSkip)
      d->statFlags |= DIR_UNCHANGED;
  }
}

// Copies into the source's own directory: every directory of this level gets the first "(N)"
// name that is free there, and its copy is new.
void Reader::NameDirsForSameDir(size_t levelStart, size_t levelEnd) {
  for (size_t off = levelStart; off < levelEnd;) {
    FileStat* d = dirStatBuf_.At(off);
    off += static_cast<size_t>(d->size);
    d->renameCount = FreeRenameCount(d);
    d->statFlags &= static_cast<uint8_t>(~MATCHED);
  }
}

bool Reader::ReadDirsProc(size_t srcDirLen, size_t dstDirLen, bool dstListed, size_t levelStart) {
  size_t levelEnd = dirStatBuf_.used();
  if (sameDirRename_) {
    NameDirsForSameDir(levelStart, levelEnd);
    dstListed = false;  // the copies are new: nothing below them exists at the destination
  } else if (dstListed) {
    MarkMatchedDirs(levelStart, levelEnd);
  }
  if (dstListed && SyncDeletes() && !SyncDeleteLevel(levelStart, levelEnd)) return false;
  // The new names apply only to the entries directly inside the source directory.
  sameDirRename_ = false;
  if (dstListed && engine_->info().mode == MODE_VERIFY) NoteDestinationOnly();
  for (size_t off = levelStart; off < levelEnd && !Aborted();) {
    FileStat* d = dirStatBuf_.At(off);
    off += static_cast<size_t>(d->size);
    if (!ReadDirLevel(d, srcDirLen, dstDirLen, dstListed)) return false;
  }
  srcPath_.resize(srcDirLen);
  dstPathR_.resize(dstDirLen);
  return !Aborted();
}

// One subdirectory: queued for creation, entered (unless it is a link copied as such, or a
// file holds its name at the destination), and ended. False when the job stops.
bool Reader::ReadDirLevel(FileStat* d, size_t srcDirLen, size_t dstDirLen, bool dstListed) {
  const Info& info = engine_->info();
  srcPath_.resize(srcDirLen);
  // A split job counts a directory in the part that owns its name, so that the parts' counts
  // add up to the whole job's.
  const bool owned = OwnsDirName(d);
  if (owned) engine_->counters().Add(C_readDirs, 1);
  srcPath_ += d->cFileName;
  srcPath_ += platform::kPathSep;
  d->fileId = fileIdCounter_++;
  bool existsAtDst = dstListed && (d->statFlags & MATCHED);
  bool conflict = dstListed && (d->statFlags & DST_NOT_DIR);
  // Copies onto existing entries only go where the destination has the directory (a file in
  // its place is still reported).
  bool skipped = engine_->delPhase() || (info.mode == MODE_EXIST_COPY && !conflict);
  bool isReparse = d->isReparse() && !(info.flags & FOLLOW_REPARSE);
  // The deletion pass of a sync makes nothing: a link copied as such waits for the copy pass.
  if (skipped && (!existsAtDst || (isReparse && engine_->delPhase()))) return true;
  // Within one file system a move renames a directory that is not at the destination yet
  // whole (a link in its place is replaced by a directory on the copy path). The destination
  // is not listed below a directory it did not have: nothing is there.
  if (renameMoves_ && !existsAtDst && !conflict && !(d->statFlags & REPLACE_REPARSE) &&
      RenameDirMove(d, srcDirLen, dstDirLen))
    return true;
  dstPathR_.resize(dstDirLen);
  dstPathR_ += RenamedName(d->cFileName, d->renameCount, true);
  dstPathR_ += platform::kPathSep;
  // What a move has to know about the directory's subtree: whether any of it stays.
  const int64_t kept0 =
      engine_->counters().Get(C_rErrDirs) + engine_->counters().Get(C_filterSkips);
  // A link copied as such is decided by the writer when it is made; its turn in the list is
  // now (it has no contents).
  if (isReparse && RecordsMoves()) RecordMove(d, srcDirLen, MoveList::State::kWaiting);
  mkdirQueue_.push_back(MkdirEntry{d, &srcDirs_.back(), srcPath_.size(),
                                   !(existsAtDst || engine_->delPhase()), isReparse});
  // A directory whose name a file holds at the destination is announced at once, so that the
  // writer reports the conflict; nothing below it is read.
  // In a split job a directory is made at once only by the part that owns its name; the
  // others make it when they copy something into it.
  if (conflict || (owned && d->filterResult == FILTER_ACCEPTED &&
                   (isReparse || !(info.flags & SKIP_EMPTYDIR)))) {
    if (!FlushMkdirQueue()) return false;
  }
  // A link copied as such is announced with its target; its contents are not entered.
  bool entered = !isReparse && !conflict;
  if (entered && EnterSourceDir(d)) {
    DstDirRef dstDir{&dstDirs_.back(), RenamedName(d->cFileName, d->renameCount, true)};
    // Its entries are judged in its own context (selected, or only passed through).
    const bool filtering = engine_->filter().mode() != 0;
    const int32_t parentContext = filterParent_;
    if (filtering) filterStack_.Push(d->cFileName);
    filterParent_ = d->filterResult;
    ReadProc(srcPath_.size(), dstPathR_.size(), dstDir, existsAtDst, "");
    filterParent_ = parentContext;
    if (filtering) filterStack_.Pop();
    srcDirs_.pop_back();
  }
  if (Aborted()) return false;
  bool announced = true;
  if (mkdirQueue_.empty()) {
    if (!isReparse) SendStat(REQ_DIR_END, nullptr);
  } else if (mkdirQueue_.back().stat == d) {
    // Nothing went into it: it is not made.
    if (owned) engine_->counters().Add(C_skipDirs, 1);
    mkdirQueue_.pop_back();
    announced = false;
  }
  // A part that had nothing in a directory leaves its removal to the parts that had (moving a
  // directory of another share would keep its parents from this part's own tries).
  if (RecordsMoves() && !(SplitJob() && !owned && !announced)) {
    // A moved directory goes after its contents, unless it was not made at the destination, a
    // file holds its name there, or part of its subtree could not be read (what is in there is
    // unknown).
    const int64_t kept1 =
        engine_->counters().Get(C_rErrDirs) + engine_->counters().Get(C_filterSkips);
    const bool whole = announced && !conflict && kept1 == kept0;
    if (isReparse) {
      if (!announced) engine_->SetMoveState(d->fileId, false);
    } else {
      RecordMove(d, srcDirLen, whole ? MoveList::State::kDone : MoveList::State::kFailed);
    }
    DrainMoveList();
  }
  return true;
}

int Reader::FreeRenameCount(const FileStat* st) {
  // The first "(N)" name that nothing at the destination uses yet.
  const platform::Dir& dstDir = dstDirs_.back();
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = RenamedName(st->cFileName, n, st->isDir());
    if (!engine_->env()->GetMeta(platform::PathAt(dstDir, candidate), false).ok()) return n;
  }
  return 100000;
}

bool Reader::FlushMkdirQueue() {
  for (const MkdirEntry& me : mkdirQueue_) {
    if (Aborted()) return false;
    ReqCmd cmd = me.needMkdir ? REQ_DIR_NEW : REQ_DIR_EXIST;
    if (me.isReparse && doExec_) {
      // A link copied as such carries its target as data.
      if (!SendLinkData(cmd, me.stat, srcPath_.substr(0, me.srcPathLen - 1), *me.parent)) {
        if (RecordsMoves()) engine_->SetMoveState(me.stat->fileId, false);
        if (Aborted()) return false;
        continue;
      }
    } else if (!SendDirStat(cmd, me)) {
      return false;
    }
  }
  mkdirQueue_.clear();
  return true;
}

}  // namespace tvc
