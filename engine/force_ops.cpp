#include "engine/force_ops.h"

#include "platform/error.h"

namespace tvc {

namespace {

constexpr uint32_t kOwnerWriteExec = 0300;

bool Denied(const Status& s) {
  return !s.ok() && platform::IsError(s.code(), platform::Err::kAccessDenied);
}

}  // namespace

Status ForceDeleteFile(Env* env, const platform::Dir& dir, const std::string& name,
                       uint32_t force) {
  platform::PathAt at(dir, name);
  Status s = env->RemoveFile(at);
  if (s.ok() || !(force & FORCE_ATTR) || !Denied(s)) return s;
  auto meta = env->GetMeta(platform::PathAt::Itself(dir), false);
  if (!meta.ok()) return s;
  const uint32_t mode = meta->mode & 07777;
  if ((mode & kOwnerWriteExec) == kOwnerWriteExec) return s;  // the mode is not what refused
  if (!env->SetPathMode(platform::PathAt::Itself(dir), mode | kOwnerWriteExec).ok()) return s;
  s = env->RemoveFile(at);
  // The directory was widened only for this removal: it keeps the mode it had (a directory of
  // the copied tree gets its source's mode once its contents are written anyway).
  (void)env->SetPathMode(platform::PathAt::Itself(dir), mode);
  return s;
}

Status PlaceSymlink(Env* env, const platform::Dir& dir, const std::string& name,
                    const std::string& target) {
  platform::PathAt at(dir, name);
  Status s = env->CreateSymlink(target, at);
  if (s.ok() || !platform::IsError(s.code(), platform::Err::kExists)) return s;
  auto there = env->GetMeta(at, false);
  if (there.ok() && there->isLink()) {
    auto current = env->ReadSymlink(at);
    if (current.ok() && current.value() == target) return Status::Ok();
  } else if (there.ok() && there->isDir()) {
    return Status::Error(platform::ErrorCode(platform::Err::kIsDirectory), "symlink");
  }
  Status removed = ForceDeleteFile(env, dir, name, FORCE_ATTR);
  if (!removed.ok()) return removed;
  return env->CreateSymlink(target, at);
}

}  // namespace tvc
