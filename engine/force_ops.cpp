#include "engine/force_ops.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"

namespace tvc {

namespace {

constexpr uint32_t kOwnerWrite = 0200;
constexpr uint32_t kOwnerWriteExec = 0300;

bool Denied(const Status& s) {
  return !s.ok() && platform::IsError(s.code(), platform::Err::kAccessDenied);
}

std::string ParentDir(const std::string& path) {
  size_t root = platform::PathRootLength(path);
  size_t slash = path.size();
  while (slash > root && !platform::IsPathSep(path[slash - 1])) --slash;
  if (slash == 0) return ".";
  if (slash <= root) return path.substr(0, root);
  return path.substr(0, slash - 1);
}

}  // namespace

Result<platform::File> ForceCreateFile(const std::string& path,
                                       const platform::OpenWriteOptions& opt, uint32_t force) {
  auto f = platform::File::OpenWrite(path, opt);
  if (f.ok() || !(force & FORCE_ATTR) || !Denied(f.status())) return f;
  auto meta = platform::GetMeta(path, false);
  if (!meta.ok() || meta->isLink() || meta->isDir()) return f;
  if (!platform::SetPathMode(path, meta->mode | kOwnerWrite).ok()) return f;
  return platform::File::OpenWrite(path, opt);
}

Status ForceDeleteFile(const std::string& path, uint32_t force) {
  Status s = platform::RemoveFile(path);
  if (s.ok() || !(force & FORCE_ATTR) || !Denied(s)) return s;
  std::string parent = ParentDir(path);
  auto meta = platform::GetMeta(parent, true);
  if (!meta.ok()) return s;
  if (!platform::SetPathMode(parent, meta->mode | kOwnerWriteExec).ok()) return s;
  return platform::RemoveFile(path);
}

}  // namespace tvc
