// Sync jobs: which destination entries the writer removes.
//
// After (or, in the deletion pass of a deletion-first sync, before) the entries of a level are
// copied, every destination entry that has no source counterpart goes, unless the filter keeps
// it; an entry of another kind at a name the source uses (a directory where the source has a
// file, a file where it has a directory, a real directory where a link is copied as such) goes
// before the source's entry is written. Nothing is ever removed on the strength of a listing
// that failed: a source directory that cannot be listed or entered is not processed at all, so
// its destination stays as it is.
#include <algorithm>

#include "engine/reader.h"
#include "engine/sync_delete.h"
#include "filter/filter_types.h"
#include "support/format.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

namespace {
bool IsRealDir(const FileStat* st) {
  return st->isDir() && !st->isReparse() && !(st->statFlags & SPECIAL);
}
}  // namespace

// The estimated copy pass of a deletion-first sync removes nothing: its deletions were
// counted by the estimated deletion pass before it. Copies beside the source under new names
// remove nothing either: every entry there is the source itself.
bool Reader::SyncDeletes() const {
  if (engine_->info().mode != MODE_SYNC || sameDirRename_) return false;
  const bool delFirst = engine_->info().flags & DEL_SYNC_FIRST;
  return !(delFirst && !engine_->delPhase() && !doExec_);
}

// The source's index (for the filter record the writer walks a removed directory with), and
// the directories that hold the source: a destination entry that is one of them (a
// destination above the source) is never removed, whatever the listing says.
void Reader::BeginSyncSource(size_t idx) {
  syncSrcIdx_ = static_cast<int32_t>(idx);
  srcAncestorIds_.clear();
  if (engine_->info().mode != MODE_SYNC || srcDirs_.empty()) return;
  Env* env = engine_->env();
  const SrcRecord& rec = srcRecs_[idx];
  if (!rec.singleName.empty()) {
    auto self = env->GetMeta(platform::PathAt(srcDirs_.back(), rec.singleName), true);
    if (self.ok() && self->isDir()) srcAncestorIds_.push_back({self->dev, self->ino});
  }
  auto here = env->GetMeta(platform::PathAt::Itself(srcDirs_.back()), false);
  if (!here.ok()) return;
  srcAncestorIds_.push_back({here->dev, here->ino});
  auto cur = env->OpenDir(platform::PathAt(srcDirs_.back(), ".."), false);
  // Up to the root of the file system, where ".." is the directory itself.
  for (int depth = 0; cur.ok() && depth < 4096; ++depth) {
    auto m = env->GetMeta(platform::PathAt::Itself(cur.value()), false);
    if (!m.ok()) break;
    std::pair<uint64_t, uint64_t> id{m->dev, m->ino};
    if (std::find(srcAncestorIds_.begin(), srcAncestorIds_.end(), id) != srcAncestorIds_.end())
      break;
    srcAncestorIds_.push_back(id);
    cur = env->OpenDir(platform::PathAt(cur.value(), ".."), false);
  }
}

// An entry the source listing left out (a filtered or special entry, the destination itself)
// still exists at the source: its destination counterpart is not extra.
void Reader::NoteSourceNameKept(const std::string& name) {
  if (engine_->info().mode == MODE_SYNC) srcNamesKept_.push_back(name);
}

// A file of the source that is to be copied over `dst` (null: nothing there). False when it
// is not copied in this pass.
bool Reader::SyncBeforeCopy(FileStat* dst) {
  if (engine_->info().mode != MODE_SYNC || sameDirRename_) return true;
  if (engine_->delPhase()) {
    // The deletion pass removes what the copy pass will replace, and copies nothing.
    if (dst) (void)DeleteDstEntry(dst);
    return false;
  }
  // A directory holds the file's name: it goes first (unless the filter keeps something in
  // it, which the writer then reports as a conflict).
  if (dst && IsRealDir(dst) && SyncDeletes() && !DeleteDstEntry(dst)) return !Aborted();
  return true;
}

// The removals of one level whose destination was listed: what has no source counterpart,
// then the entries of another kind where the source has a directory.
bool Reader::SyncDeleteLevel(size_t levelStart, size_t levelEnd) {
  for (FileStat* dst : dstIndex_) {
    if (Aborted()) return false;
    if (dst->statFlags & MATCHED) continue;
    (void)DeleteDstEntry(dst);
  }
  const bool follow = engine_->info().flags & FOLLOW_REPARSE;
  for (size_t off = levelStart; off < levelEnd && !Aborted();) {
    FileStat* d = dirStatBuf_.At(off);
    off += static_cast<size_t>(d->size);
    FileStat* dst = nullptr;
    if (d->statFlags & DST_NOT_DIR) {
      // A file where the source has a directory: the directory is made in its place.
      dst = LookupDst(d);
      if (dst && DeleteDstEntry(dst)) d->statFlags &= static_cast<uint8_t>(~DST_NOT_DIR);
    } else if (d->isReparse() && !follow && (d->statFlags & MATCHED)) {
      // A real directory where the source's link is copied as a link: the link is made anew.
      dst = LookupDst(d);
      if (dst && IsRealDir(dst) && DeleteDstEntry(dst))
        d->statFlags &= static_cast<uint8_t>(~MATCHED);
    }
  }
  srcNamesKept_.clear();
  return !Aborted();
}

// Hands the removal of the destination entry `dst` of the current level to the writer. True
// when the request was sent; false when the entry stays (kept by the filter, present at the
// source, holding the source) or the job stops.
bool Reader::DeleteDstEntry(FileStat* dst) {
  Counters& c = engine_->counters();
  const std::string name = dst->cFileName;
  const bool isDir = IsRealDir(dst);
  const bool kept =
      std::find(srcNamesKept_.begin(), srcNamesKept_.end(), name) != srcNamesKept_.end();
  // A split job removes the entries of its own share. A destination-only directory is walked
  // by every part, each removing its share inside (writer_sync.cpp); the name of an entry of
  // another kind at the source belongs to the part that owns it.
  if (SplitJob() && !InThisPart(name) && (!isDir || kept)) return false;
  if (kept) {
    c.Add(C_filterDelSkips, 1);
    return false;
  }
  if (isDir && std::find(srcAncestorIds_.begin(), srcAncestorIds_.end(),
                         std::make_pair(dst->dev, dst->ino)) != srcAncestorIds_.end()) {
    engine_->WriteErrLog(std::string(LoadStr(IDS_SKIP_SRC_INSIDE)) + " : " +
                         EscapeControlChars(dstPathR_ + name));
    c.Add(C_filterDelSkips, 1);
    return false;
  }
  const PathFilter& filter = engine_->filter();
  int32_t verdict = FILTER_ACCEPTED;
  const RegFilter* rec = filterStack_.record();
  if (filter.mode() != 0 && rec && filterStack_.level() < rec->depthFlag()) {
    // The counterpart of the source directory itself, which the filter does not judge.
    verdict = isDir ? filterParent_ : FILTER_ACCEPTED;
  } else if (filter.mode() != 0) {
    verdict = filter.FilterCheck(filterStack_, name, isDir, dst->ftLastWriteTime, dst->fileSize,
                                 filterParent_);
    if (verdict == FILTER_DEPTH_ERROR) {
      const std::string what = Fmt(kDepthErrorFormat, rec ? rec->depthFlag() : -1);
      engine_->ConfirmErr(what.c_str(), nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
  }
  if (verdict == FILTER_REFUSED) {
    c.Add(C_filterDelSkips, 1);
    return false;
  }
  dst->filterResult = verdict;
  if (!mkdirQueue_.empty() && !FlushMkdirQueue()) return false;
  // A destination-only directory of a split job is shared out inside: the request carries
  // its relative path. One that gives way to a source entry of this part goes whole.
  const bool shared = SplitJob() && isDir && !(dst->statFlags & MATCHED);
  std::vector<char> payload = PackSyncDelete(*dst, syncSrcIdx_, filterStack_.relDir(),
                                             shared ? PartRelPath(name) : std::string());
  return ReportRing(ring_->Send(REQ_DELETE, payload.data(), payload.size(), Shape(), &speed_));
}

// The destination root of a sync must be the directory the job was registered with: a link on
// its path that now leads elsewhere would make the listing (and so the removals) about another
// directory.
bool Reader::DstRootUnchanged(const platform::Dir& root, const std::string& shown) {
  const DirIdentity& id = engine_->dst().id;
  if (engine_->info().mode != MODE_SYNC || !id.known) return true;
  auto m = engine_->env()->GetMeta(platform::PathAt::Itself(root), false);
  if (m.ok() && m->dev == id.dev && m->ino == id.ino) return true;
  engine_->counters().Add(C_wErrDirs, 1);
  engine_->ConfirmErr("FindFirstFileEx(stat)", &shown, CEF_NOAPI | CEF_DATACHANGED);
  return false;
}

}  // namespace tvc
