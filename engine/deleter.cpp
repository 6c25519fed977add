// Deleter: the job, single files, single directories and the sources of a delete job. The walk
// of a tree is in delete_walk.cpp.
#include "engine/deleter.h"

#include "engine/random_rename.h"
#include "engine/tarvo.h"
#include "filter/delete_filter.h"
#include "path/posix_path.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr int kDeleteWorkers = 10;
}  // namespace

Deleter::Deleter(Tarvo* engine)
    : engine_(engine), queue_(engine->abortFlag()), wiper_(engine, &speed_) {}

Deleter::~Deleter() {
  queue_.Stop();
}

bool Deleter::Aborted() const {
  return engine_->IsAbort();
}

bool Deleter::StartJob(PathFilter* filter, bool workers, char* wipeBuf, int64_t wipeBufSize,
                       int64_t sectorSize) {
  const Info& info = engine_->info();
  filter_ = filter && filter->mode() != 0 ? filter : nullptr;
  isDeleteJob_ = info.mode == MODE_DELETE;
  wipe_ = isDeleteJob_ && (info.flags & (WIPE_DELETE | WIPE_DELETE_NSA));
  delMode_ = DeleteDirMode(isDeleteJob_, filter_ ? filter_->mode() : 0);
  waitBit_ = true;
  speed_ = SpeedRecord{};
  if (wipe_ && !engine_->listingOnly() && !wiper_.Prepare(wipeBuf, wipeBufSize, sectorSize)) {
    engine_->ConfirmErr(LoadFmt(IDS_CANT_ALLOC, "wipe pattern"), nullptr, CEF_STOP | CEF_NOAPI);
    return false;
  }
  if (!workers) return true;
  Status s = queue_.Start(kDeleteWorkers, std::max(1, info.maxOpenFiles), [this](const DelDat& d) {
    (void)DeleteFileProc(*d.parent, d.path, d.nameOff, d.meta);
  });
  if (!s.ok()) {
    engine_->ConfirmErr("CreateThread", nullptr, CEF_STOP, s);
    return false;
  }
  return true;
}

void Deleter::StopWorkers() {
  queue_.Stop();
}

void Deleter::EndJob() {
  queue_.Stop();
  wiper_.EndJob();
  filter_ = nullptr;
}

void Deleter::WakeAll() {
  queue_.WakeAll();
}

bool Deleter::DeleteFileProc(DelParent& parent, const std::string& path, size_t nameOff,
                             const platform::FileMeta& meta) {
  Env* env = engine_->env();
  Counters& c = engine_->counters();
  std::string name = path.substr(nameOff);
  const bool link = meta.isLink();
  uint32_t kind = FL_DELETE | (link ? FL_REPARSE : 0);
  if (engine_->writeEnabled()) {
    std::string shown = path;
    if (wipe_ && !link) {
      Status why;
      switch (meta.special ? Wiper::Outcome::kNotRegular
                           : wiper_.Overwrite(parent, name, meta.size, &why)) {
        case Wiper::Outcome::kFailed:
          // The file stays: removing it unwiped would leave its data readable on the disk.
          c.Add(C_wErrFiles, 1);
          engine_->ConfirmErr("WriteRandomData(delete)", &path, 0, why);
          return false;
        case Wiper::Outcome::kAborted:
          return false;
        case Wiper::Outcome::kWritten:
          c.Add(C_writeFiles, 1);
          break;
        case Wiper::Outcome::kSharedData:
          kind |= FL_NOT_OVERWRITTEN;
          break;
        case Wiper::Outcome::kEmpty:
        case Wiper::Outcome::kNotRegular:
          break;
      }
      std::string newName;
      if (RandomRename(env, parent, name, &newName)) {
        name = newName;
        shown = path.substr(0, nameOff) + newName;
      }
    }
    Status s = ForceRemoveFileAt(env, parent, name, FORCE_ATTR);
    if (!s.ok()) {
      // A file that stays keeps its own name, so that the user finds what was not removed.
      if (name != path.substr(nameOff) &&
          env->RenameNoReplace(parent.At(name), parent.At(path.substr(nameOff))).ok())
        shown = path;
      c.Add(C_dErrFiles, 1);
      c.Add(C_dErrTrans, meta.size);
      engine_->ConfirmErr("DeleteFile", &shown, 0, s);
      return false;
    }
  } else if (wipe_ && !link && !meta.special) {
    // A listing counts what the wipe would write.
    c.Add(C_writeFiles, 1);
    c.Add(C_writeTrans, meta.size * ((engine_->info().flags & WIPE_DELETE_NSA) ? 3 : 1));
  }
  if (engine_->fileLogEnabled()) engine_->FileLog(path, kind, meta.lastWriteTime, meta.size);
  c.Add(C_deleteFiles, 1);
  c.Add(C_deleteTrans, meta.size);
  return true;
}

// One directory whose contents were handled (or a link to a directory, which is never
// entered): removed when the rules allow it, renamed at random first in a wipe.
Deleter::DirOutcome Deleter::RemoveDirEntry(DelParent& parent, const std::string& path,
                                            const platform::DirEntry& e, bool keptInside,
                                            bool errorsInside, bool shared) {
  if (Aborted()) return DirOutcome::kFailed;
  const bool link = e.meta.isLink();
  if (!link && !MayRemoveDirectory(delMode_, keptInside, isDeleteJob_,
                                   engine_->info().flags & DELDIR_WITH_FILTER,
                                   filter_ ? filter_->mode() : 0))
    return DirOutcome::kKept;
  if (engine_->writeEnabled()) {
    Env* env = engine_->env();
    std::string name = e.name;
    std::string shown = path;
    // A directory that still holds entries that could not be removed will stay: it keeps its
    // name, so that the user finds them.
    if (wipe_ && !link && !errorsInside) {
      std::string newName;
      if (RandomRename(env, parent, name, &newName)) {
        name = newName;
        shown = path.substr(0, path.size() - e.name.size()) + newName;
      }
    }
    // Errors inside mean it will not become empty: waiting for it would only cost time. In a
    // split job the other parts' entries leave when they leave: not waited for either.
    const bool wait = !link && !errorsInside && !shared && waitBit_.load();
    Status s =
        link ? ForceRemoveFileAt(env, parent, name, FORCE_ATTR)
             : ForceRemoveDirectoryAt(env, parent, name, FORCE_ATTR | (wait ? FORCE_WAIT_EMPTY : 0),
                                      engine_->abortFlag());
    // The directory still holds entries of other parts (the last of them removes it), or one
    // of them removed it already.
    if (shared && !link && !errorsInside &&
        (IsDirNotEmpty(s) || platform::IsError(s.code(), platform::Err::kNotFound)))
      return DirOutcome::kLeft;
    if (!s.ok()) {
      if (name != e.name && env->RenameNoReplace(parent.At(name), parent.At(e.name)).ok())
        shown = path;
      engine_->counters().Add(C_dErrDirs, 1);
      if (wait && IsDirNotEmpty(s)) waitBit_ = false;
      engine_->ConfirmErr("RemoveDirectory", &shown, 0, s);
      return DirOutcome::kFailed;
    }
  }
  if (engine_->fileLogEnabled())
    engine_->FileLog(path, FL_DELETE | FL_DIR | (link ? FL_REPARSE : 0), e.meta.lastWriteTime, -1);
  engine_->counters().Add(C_deleteDirs, 1);
  return DirOutcome::kRemoved;
}

bool Deleter::DeleteEntry(DelParent& parent, const std::string& parentPath,
                          const platform::DirEntry& e, FilterWalk* walk, bool* kept) {
  if (kept) *kept = false;
  if (Aborted()) return false;
  if (e.meta.isDir() && !e.meta.isLink())
    return Walk(parent, parentPath, e, walk, /*removeRoot=*/true, kept);
  if (e.meta.isDir()) {
    // A link to a directory: removed as a link, never entered.
    DirOutcome r = RemoveDirEntry(parent, parentPath + e.name, e, false, false);
    return r != DirOutcome::kFailed;
  }
  return DeleteFileProc(parent, parentPath + e.name, parentPath.size(), e.meta);
}

bool Deleter::DeleteSource(int idx, const std::string& given) {
  Env* env = engine_->env();
  auto abs = env->AbsolutePath(given);
  if (!abs.ok()) {
    engine_->ConfirmErr("GetFullPathName", &given, 0, abs.status());
    return false;
  }
  // A trailing separator does not make a link be followed: the link itself is removed.
  const std::string path = StripTrailingSep(abs.value());
  std::string parentPath;
  if (!ParentDir(path, parentPath)) return false;  // "/" is refused before the job starts
  auto dir = env->OpenDir(parentPath, true);
  Result<platform::FileMeta> parentMeta =
      dir.ok() ? env->GetMeta(platform::PathAt::Itself(dir.value()), false)
               : Result<platform::FileMeta>(dir.status());
  const std::string name = BaseName(path);
  Result<platform::FileMeta> meta = parentMeta.ok()
                                        ? env->GetMeta(platform::PathAt(dir.value(), name), false)
                                        : Result<platform::FileMeta>(parentMeta.status());
  if (!meta.ok()) {
    engine_->counters().Add(C_dErrDirs, 1);
    engine_->ConfirmErr("FindFirstFileEx(del)", &path, 0, meta.status());
    return false;
  }
  const bool isDir = meta->isDir() && !meta->isLink();
  // A file system mounted here: its contents go, the mount point stays.
  const bool volumeRoot = isDir && (meta->mountRoot || meta->dev != parentMeta->dev);
  if (wipe_) {
    auto vol = env->QueryVolume(path);
    if (vol.ok()) {
      wiper_.SetVolume(std::max<int64_t>(512, vol->sectorSize),
                       NonBufferedMinSize(engine_->info(), vol->fsFlags), vol->directIo);
    } else {
      wiper_.SetVolume(4096, INT64_MAX, false);
    }
  }
  FilterPathStack stack;
  FilterWalk fw{&stack, FILTER_ACCEPTED};
  if (filter_) {
    std::string bad;
    // A directory is listed as one entry (depth flag 1), or by its contents when it is a
    // mount point; a file or link is matched from its parent directory.
    const std::string base = isDir ? path : parentPath;
    if (!filter_->RegisterRegFilter(base, isDir && !volumeRoot ? 1 : 0, idx, &bad)) {
      engine_->ConfirmErr(std::string(LoadStr(IDS_BAD_WILDCARD)), &bad, CEF_STOP | CEF_NOAPI);
      return false;
    }
    stack.Begin(filter_->Record(idx));
    fw.context = filter_->topContext();
  }
  DelParent top(&dir.value(), /*insideTree=*/false);
  platform::DirEntry e{name, meta.value()};
  if (volumeRoot)
    return Walk(top, WithTrailingSep(parentPath), e, filter_ ? &fw : nullptr, false, nullptr);
  const int32_t r = Check(filter_ ? &fw : nullptr, e, fw.context);
  if (r == FILTER_REFUSED || r == FILTER_DEPTH_ERROR) {
    engine_->counters().Add(C_delTreeSkips, 1);
    return true;
  }
  if (isDir && filter_) {
    stack.Push(name);
    fw.context = r;
  }
  return DeleteEntry(top, WithTrailingSep(parentPath), e, filter_ ? &fw : nullptr, nullptr);
}

}  // namespace tvc
