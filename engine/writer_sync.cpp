// A REQ_DELETE of a sync: the destination entry the reader found extra (or of another kind
// than the source's) is removed with everything below it, by its name inside the directory
// the writer has open at this level. The removal never follows a link (a link goes as a
// link), never leaves the entry, and is judged inside by the same filter as the copy.
#include "engine/deleter.h"
#include "engine/sync_delete.h"
#include "engine/tarvo.h"
#include "engine/writer.h"
#include "filter/filter_types.h"
#include "platform/error.h"

namespace tvc {

// The destination root must still be the directory the job was registered with: a link on
// its path that was changed meanwhile leads to a directory whose entries were never listed.
bool Writer::SyncRootUnchanged(const platform::Dir* dir) {
  const DirIdentity& id = engine_->dst().id;
  if (dir != &rootDir_ || !id.known) return true;
  auto m = engine_->env()->GetMeta(platform::PathAt::Itself(rootDir_), false);
  return m.ok() && m->dev == id.dev && m->ino == id.ino;
}

bool Writer::SyncDeleteProc(size_t dirLen, const platform::Dir* dir) {
  Env* env = engine_->env();
  const FileStat* st = writeReq_->stat();
  int32_t srcIdx = 0;
  std::string relDir, partRel;
  if (!UnpackSyncDelete(writeReq_, &srcIdx, &relDir, &partRel)) {
    engine_->ConfirmErr("Illegal Request2 (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  const std::string name = st->cFileName;
  dstPath_.resize(dirLen);
  const std::string parentPath = dstPath_;
  std::string shown = parentPath + name;
  engine_->SetCurPath(shown);
  const bool listedAsDir = st->isDir() && !st->isReparse();
  Counters& c = engine_->counters();
  auto fail = [&](const char* what, uint32_t flags, const Status& why) {
    c.Add(listedAsDir ? C_dErrDirs : C_dErrFiles, 1);
    if (!listedAsDir) c.Add(C_dErrTrans, st->fileSize);
    engine_->ConfirmErr(what, &shown, flags, why);
    return false;
  };
  // An estimate or a listing opens no directory on its way down: the level is opened here by
  // its path, only to count what would go (nothing is removed without writing).
  platform::Dir counted;
  const platform::Dir* in = Usable(dir);
  if (!in && !engine_->writeEnabled()) {
    auto opened = env->OpenDir(parentPath, true);
    if (!opened.ok()) return true;  // the directory is not there yet: nothing to count
    counted = std::move(opened.value());
    in = &counted;
  }
  if (!in) return fail(listedAsDir ? "RemoveDirectory" : "DeleteFile", 0, rootStatus_);
  if (!SyncRootUnchanged(in))
    return fail("FindFirstFileEx(del)", CEF_NOAPI | CEF_DATACHANGED, Status::Ok());
  // The entry as it is now, not followed. It must still be the one that was listed: an entry
  // made or replaced since then is not the reader's to judge.
  auto meta = env->GetMeta(platform::PathAt(*in, name), false);
  if (!meta.ok()) {
    if (platform::IsError(meta.status().code(), platform::Err::kNotFound)) return true;
    return fail("FindFirstFileEx(del)", 0, meta.status());
  }
  bool same = meta->dev == st->dev && meta->ino == st->ino;
  if (!same && meta->isLink() && (engine_->info().flags & FOLLOW_REPARSE)) {
    // Links are followed in the listing: it recorded the target; the link itself goes.
    auto target = env->GetMeta(platform::PathAt(*in, name), true);
    same = target.ok() && target->dev == st->dev && target->ino == st->ino;
  }
  if (!same) return fail("FindFirstFileEx(del)", CEF_NOAPI | CEF_DATACHANGED, Status::Ok());
  const platform::DirEntry e{name, meta.value()};
  // Inside a removed directory the filter judges every entry as it would at the source.
  const PathFilter& filter = engine_->filter();
  FilterPathStack stack;
  FilterWalk walk{&stack, st->filterResult};
  const bool filtered = filter.mode() != 0 && e.meta.isDir() && !e.meta.isLink();
  if (!filtered) walk.stack = nullptr;
  if (filtered) {
    stack.BeginBelow(filter.Record(srcIdx), relDir);
    stack.Push(name);
  }
  // A destination-only directory of a split job: this part removes its own share inside.
  const Info& info = engine_->info();
  const bool shared = !partRel.empty() && info.partCount > 1 && e.meta.isDir() && !e.meta.isLink();
  if (shared) {
    walk.part = JobPart{info.partIndex, info.partCount};
    walk.partRel = partRel;
  }
  DelParent parent(in, /*insideTree=*/false);
  return engine_->deleter()->DeleteEntry(parent, parentPath, e,
                                         filtered || shared ? &walk : nullptr, nullptr);
}

}  // namespace tvc
