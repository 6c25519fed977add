// Moves within one file system: an entry is renamed to its place at the destination instead of
// being copied and removed. A rename moves nothing but a name, so it is done at once whatever
// the size, and it keeps everything of the entry (its data, owner, mode, times, attributes,
// streams and every further hard link). It is counted and recorded as a copied-and-removed move
// would be, so that the result block and the file log say the same.
//
// Where a rename is refused (another file system after all, a name that cannot be replaced,
// anything else), the entry takes the copy path as if no rename had been tried.
#include <cerrno>
#include <vector>

#include "engine/reader.h"
#include "platform/error.h"

namespace tvc {

// Whether entries of the current source may be renamed: a real move (not the estimate pass),
// not asked to copy, and none of the options under which a rename would give another result
// than the copy: a followed link is copied as its target, while a rename would move the link.
bool Reader::RenamesSource() const {
  const Info& info = engine_->info();
  return RecordsMoves() && info.mode == MODE_MOVE &&
         !(info.flags & (MOVE_BY_COPY | FOLLOW_REPARSE)) && !sameDirRename_;
}

// An entry can be renamed into the destination directory of this level: both are on the same
// volume.
bool Reader::MayRename(const FileStat* st) const {
  return renameMoves_ && st->dev == engine_->dst().vol.dev && !dstDirs_.empty();
}

// The destination directory of this level is open: it was listed, or it did not exist then
// and is made now (a listing run assumes it would be). The queued directories are announced,
// the reader waits until the writer has made them (once per directory), and the directory is
// opened by its name in the one above, never through a link.
bool Reader::RenameTargetReady() {
  if (dstDirs_.back().valid()) return true;
  if (!doExec_) return true;
  DstDirRef& ref = dstRefs_.back();
  if (ref.openTried) return false;
  ref.openTried = true;
  if (!mkdirQueue_.empty() && !FlushMkdirQueue()) return false;
  ring_->FlushPending(&speed_);
  ring_->WaitConsumed(&speed_);
  return !Aborted() && OpenDstLevel(dstDirs_.size() - 1);
}

bool Reader::OpenDstLevel(size_t level) {
  if (dstDirs_[level].valid()) return true;
  const DstDirRef& ref = dstRefs_[level];
  Env* env = engine_->env();
  Result<platform::Dir> dir = Status::Error(ENOENT, "");
  if (ref.parent) {
    // The directory above is the previous level's (the same object).
    if (level == 0 || !OpenDstLevel(level - 1)) return false;
    dir = env->OpenDir(platform::PathAt(*ref.parent, ref.name), false);
  } else {
    dir = env->OpenDir(ref.name, true);  // the root, as the user named it
  }
  if (!dir.ok()) return false;
  dstDirs_[level] = std::move(dir.value());
  return true;
}

// A file (or a link) of this level that the overwrite rule lets go to the destination. True
// when it was moved by a rename (or, in a listing run, would be); false when it takes the copy
// path.
bool Reader::RenameFileMove(FileStat* src, const FileStat* dst) {
  if (!MayRename(src) || !RenameTargetReady()) return false;
  // A directory in the way is a conflict, and a destination that is the source itself (a
  // further hard link) must not be "replaced" by it (a rename between two names of one file
  // does nothing): the copy path reports both.
  if (dst && (dst->isDir() || (dst->dev == src->dev && dst->ino == src->ino))) return false;
  const std::string srcShown = srcPath_ + src->cFileName;
  const std::string dstShown = dstPathR_ + src->cFileName;
  if (doExec_) {
    Env* env = engine_->env();
    platform::PathAt from(srcDirs_.back(), src->cFileName);
    platform::PathAt to(dstDirs_.back(), src->cFileName);
    // A name that was free when listed must still be free: one made meanwhile by someone else
    // is never replaced. An existing file the rule replaces is replaced in one step; a rename
    // never replaces a directory (a file cannot take a directory's place).
    Status s = dst ? env->RenameFile(from, to) : env->RenameNoReplace(from, to);
    if (!s.ok() && !dst && engine_->info().overWrite == OW_NEVER &&
        platform::IsError(s.code(), platform::Err::kExists)) {
      // move_noexist replaces no name, also one that appeared since the listing: the source
      // stays, as for a name that was listed.
      KeepForNameTaken(src, to);
      return true;
    }
    if (!s.ok()) {
      engine_->Trace("move: rename refused (%s), copying: %s", s.ToString().c_str(),
                     srcShown.c_str());
      return false;
    }
    levelRenamed_ = true;
  }
  RecordRenamedEntry(dstShown, false, src->isReparse(), src->ftLastWriteTime, src->fileSize);
  RecordRenamedGone(srcShown, false, src->isReparse(), src->ftLastWriteTime, src->fileSize);
  return true;
}

// A file whose name appeared at the destination before move_noexist could rename it there: it
// is skipped and its source kept, and counted as a skipped file whose name exists.
void Reader::KeepForNameTaken(FileStat* src, const platform::PathAt& taken) {
  Counters& c = engine_->counters();
  auto now = engine_->env()->GetMeta(taken, false);
  c.Add(C_skipFiles, 1);
  c.Add(C_skipTrans, now.ok() ? now->size : 0);
  c.Add(C_moveKeeps, 1);
  RecordMove(src, srcPath_.size(), MoveList::State::kFailed);
}

// A directory (or a directory link) of this level that does not exist at the destination:
// renamed whole when no filter could keep part of it back, and not in a split job (its
// entries belong to every part). True when it was moved so (or, in a listing run, would be);
// false when it takes the path of its entries.
bool Reader::RenameDirMove(FileStat* d, size_t srcDirLen, size_t dstDirLen) {
  if (!MayRename(d) || engine_->filter().mode() != 0 || (SplitJob() && !d->isReparse()))
    return false;
  const std::string srcShown = srcPath_.substr(0, srcDirLen) + d->cFileName;
  const std::string dstShown = dstPathR_.substr(0, dstDirLen) + d->cFileName;
  if (!RenameTargetReady()) return false;
  // The directories above it are announced as for a copy into them: they count as moved, and
  // get their times and mode from their sources.
  if (!mkdirQueue_.empty() && !FlushMkdirQueue()) return false;
  Env* env = engine_->env();
  const bool isLink = d->isReparse();
  if (doExec_) {
    Status s = env->RenameNoReplace(platform::PathAt(srcDirs_.back(), d->cFileName),
                                    platform::PathAt(dstDirs_.back(), d->cFileName));
    if (!s.ok()) {
      engine_->Trace("move: rename refused (%s), moving its entries: %s", s.ToString().c_str(),
                     srcShown.c_str());
      return false;
    }
    levelRenamed_ = true;
  }
  RecordRenamedEntry(dstShown, true, isLink, d->ftLastWriteTime, 0);
  if (!isLink) {
    // What moved with it is counted and recorded as if each entry had been moved: read where
    // it is now.
    const platform::Dir& holder = doExec_ ? dstDirs_.back() : srcDirs_.back();
    auto dir = env->OpenDir(platform::PathAt(holder, d->cFileName), false);
    if (dir.ok()) RecordRenamedTree(dir.value(), srcShown + '/', dstShown + '/');
  }
  RecordRenamedGone(srcShown, true, isLink, d->ftLastWriteTime, 0);
  return true;
}

// The entries below a renamed directory, each counted and recorded as moved. Stops when the
// job stops (the entries are moved all the same; only their count is short).
void Reader::RecordRenamedTree(const platform::Dir& dir, const std::string& srcDir,
                               const std::string& dstDir) {
  Env* env = engine_->env();
  std::vector<platform::DirEntry> entries;
  if (!env->ListDir(platform::PathAt::Itself(dir), &entries).ok()) return;
  for (const platform::DirEntry& e : entries) {
    if (Aborted()) return;
    const std::string srcShown = srcDir + e.name, dstShown = dstDir + e.name;
    const bool isLink = e.meta.isLink();
    const bool isDir = e.meta.isDir();
    const int64_t size = isDir && !isLink ? 0 : e.meta.size;
    if (isDir) engine_->counters().Add(C_readDirs, 1);
    RecordRenamedEntry(dstShown, isDir, isLink, e.meta.lastWriteTime, size);
    if (isDir && !isLink) {
      auto sub = env->OpenDir(platform::PathAt(dir, e.name), false);
      if (sub.ok()) RecordRenamedTree(sub.value(), srcShown + '/', dstShown + '/');
    }
    RecordRenamedGone(srcShown, isDir, isLink, e.meta.lastWriteTime, size);
  }
}

// The destination side of a moved entry: what the writer counts and records for a copy.
void Reader::RecordRenamedEntry(const std::string& dstShown, bool isDir, bool isLink,
                                int64_t lastWriteTime, int64_t size) {
  Counters& c = engine_->counters();
  uint32_t kind = isDir ? FL_DIR : FL_FILE;
  if (isLink) kind = isDir ? (FL_DIR | FL_REPARSE) : FL_REPARSE;
  if (engine_->listingOnly()) kind |= FL_RENAME;
  if (isDir) {
    c.Add(C_writeDirs, 1);
  } else {
    c.Add(C_readFiles, 1);
    c.Add(C_writeFiles, 1);
    // A link travels as its target text, which counts as no data.
    if (!isLink) {
      c.Add(C_readTrans, size);
      c.Add(C_writeTrans, size);
    }
  }
  if (engine_->fileLogEnabled()) engine_->FileLog(dstShown, kind, lastWriteTime, isDir ? -1 : size);
}

// The source side of a moved entry: what the removal of a copied source counts and records.
void Reader::RecordRenamedGone(const std::string& srcShown, bool isDir, bool isLink,
                               int64_t lastWriteTime, int64_t size) {
  Counters& c = engine_->counters();
  if (isDir) {
    c.Add(C_deleteDirs, 1);
  } else {
    c.Add(C_deleteFiles, 1);
    c.Add(C_deleteTrans, size);
  }
  if (engine_->fileLogEnabled()) {
    const bool plainDir = isDir && !isLink;
    engine_->FileLog(srcShown, FL_DELETE | (isDir ? FL_DIR : 0) | (isLink ? FL_REPARSE : 0),
                     lastWriteTime, plainDir ? -1 : size);
  }
}

}  // namespace tvc
