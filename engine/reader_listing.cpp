// One directory level of the traversal: listing the source directory and the matching
// destination directory, and the name table the decisions look entries up in.
#include <algorithm>
#include <cstring>

#include "engine/reader.h"
#include "filter/filter_types.h"
#include "path/posix_path.h"
#include "platform/error.h"
#include "platform/time.h"
#include "support/format.h"
#include "support/hash.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

bool Reader::ReadProc(size_t srcDirLen, size_t dstDirLen, const DstDirRef& dstDir, bool needDst,
                      const std::string& singleName) {
  Env* env = engine_->env();
  engine_->SpeedWait(&speed_);
  needDst = needDst || sameDirRename_;
  size_t levelStart = dirStatBuf_.used();
  // Identities of the directories on the current path: a followed link that leads back to one
  // of them is not entered again.
  bool pushedId = false;
  if (engine_->info().flags & FOLLOW_REPARSE) {
    auto m = env->GetMeta(platform::PathAt::Itself(srcDirs_.back()), true);
    if (m.ok()) {
      pathIds_.push_back({m->dev, m->ino});
      pushedId = true;
    }
  }
  // The destination directory of this level; stays closed when it is not listed.
  dstDirs_.emplace_back();
  dstRefs_.push_back(dstDir);
  platform::Dir* dstOut = &dstDirs_.back();
  // On different drives the writer lists the destination, so each drive is touched by one
  // thread only.
  bool delegated = needDst && !isSameDisk_;
  std::string dstShown = dstPathR_.substr(0, dstDirLen);
  if (delegated) {
    ring_->PostDelegated([this, dstDir, singleName, dstOut, dstShown] {
      return ListDstInto(dstDir, singleName, dstShown, dstOut);
    });
  }
  bool ok = ListSource(srcDirLen, singleName);
  bool dstListed = false;
  if (needDst) {
    if (delegated)
      dstListed = ring_->WaitDelegated(&speed_);
    else if (ok)
      dstListed = ListDstInto(dstDir, singleName, dstShown, dstOut);
    if (dstListed) BuildDstTable();
  }
  const bool outerRenamed = levelRenamed_;
  levelRenamed_ = false;
  if (ok && (!needDst || dstListed) && !Aborted()) {
    ReadFilesProc(dstListed);
    if (!Aborted()) ReadDirsProc(srcDirLen, dstDirLen, dstListed, levelStart);
  }
  // Entries renamed out of this source directory into its destination one: both directories
  // are synced once for all of them.
  if (levelRenamed_)
    engine_->MakeRenamesDurable(srcDirs_.back(), *dstOut, srcPath_.substr(0, srcDirLen), dstShown);
  levelRenamed_ = outerRenamed;
  dirStatBuf_.SetUsed(levelStart);
  dstDirs_.pop_back();
  dstRefs_.pop_back();
  if (pushedId) pathIds_.pop_back();
  return true;
}

// Opens the directory that a source's listing starts in. Its path is the user's: links on it
// are followed as the user wrote them.
bool Reader::OpenSourceRoot(const SrcRecord& rec) {
  auto dir = engine_->env()->OpenDir(rec.listDir, true);
  if (!dir.ok()) {
    engine_->counters().Add(C_rErrDirs, 1);
    std::string shown = rec.listDir + rec.singleName;
    engine_->ConfirmErr("FindFirstFileEx", &shown, 0, dir.status());
    return false;
  }
  srcDirs_.push_back(std::move(dir.value()));
  return true;
}

// Opens the subdirectory `d` of the current source directory and makes it the current one.
// It must still be the directory that was listed: one replaced meanwhile (by a link, or by
// another directory moved there) is reported as changed and not entered.
bool Reader::EnterSourceDir(const FileStat* d) {
  Env* env = engine_->env();
  bool follow = engine_->info().flags & FOLLOW_REPARSE;
  auto dir = env->OpenDir(platform::PathAt(srcDirs_.back(), d->cFileName), follow);
  Status failure = dir.status();
  if (dir.ok()) {
    auto m = env->GetMeta(platform::PathAt::Itself(dir.value()), false);
    if (m.ok() && m->dev == d->dev && m->ino == d->ino) {
      srcDirs_.push_back(std::move(dir.value()));
      return true;
    }
    failure = m.ok() ? Status::Ok() : m.status();
  }
  // In a split move another part removes a source directory once it has emptied it; a part
  // that had nothing in it may find it gone (what it would have had there keeps any directory
  // from going).
  if (SplitJob() && engine_->moveMode() && !failure.ok() &&
      platform::IsError(failure.code(), platform::Err::kNotFound))
    return false;
  engine_->counters().Add(C_rErrDirs, 1);
  if (failure.ok() || platform::IsError(failure.code(), platform::Err::kNotRegular) ||
      platform::IsError(failure.code(), platform::Err::kNotDirectory))
    engine_->ConfirmErr("FindFirstFileEx", &srcPath_, CEF_NOAPI | CEF_DATACHANGED);
  else
    engine_->ConfirmErr("FindFirstFileEx", &srcPath_, 0, failure);
  return false;
}

bool Reader::IsDestinationDir(const std::string& path, const FileStat* st) {
  // A destination inside the source must not be listed as part of the source while it is
  // filled, or the copy would nest itself without end. The directory that receives this
  // source's entries is recognised by its path and, once it exists, by its identity.
  if (dstTargetPath_.empty()) return false;
  if (StripTrailingSep(path) == dstTargetPath_) return true;
  if (st->dev != engine_->dst().vol.dev) return false;
  if (!dstTargetId_.known) {
    // A directory the job makes for the source is never a link: a link holding its name is
    // replaced by a directory, so it is not followed (it may well point at the source itself).
    // The root the user named is followed, as the user wrote it.
    auto m = engine_->env()->GetMeta(dstTargetPath_, dstTargetFollow_);
    if (m.ok() && !m->isLink()) dstTargetId_ = {true, m->dev, m->ino};
  }
  return dstTargetId_.known && st->dev == dstTargetId_.dev && st->ino == dstTargetId_.ino;
}

bool Reader::LinkLoops(const platform::FileMeta& target) const {
  for (const auto& id : pathIds_)
    if (id.first == target.dev && id.second == target.ino) return true;
  return false;
}

bool Reader::ListSource(size_t srcDirLen, const std::string& singleName) {
  Env* env = engine_->env();
  fileStatBuf_.SetUsed(0);
  srcNamesKept_.clear();
  std::string dir = srcPath_.substr(0, srcDirLen);
  const platform::Dir& open = srcDirs_.back();
  std::vector<platform::DirEntry> entries;
  Status s;
  if (!singleName.empty()) {
    auto m = env->GetMeta(platform::PathAt(open, singleName), false);
    if (m.ok()) entries.push_back({singleName, m.value()});
    s = m.status();
  } else {
    s = env->ListDir(platform::PathAt::Itself(open), &entries);
  }
  if (!s.ok()) {
    // Emptied and removed by another part of a split move since it was opened (see
    // EnterSourceDir): nothing of this part was in it.
    if (SplitJob() && engine_->moveMode() && platform::IsError(s.code(), platform::Err::kNotFound))
      return false;
    engine_->counters().Add(C_rErrDirs, 1);
    std::string shown = singleName.empty() ? dir : dir + singleName;
    engine_->ConfirmErr("FindFirstFileEx", &shown, 0, s);
    return false;
  }
  for (auto& e : entries) {
    if (Aborted()) return false;
    if (!AddSourceEntry(dir, e)) return false;
  }
  return true;
}

// Takes one listed source entry into the file or directory records; false only when the
// records cannot grow (fatal, reported).
bool Reader::AddSourceEntry(const std::string& dir, platform::DirEntry& e) {
  const Info& info = engine_->info();
  if (e.meta.isLink() && (info.flags & FOLLOW_REPARSE)) {
    // Followed links take the metadata of their target.
    auto t = engine_->env()->GetMeta(platform::PathAt(srcDirs_.back(), e.name), true);
    if (t.ok()) e.meta = t.value();
    if (t.ok() && e.meta.isDir() && LinkLoops(e.meta)) {
      engine_->WriteErrLog(std::string(LoadStr(IDS_SKIP_LINK_LOOP)) + " : " +
                           EscapeControlChars(dir + e.name));
      NoteSourceNameKept(e.name);
      return true;
    }
  }
  // A split job sees only its own share of the non-directory entries (a link copied as a link
  // is one, even when it points at a directory); every part enters every directory. An entry
  // of another share still exists at the source, so a sync leaves its counterpart alone.
  const bool plainEntry = !e.meta.isDir() || (e.meta.isLink() && !(info.flags & FOLLOW_REPARSE));
  if (plainEntry && !InThisPart(e.name)) {
    NoteSourceNameKept(e.name);
    return true;
  }
  if (e.meta.special) {
    // FIFOs, sockets and device nodes hold no data to copy, and opening a FIFO would block
    // until a writer appears: they are left out, with a note in the error text.
    engine_->WriteErrLog(std::string(LoadStr(IDS_SKIP_NOT_REGULAR)) + " : " +
                         EscapeControlChars(dir + e.name));
    engine_->counters().Add(C_filterSkips, 1);
    NoteSourceNameKept(e.name);
    return true;
  }
  bool isDir = e.meta.isDir();
  if (info.debugFlags & 4) {
    platform::CalendarTime m = platform::UtcCalendar(e.meta.lastWriteTime);
    char line[512];
    snprintf(line, sizeof line,
             "DBG(%s):mt=%d/%02d/%02d-%02d:%02d:%02d.%07d atr=%06x rsv=%x sz=%lld fn=%.99s",
             "dir(s)", m.year, m.month, m.day, m.hour, m.minute, m.second, m.fraction100ns,
             e.meta.attributes, e.meta.reparseTag, static_cast<long long>(e.meta.size),
             e.name.c_str());
    engine_->FileLog(line, FL_ERRMSG, -1, -1);
  }
  FileStat* st = AddStat(isDir ? &dirStatBuf_ : &fileStatBuf_, e);
  if (!st) {
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, isDir ? "dirStatBuf" : "fileStatBuf"), nullptr,
                        CEF_STOP | CEF_NOAPI);
    return false;
  }
  StatBuf* records = isDir ? &dirStatBuf_ : &fileStatBuf_;
  if (isDir && IsDestinationDir(dir + e.name, st)) {
    records->SetUsed(records->used() - static_cast<size_t>(st->size));
    NoteSourceNameKept(e.name);
    return true;
  }
  st->filterResult = FilterEntry(e, isDir);
  if (st->filterResult == FILTER_REFUSED) {
    records->SetUsed(records->used() - static_cast<size_t>(st->size));
    engine_->counters().Add(C_filterSkips, 1);
    NoteSourceNameKept(e.name);
  }
  return true;
}

// The filter's verdict on a listed entry in the context of the directory being listed:
// FILTER_ACCEPTED (also without a filter, so that directories are announced at once unless
// empty ones are skipped), FILTER_ENTER for a directory that may lead to selected ones, or
// FILTER_REFUSED. An inconsistent walk (a depth error) is reported and refuses the entry.
int32_t Reader::FilterEntry(const platform::DirEntry& e, bool isDir) {
  const PathFilter& filter = engine_->filter();
  if (filter.mode() == 0) return FILTER_ACCEPTED;
  int32_t r = filter.FilterCheck(filterStack_, e.name, isDir, e.meta.lastWriteTime, e.meta.size,
                                 filterParent_);
  if (r == FILTER_DEPTH_ERROR) {
    const int depthFlag = filterStack_.record() ? filterStack_.record()->depthFlag() : -1;
    const std::string what = Fmt(kDepthErrorFormat, depthFlag);
    engine_->ConfirmErr(what.c_str(), nullptr, CEF_STOP | CEF_NOAPI);
    return FILTER_REFUSED;
  }
  return r;
}

// Lists the destination directory of a level into the destination records, opening it first
// (into *out, for the level's later look-ups). Runs on the writer thread when the reader
// delegated it. A directory that does not exist yet has nothing to compare with: an empty
// listing.
bool Reader::ListDstInto(const DstDirRef& where, const std::string& singleName,
                         const std::string& shown, platform::Dir* out) {
  Env* env = engine_->env();
  dstStatBuf_.SetUsed(0);
  dstIndex_.clear();
  auto dir = where.parent ? env->OpenDir(platform::PathAt(*where.parent, where.name), false)
                          : env->OpenDir(where.name, true);
  if (!dir.ok()) {
    if (platform::IsError(dir.status().code(), platform::Err::kNotFound)) return true;
    engine_->counters().Add(C_wErrDirs, 1);
    engine_->ConfirmErr("FindFirstFileEx(stat)", &shown, 0, dir.status());
    return false;
  }
  *out = std::move(dir.value());
  if (!where.parent && !DstRootUnchanged(*out, shown)) return false;
  std::vector<platform::DirEntry> entries;
  if (!singleName.empty()) {
    auto m = env->GetMeta(platform::PathAt(*out, singleName), false);
    if (m.ok()) entries.push_back({singleName, m.value()});
  } else {
    Status s = env->ListDir(platform::PathAt::Itself(*out), &entries);
    if (!s.ok()) {
      engine_->counters().Add(C_wErrDirs, 1);
      engine_->ConfirmErr("FindFirstFileEx(stat)", &shown, 0, s);
      return false;
    }
  }
  for (auto& e : entries) {
    if (!AddDstEntry(*out, e)) return false;
  }
  return true;
}

// Takes one destination entry into the destination records; false only when they cannot grow.
bool Reader::AddDstEntry(const platform::Dir& dir, platform::DirEntry& e) {
  // Following links compares a copy with what a destination link points at; a link to a
  // directory stays a link, because the walk never enters the destination through one.
  if (e.meta.isLink() && !e.meta.isDir() && (engine_->info().flags & FOLLOW_REPARSE)) {
    auto t = engine_->env()->GetMeta(platform::PathAt(dir, e.name), true);
    if (t.ok()) e.meta = t.value();
  }
  FileStat* st = AddStat(&dstStatBuf_, e);
  if (!st) {
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "dstStatBuf"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  if (e.meta.special) st->statFlags |= SPECIAL;
  dstIndex_.push_back(st);
  return true;
}

void Reader::BuildDstTable() {
  size_t buckets = dstIndex_.size() | 7;
  dstTable_.assign(buckets, nullptr);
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

FileStat* Reader::LookupDst(const FileStat* src) const {
  if (dstTable_.empty()) return nullptr;
  for (FileStat* d = dstTable_[src->hash % dstTable_.size()]; d; d = d->hashNext) {
    if (d->hash == src->hash && std::strcmp(d->upperName, src->upperName) == 0) return d;
  }
  return nullptr;
}

FileStat* Reader::AddStat(StatBuf* buf, const platform::DirEntry& e) {
  size_t nameLen = std::min(e.name.size(), kMaxNameBytes);
  // On POSIX names compare exactly, so the compare key is the name itself.
  int32_t size = Align8(kFileStatFixed + nameLen + 1);
  FileStat* st = buf->Reserve(static_cast<size_t>(size));
  if (!st) return nullptr;
  std::memset(static_cast<void*>(st), 0, static_cast<size_t>(size));
  st->ftCreationTime = e.meta.creationTime;
  st->ftLastAccessTime = e.meta.lastAccessTime;
  st->ftLastWriteTime = e.meta.lastWriteTime;
  st->fileSize = e.meta.isDir() ? 0 : e.meta.size;
  st->dwFileAttributes = e.meta.attributes ? e.meta.attributes : platform::FILEATTR_NORMAL;
  st->reparseTag = e.meta.reparseTag;
  st->mode = e.meta.mode;
  st->uid = e.meta.uid;
  st->gid = e.meta.gid;
  st->dev = e.meta.dev;
  st->ino = e.meta.ino;
  st->nlink = e.meta.nlink;
  st->size = size;
  st->minSize = size;
  std::memcpy(st->cFileName, e.name.data(), nameLen);
  st->cFileName[nameLen] = '\0';
  st->upperName = st->cFileName;
  st->hash = MakeHash(st->cFileName, nameLen);
  buf->Commit(static_cast<size_t>(size));
  return st;
}

}  // namespace tvc
