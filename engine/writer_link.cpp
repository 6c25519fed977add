// Hard links on the destination side (--linkdest): a further name of a file becomes a hard
// link to the file's first copy, which the writer has made (or found) already. What holds the
// name at the destination goes first; the link gets no times or mode of its own (it shares
// them with the first copy).
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/writer.h"
#include "platform/path_style.h"

namespace tvc {

namespace {

// Opens the directory that holds `rel` (a path below the destination root) one component at a
// time from the root, never following a link, and gives its last component in *last: nothing
// put in the destination since it was listed can redirect the link elsewhere.
Result<platform::Dir> OpenHolderOf(Env* env, const platform::Dir& root, const std::string& rel,
                                   std::string* last) {
  auto held = env->OpenDir(platform::PathAt::Itself(root), false);
  size_t pos = 0;
  for (;;) {
    if (!held.ok()) return held;
    size_t sep = rel.find(platform::kPathSep, pos);
    if (sep == std::string::npos) {
      *last = rel.substr(pos);
      return held;
    }
    const std::string component = rel.substr(pos, sep - pos);
    pos = sep + 1;
    if (component.empty()) continue;
    held = env->OpenDir(platform::PathAt(held.value(), component), false);
  }
}

}  // namespace

bool Writer::WriteHardLink(const platform::Dir& dir, const std::string& name, const FileStat* st) {
  std::string rel;
  if (!engine_->links().Take(LinkKey{st->dev, st->ino}, &rel)) {
    engine_->ConfirmErr("HardLinkInfo is gone(internal error)", &dstPath_, CEF_NOAPI);
    return false;
  }
  Env* env = engine_->env();
  const platform::Dir* root = Usable(&rootDir_);
  if (!root) {
    engine_->ConfirmErr("CreateHardLink", &dstPath_, 0, rootStatus_);
    return false;
  }
  std::string firstName;
  auto holder = OpenHolderOf(env, *root, rel, &firstName);
  if (!holder.ok()) {
    engine_->ConfirmErr("CreateHardLink", &dstPath_, 0, holder.status());
    return false;
  }
  (void)ForceDeleteFile(env, dir, name, FORCE_ATTR);
  Status s =
      env->CreateHardLink(platform::PathAt(holder.value(), firstName), platform::PathAt(dir, name));
  if (!s.ok()) {
    engine_->ConfirmErr("CreateHardLink", &dstPath_, 0, s);
    return false;
  }
  return true;
}

}  // namespace tvc
