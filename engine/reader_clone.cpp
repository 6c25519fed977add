// Extent cloning, the reader's side: a file the volumes can clone is sent as its record alone,
// and its open source goes to the writer through the engine's CloneHandoff.
#include "engine/reader.h"

namespace tvc {

// Sends `st` (and its extended data) as a clone when the volumes clone; *sent tells whether it
// did. False when the job stops.
bool Reader::SendAsClone(FileStat* st, const std::string& path, bool* sent) {
  *sent = false;
  // An empty file has nothing to share; a source without a checked handle is reported by the
  // read path.
  if (!cloneVolumes_ || st->fileSize <= 0 || !st->hFile) return true;
  CloneHandoff::Ask ask = engine_->clones().MayAsk();
  if (ask == CloneHandoff::Ask::kNo) return true;
  if (!SendClone(st, path, st->ext ? REQ_FILE_EXT : REQ_FILE)) return false;
  if (st->ext && !SendFileExt(st, path)) return false;
  *sent = true;
  if (ask == CloneHandoff::Ask::kProbe) {
    // The first clone decides how every later file travels: the writer handles it before the
    // next file is sent (on one disk the pending requests go to it now).
    if (!ring_->FlushPending(&speed_)) return false;
    engine_->clones().EndProbe();
  }
  return true;
}

bool Reader::SendClone(FileStat* st, const std::string& path, ReqCmd cmd) {
  // The batch's record keeps a borrowed pointer for the streams still to be read; the hand-over
  // owns the file now.
  cloneHolds_.push_back(engine_->clones().Give(st->fileId, st->hFile, engine_->env()));
  st->transferFlags |= XFER_CLONE;
  if (!SendStat(cmd, st)) return false;  // the hand-over closes the file at the job's end
  // The data count as read when they are handed on, as a read file's chunks do.
  engine_->counters().Add(C_readTrans, st->fileSize);
  NoteSent(st, path);
  return true;
}

}  // namespace tvc
