// Hard links on the source side (--linkdest): every multiply linked file the job copies, or
// finds already copied, is registered by its identity; a further name of a registered file is
// not read but sent as REQ_HARDLINK in its turn of the batch, so that the writer, which takes
// requests in order, always meets the first name before it links a further one.
#include "engine/dst_name.h"
#include "engine/reader.h"

namespace tvc {

// The path of `st`'s copy below the destination root.
std::string Reader::LinkRelPath(const FileStat* st) const {
  const std::string& base = engine_->dst().base;
  std::string rel =
      dstPathR_.compare(0, base.size(), base) == 0 ? dstPathR_.substr(base.size()) : dstPathR_;
  return rel + RenamedName(st->cFileName, st->renameCount, false);
}

bool Reader::IsFurtherLink(FileStat* st) {
  // A listing registers the links as the real run does, so that it names the same links; the
  // estimate pass does not (the table starts afresh after it).
  if (engine_->preSearch() || !engine_->links().active() || st->nlink < 2 || st->isReparse())
    return false;
  int r = engine_->links().Register(LinkKey{st->dev, st->ino}, st->nlink, LinkRelPath(st));
  if (r != LINK_FURTHER) return false;
  furtherLinks_.insert(st->fileId);
  return true;
}

// A name the destination already holds from an earlier run is as good a link target as a copy
// made now: later names of its file link to it.
void Reader::NoteSkippedLink(const FileStat* st) {
  if (engine_->preSearch() || !engine_->links().active() || st->nlink < 2 || st->isReparse())
    return;
  (void)engine_->links().Register(LinkKey{st->dev, st->ino}, st->nlink, LinkRelPath(st));
}

}  // namespace tvc
