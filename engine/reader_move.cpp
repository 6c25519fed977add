// The reader's part of a move job: every source entry is listed for removal in reading order,
// with what is known about its copy (see engine/move_list.h).
#include "engine/reader.h"
#include "engine/verifier.h"

namespace tvc {

namespace {
// Entries listed at once without SERIAL_MOVE before the reader waits for their removal.
constexpr size_t kMoveListLimit = 65536;
}  // namespace

bool Reader::RecordsMoves() const {
  return engine_->moveMode() && !engine_->preSearch();
}

MoveList::Entry Reader::MoveEntryFor(const FileStat* st, size_t srcDirLen) const {
  MoveList::Entry e;
  e.fileId = st->fileId;
  e.path = srcPath_.substr(0, srcDirLen) + st->cFileName;
  e.isDir = st->isDir();
  e.isLink = st->isReparse();
  // The directory that holds a source the user named is not part of the move.
  e.insideTree = srcDirLen > srcRootLen_;
  e.size = st->fileSize;
  e.lastWriteTime = st->ftLastWriteTime;
  e.dev = st->dev;
  e.ino = st->ino;
  return e;
}

// A file the overwrite rule skipped. Its source goes only when the destination really holds
// the same file (size and time equal, a link for a link), never when the rule merely refused
// to replace another file (move_noexist) and never when both names are the same file.
void Reader::RecordSkippedMove(const FileStat* src, const FileStat* dst, size_t srcDirLen) {
  MoveList::Entry e = MoveEntryFor(src, srcDirLen);
  const bool sameFile = src->dev == dst->dev && src->ino == dst->ino && src->ino != 0;
  const bool equal =
      !sameFile && src->isReparse() == dst->isReparse() &&
      IsOverWriteFile(OW_DIFF, *src, *dst, MakeCompareEnv()) == OverwriteDecision::kSkip;
  if (equal) {
    e.state = MoveList::State::kDone;
  } else {
    e.state = MoveList::State::kFailed;
    engine_->counters().Add(C_moveKeeps, 1);
  }
  engine_->AddMoveEntry(std::move(e));
}

void Reader::RecordMove(const FileStat* st, size_t srcDirLen, MoveList::State state) {
  MoveList::Entry e = MoveEntryFor(st, srcDirLen);
  e.state = state;
  engine_->AddMoveEntry(std::move(e));
}

// Without SERIAL_MOVE, sources are removed in batches: when the list is long, the reader hands
// everything pending to the writer, waits until all of it was written, and removes what was
// decided. Called only where every listed file was sent completely (or failed).
void Reader::DrainMoveList() {
  if (!RecordsMoves() || engine_->moveListSize() <= kMoveListLimit) return;
  ring_->FlushPending(&speed_);
  ring_->WaitConsumed(&speed_);
  engine_->ProcessMoveList(false);
}

void Reader::RemoveMovedWhileWriting() {
  // With full verification the writer's last flush waits for the sources to be read back, which
  // the reader does only while it waits in the ring: the last sources go after the job.
  if (engine_->verifier()->full()) return;
  while (!Aborted()) {
    // Requests the digest thread passed on meanwhile (verification) go to the writer as well.
    ring_->HandOver();
    if (ring_->Consumed()) break;
    engine_->ProcessMoveList(false);
    engine_->env()->SleepMs(20);
  }
}

}  // namespace tvc
