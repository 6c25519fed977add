#include "engine/remove_at.h"

#include "path/posix_path.h"
#include "platform/error.h"

namespace tvc {

namespace {

constexpr uint32_t kOwnerWriteSearch = 0300;
constexpr int kChangeWaitMs = 100;
constexpr int kMaxChanges = 10;

bool Denied(const Status& s) {
  return !s.ok() && platform::IsError(s.code(), platform::Err::kAccessDenied);
}

bool Aborted(const std::atomic<bool>* abort) {
  return abort && abort->load(std::memory_order_relaxed);
}

// The directory is watched for entries leaving it and removed as soon as that lets it go.
Status WaitAndRemoveDirectory(Env* env, DelParent& parent, const std::string& name,
                              const std::atomic<bool>* abort) {
  auto watch = env->WatchDir(parent.At(name));
  // Armed before this attempt, so an entry that leaves right after it is still seen.
  Status s = env->RemoveDir(parent.At(name));
  // Without a watch (no inotify, no /proc) there is nothing to wait for.
  if (s.ok() || !watch.ok()) return s;
  for (int changes = 0; changes < kMaxChanges && !Aborted(abort); ++changes) {
    auto changed = watch->Wait(kChangeWaitMs);
    s = env->RemoveDir(parent.At(name));
    if (s.ok()) return s;
    if (!IsDirNotEmpty(s) || !changed.ok() || !changed.value()) break;
  }
  return env->RemoveDir(parent.At(name));
}

}  // namespace

bool IsDirNotEmpty(const Status& s) {
  return !s.ok() && platform::IsError(s.code(), platform::Err::kDirNotEmpty);
}

bool DelParent::MakeWritable(Env* env) {
  if (!insideTree_) return false;
  MutexLock lock(&mu_);
  if (tried_) return writable_;
  tried_ = true;
  auto meta = env->GetMeta(platform::PathAt(*dir_, "."), false);
  if (!meta.ok()) return false;
  if ((meta->mode & kOwnerWriteSearch) == kOwnerWriteSearch) {
    // Already writable for the owner: the refusal has another cause (not the owner, an
    // immutable entry), which a mode change cannot mend.
    writable_ = true;
    return true;
  }
  if (!env->SetPathMode(platform::PathAt(*dir_, "."), meta->mode | kOwnerWriteSearch).ok())
    return false;
  if (!changed_) savedMode_ = meta->mode;
  changed_ = true;
  writable_ = true;
  return true;
}

void DelParent::NoteChangedMode(uint32_t originalMode) {
  MutexLock lock(&mu_);
  if (!changed_) savedMode_ = originalMode;
  changed_ = true;
}

void DelParent::RestoreMode(Env* env) {
  MutexLock lock(&mu_);
  if (!changed_) return;
  // Best effort: a directory that stays gets the mode it had; failing that, it keeps the wider
  // one, which loses nothing.
  (void)env->SetPathMode(platform::PathAt(*dir_, "."), savedMode_);
  changed_ = false;
  tried_ = false;
  writable_ = false;
}

namespace {

// Windows refuses to remove a file whose read-only attribute is set, whatever its directory
// allows (the attribute reads as a mode without write bits). The mode goes back when the file
// stays all the same.
Status RemoveReadOnlyFile(Env* env, DelParent& parent, const std::string& name, Status denied) {
  auto m = env->GetMeta(parent.At(name), false);
  if (!m.ok() || m->isLink() || (m->mode & 0200)) return denied;
  if (!env->SetPathMode(parent.At(name), m->mode | 0200).ok()) return denied;
  Status s = env->RemoveFile(parent.At(name));
  if (!s.ok()) (void)env->SetPathMode(parent.At(name), m->mode);
  return s;
}

}  // namespace

Status ForceRemoveFileAt(Env* env, DelParent& parent, const std::string& name, uint32_t force) {
  Status s = env->RemoveFile(parent.At(name));
  if (s.ok() || !(force & FORCE_ATTR) || !Denied(s)) return s;
  if (parent.MakeWritable(env)) {
    s = env->RemoveFile(parent.At(name));
    if (s.ok() || !Denied(s)) return s;
  }
  return RemoveReadOnlyFile(env, parent, name, s);
}

Status ForceRemoveDirectoryAt(Env* env, DelParent& parent, const std::string& name, uint32_t force,
                              const std::atomic<bool>* abort) {
  Status s = env->RemoveDir(parent.At(name));
  if (s.ok() || force == 0) return s;
  if (IsDirNotEmpty(s)) {
    if (force & FORCE_WAIT_EMPTY) return WaitAndRemoveDirectory(env, parent, name, abort);
    return s;
  }
  if (!(force & FORCE_ATTR) || !Denied(s) || !parent.MakeWritable(env)) return s;
  return env->RemoveDir(parent.At(name));
}

namespace {

// Opens the directory holding `path` and hands its last component to `remove`.
template <typename Fn>
Status AtParentOf(Env* env, const std::string& path, bool insideTree, Fn remove) {
  std::string parentPath;
  std::string clean = StripTrailingSep(path);
  if (!ParentDir(clean, parentPath)) parentPath = ".";
  auto dir = env->OpenDir(parentPath, true);
  if (!dir.ok()) return dir.status();
  DelParent parent(&dir.value(), insideTree);
  Status s = remove(parent, BaseName(clean));
  parent.RestoreMode(env);
  return s;
}

}  // namespace

Status ForceRemoveFile(Env* env, const std::string& path, uint32_t force, bool insideTree) {
  return AtParentOf(env, path, insideTree, [&](DelParent& parent, const std::string& name) {
    return ForceRemoveFileAt(env, parent, name, force);
  });
}

Status ForceRemoveDirectory(Env* env, const std::string& path, uint32_t force, bool insideTree,
                            const std::atomic<bool>* abort) {
  return AtParentOf(env, path, insideTree, [&](DelParent& parent, const std::string& name) {
    return ForceRemoveDirectoryAt(env, parent, name, force, abort);
  });
}

}  // namespace tvc
