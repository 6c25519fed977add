// Hard links on the destination side (--linkdest): a further name of a file becomes a hard
// link to the file's first copy, which the writer has made (or found) already. What holds the
// name at the destination goes first; the link gets no times or mode of its own (it shares
// them with the first copy).
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/writer.h"

namespace tvc {

bool Writer::WriteHardLink(const platform::Dir& dir, const std::string& name, const FileStat* st) {
  std::string rel;
  if (!engine_->links().Take(LinkKey{st->dev, st->ino}, &rel)) {
    engine_->ConfirmErr("HardLinkInfo is gone(internal error)", &dstPath_, CEF_NOAPI);
    return false;
  }
  Env* env = engine_->env();
  (void)ForceDeleteFile(env, dir, name, FORCE_ATTR);
  Status s = env->CreateHardLink(engine_->dst().base + rel, dstPath_);
  if (!s.ok()) {
    engine_->ConfirmErr("CreateHardLink", &dstPath_, 0, s);
    return false;
  }
  return true;
}

}  // namespace tvc
