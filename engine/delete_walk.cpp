// The walk of one directory tree, depth first, one open directory per level. The levels are
// kept on an explicit stack (no recursion: a tree may be thousands of levels deep), and only
// the innermost kMaxOpenLevels of them hold an open directory.
#include <algorithm>

#include "engine/deleter.h"
#include "engine/tarvo.h"
#include "platform/error.h"
#include "platform/path_style.h"
#include "support/res_str.h"

namespace tvc {

namespace {

constexpr uint32_t kOwnerAll = 0700;

bool Denied(const Status& s) {
  return !s.ok() && platform::IsError(s.code(), platform::Err::kAccessDenied);
}

std::string WithoutSep(const std::string& dirPath) {
  return dirPath.empty() ? dirPath : dirPath.substr(0, dirPath.size() - 1);
}

}  // namespace

// One directory of the walk.
struct Deleter::Level {
  struct Sub {
    platform::DirEntry e;
    int32_t result;  // its filter result: the context of its own entries
  };
  platform::Dir dir;  // closed while deeper levels hold the descriptors; opened again later
  std::unique_ptr<DelParent> asParent;  // this directory as the holder of its entries
  platform::DirEntry self;              // name and metadata as listed in its parent
  uint64_t dev = 0, ino = 0;            // identity of the directory that was opened
  size_t pathLen = 0;                   // its display path with the '/' is path[0, pathLen)
  int32_t context = FILTER_ACCEPTED;
  std::vector<Sub> subdirs;  // subdirectories (and links to directories) still to handle
  size_t next = 0;
  bool scanned = false;
  bool kept = false;  // something inside stays because of the filter
  int64_t errorsAtStart = 0;
};

namespace {

int64_t DeleteErrors(Tarvo* engine) {
  return engine->counters().Get(C_dErrDirs) + engine->counters().Get(C_dErrFiles);
}

}  // namespace

int32_t Deleter::Check(FilterWalk* walk, const platform::DirEntry& e, int32_t context) const {
  if (!filter_ || !walk || !walk->stack) return FILTER_ACCEPTED;
  return filter_->FilterCheck(*walk->stack, e.name, e.meta.isDir(), e.meta.lastWriteTime,
                              e.meta.size, context);
}

// Whether `e`, listed in the directory at `dirPath` of a split job's walk, is an entry of
// another part's share (directories are every part's).
bool Deleter::OthersShare(const FilterWalk* walk, const std::string& dirPath,
                          const platform::DirEntry& e) const {
  if (!walk || !walk->part.split() || (e.meta.isDir() && !e.meta.isLink())) return false;
  std::string rel = walk->partRel;
  rel += platform::kPathSep;
  if (dirPath.size() > walk->partPathLen) rel += dirPath.substr(walk->partPathLen);
  rel += e.name;
  return !InPart(walk->part, rel, platform::kPathSep);
}

std::unique_ptr<Deleter::Level> Deleter::OpenLevel(DelParent& parent, const std::string& path,
                                                   const platform::DirEntry& e, int32_t context,
                                                   bool shared) {
  Env* env = engine_->env();
  auto d = env->OpenDir(parent.At(e.name), false);
  bool changed = false;
  uint32_t originalMode = 0;
  if (!d.ok() && Denied(d.status()) && engine_->writeEnabled()) {
    // No read or search permission for its owner: the directory is being removed, so its owner
    // may enter it (the mode goes back should it stay).
    auto m = env->GetMeta(parent.At(e.name), false);
    if (m.ok() && m->isDir() && !m->isLink() &&
        env->SetPathMode(parent.At(e.name), m->mode | kOwnerAll).ok()) {
      changed = true;
      originalMode = m->mode;
      d = env->OpenDir(parent.At(e.name), false);
    }
  }
  if (!d.ok()) {
    if (changed) (void)env->SetPathMode(parent.At(e.name), originalMode);
    // Another part of a split job removed it meanwhile: nothing is left to do here.
    if (shared && platform::IsError(d.status().code(), platform::Err::kNotFound)) return nullptr;
    engine_->counters().Add(C_dErrDirs, 1);
    const std::string shown = WithoutSep(path);
    engine_->ConfirmErr("FindFirstFileEx(del)", &shown, 0, d.status());
    return nullptr;
  }
  auto L = std::make_unique<Level>();
  L->dir = std::move(d.value());
  // The identity of what was opened (it may differ from the listing if the entry was replaced
  // meanwhile): the check when the directory is opened again through "..".
  auto id = env->GetMeta(platform::PathAt(L->dir, "."), false);
  L->dev = id.ok() ? id->dev : e.meta.dev;
  L->ino = id.ok() ? id->ino : e.meta.ino;
  L->asParent = std::make_unique<DelParent>(&L->dir, /*insideTree=*/true);
  if (changed) L->asParent->NoteChangedMode(originalMode);
  L->self = e;
  L->pathLen = path.size();
  L->context = context;
  L->errorsAtStart = DeleteErrors(engine_);
  return L;
}

// Lists the level: files go (to the workers, or one after another), directories are kept for
// later, entries the filter refuses stay. Returns after every file of the level was handled.
void Deleter::ScanLevel(Level* L, const std::string& dirPath, FilterWalk* walk) {
  Env* env = engine_->env();
  std::vector<platform::DirEntry> entries;
  Status s = env->ListDir(platform::PathAt(L->dir, "."), &entries);
  if (!s.ok()) {
    // What was listed before the error is still handled; the directory will not be empty.
    engine_->counters().Add(C_dErrDirs, 1);
    const std::string shown = WithoutSep(dirPath);
    bool opening = s.context().rfind("opendir", 0) == 0;
    engine_->ConfirmErr(opening ? "FindFirstFileEx(del)" : "FindNextFile(del)", &shown, 0, s);
  }
  const bool useWorkers = engine_->writeEnabled() && !wipe_ && queue_.running();
  for (auto& e : entries) {
    if (Aborted()) break;
    engine_->SpeedWait(&speed_);
    if (OthersShare(walk, dirPath, e)) continue;  // another part removes it
    const int32_t r = Check(walk, e, L->context);
    if (r == FILTER_REFUSED || r == FILTER_DEPTH_ERROR) {
      engine_->counters().Add(C_delTreeSkips, 1);
      L->kept = true;
      continue;
    }
    if (e.meta.isDir()) {
      L->subdirs.push_back(Level::Sub{std::move(e), r});
      continue;
    }
    std::string path = dirPath + e.name;
    if (!useWorkers) {
      (void)DeleteFileProc(*L->asParent, path, dirPath.size(), e.meta);
    } else if (!queue_.Push(DelDat{L->asParent.get(), std::move(path), dirPath.size(), e.meta})) {
      break;
    }
  }
  // The directory is empty of its files (as far as they went) before its removal is tried, and
  // no worker still uses its handle.
  if (useWorkers) queue_.WaitIdle();
}

// Opens the closed directory of `parent` again, through the ".." of its open child, and makes
// sure it is the directory that was left (it may have been moved meanwhile).
bool Deleter::ReopenParent(Level* parent, const Level& child, const std::string& shown) {
  Env* env = engine_->env();
  auto d = env->OpenDir(platform::PathAt(child.dir, ".."), false);
  if (d.ok()) {
    auto id = env->GetMeta(platform::PathAt::Itself(d.value()), false);
    if (id.ok() && id->dev == parent->dev && id->ino == parent->ino) {
      parent->dir = std::move(d.value());
      return true;
    }
  }
  engine_->counters().Add(C_dErrDirs, 1);
  engine_->ConfirmErr("FindFirstFileEx(del)" + std::string(LoadStr(IDS_TREE_MOVED_IN_DELETE)),
                      &shown, CEF_NOAPI);
  return false;
}

// Keeps at most kMaxOpenLevels directories open: the outermost open ones are closed (their
// files are done; they are needed again only on the way back).
void Deleter::LimitOpenLevels(std::vector<std::unique_ptr<Level>>* levels) {
  size_t open = 0;
  for (const auto& l : *levels) open += l->dir.valid() ? 1 : 0;
  for (size_t i = 0; open > kMaxOpenLevels && i + 1 < levels->size(); ++i) {
    if ((*levels)[i]->dir.valid()) {
      (*levels)[i]->dir.Close();
      --open;
    }
  }
}

bool Deleter::Walk(DelParent& top, const std::string& topPath, const platform::DirEntry& root,
                   FilterWalk* walk, bool removeRoot, bool* kept) {
  Env* env = engine_->env();
  std::string path = topPath + root.name + platform::kPathSep;
  const bool shared = walk && walk->part.split();
  if (shared) walk->partPathLen = path.size();
  const int64_t errorsBefore = DeleteErrors(engine_);
  std::vector<std::unique_ptr<Level>> levels;
  auto first = OpenLevel(top, path, root, walk ? walk->context : FILTER_ACCEPTED, shared);
  if (!first) return shared && DeleteErrors(engine_) == errorsBefore;
  levels.push_back(std::move(first));
  bool ok = true;
  while (!levels.empty() && !Aborted()) {
    Level* L = levels.back().get();
    if (!L->scanned) {
      path.resize(L->pathLen);
      ScanLevel(L, path, walk);
      L->scanned = true;
      continue;
    }
    if (L->next < L->subdirs.size()) {
      const Level::Sub& sub = L->subdirs[L->next++];
      path.resize(L->pathLen);
      const platform::FileMeta& m = sub.e.meta;
      if (m.isLink() || m.mountRoot || m.dev != L->dev) {
        // A link, or a file system mounted here: never entered. A mount point cannot be
        // removed, and says so.
        if (RemoveDirEntry(*L->asParent, path + sub.e.name, sub.e, false, false, shared) ==
            DirOutcome::kFailed)
          ok = false;
        continue;
      }
      path += sub.e.name + platform::kPathSep;
      const int64_t errorsAtOpen = DeleteErrors(engine_);
      auto child = OpenLevel(*L->asParent, path, sub.e, sub.result, shared);
      if (!child) {
        // Reported (the directory stays, so its parents report their own failure), or gone.
        if (DeleteErrors(engine_) != errorsAtOpen) ok = false;
        continue;
      }
      if (walk && walk->stack) walk->stack->Push(sub.e.name);
      levels.push_back(std::move(child));
      LimitOpenLevels(&levels);
      continue;
    }
    // Everything inside was handled: the directory itself.
    const bool isRoot = levels.size() == 1;
    Level* P = isRoot ? nullptr : levels[levels.size() - 2].get();
    if (P && !P->dir.valid() && !ReopenParent(P, *L, WithoutSep(path.substr(0, P->pathLen)))) {
      ok = false;
      break;
    }
    path.resize(L->pathLen);
    if (isRoot && !removeRoot) {
      // The directory a file system is mounted on: only its contents go.
      L->asParent->RestoreMode(env);
      if (kept) *kept = L->kept;
      levels.pop_back();
      continue;
    }
    DirOutcome r = RemoveDirEntry(P ? *P->asParent : top, WithoutSep(path), L->self, L->kept,
                                  DeleteErrors(engine_) != L->errorsAtStart, shared);
    if (r != DirOutcome::kRemoved) L->asParent->RestoreMode(env);
    if (r == DirOutcome::kFailed) ok = false;
    if (r == DirOutcome::kKept) {
      // A directory that stays keeps its parents.
      if (P) P->kept = true;
      if (isRoot && kept) *kept = true;
    }
    levels.pop_back();
    if (walk && walk->stack && !isRoot) walk->stack->Pop();
  }
  if (!levels.empty()) {
    // Stopped early: the directories stay as they were, their modes included.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      if ((*it)->dir.valid()) (*it)->asParent->RestoreMode(env);
      if (walk && walk->stack && it + 1 != levels.rend()) walk->stack->Pop();
    }
    ok = false;
  }
  return ok && !Aborted();
}

}  // namespace tvc
