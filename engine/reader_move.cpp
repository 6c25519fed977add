// The reader's part of a move job: every source entry is listed for removal in reading order,
// with what is known about its copy (see engine/move_list.h).
#include <cstring>
#include <memory>

#include "digest/digest.h"
#include "engine/file_digester.h"
#include "engine/reader.h"
#include "engine/verifier.h"
#include "support/res_str.h"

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
  // Its copy: the same place below the destination (a move never renames).
  e.dstPath = dstRootDir_ + e.path.substr(srcRootLen_);
  return e;
}

// A file the overwrite rule skipped. Its source goes only when its content is known to be at
// the destination: never when the rule merely refused to replace an existing name
// (move_noexist: the source is kept and counted), never when both names are the same file;
// otherwise when the destination holds the same file (size and time equal, a link for a
// link), and with verification only once the two files compared equal by digest.
bool Reader::LooksLikeTheCopy(const FileStat* src, const FileStat* dst) const {
  return src->isReparse() == dst->isReparse() &&
         IsOverWriteFile(OW_DIFF, *src, *dst, MakeCompareEnv()) == OverwriteDecision::kSkip;
}

bool Reader::RecordSkippedMove(const FileStat* src, const FileStat* dst, size_t srcDirLen) {
  MoveList::Entry e = MoveEntryFor(src, srcDirLen);
  e.present = true;
  const bool sameFile = src->dev == dst->dev && src->ino == dst->ino && src->ino != 0;
  const bool equal =
      !sameFile && engine_->info().overWrite != OW_NEVER && LooksLikeTheCopy(src, dst);
  if (!equal) {
    e.state = MoveList::State::kFailed;
    engine_->counters().Add(C_moveKeeps, 1);
  } else if (engine_->verifier()->verifying() && !(src->isReparse() && !FollowsLinks())) {
    e.state = ProvenEqual(src, dst) ? MoveList::State::kDone : MoveList::State::kFailed;
  } else {
    e.state = MoveList::State::kDone;
  }
  const bool done = e.state == MoveList::State::kDone;
  engine_->AddMoveEntry(std::move(e));
  return done;
}

// A verified move: a source file found already present (same size and time) is compared with
// the destination file by digest, both read here. A difference, or a side that cannot be read,
// is an error of the file and keeps its source.
bool Reader::ProvenEqual(const FileStat* src, const FileStat* dst) {
  const std::string srcPath = srcPath_ + src->cFileName;
  const std::string dstPath = dstPathR_ + dst->cFileName;
  const DigestType type = engine_->verifier()->digestType();
  if (!srcDigester_) srcDigester_ = std::make_unique<FileDigester>(engine_);
  uint8_t srcDigest[kMaxDigestSize] = {}, dstDigest[kMaxDigestSize] = {};
  int64_t bytes = 0;
  const bool srcOk = srcDigester_->Digest(srcPath, src->fileSize, false, type, srcDigest, &bytes);
  const bool dstOk = srcOk && srcDigester_->Digest(dstPath, dst->fileSize, false, type, dstDigest);
  if (Aborted()) return false;
  Counters& c = engine_->counters();
  if (srcOk && dstOk &&
      std::memcmp(srcDigest, dstDigest, static_cast<size_t>(GetDigestSize(type))) == 0) {
    c.Add(C_verifyFiles, 1);
    c.Add(C_verifyTrans, 2 * bytes);
    return true;
  }
  c.Add(C_rErrFiles, 1);
  c.Add(C_rErrTrans, src->fileSize);
  if (srcOk && dstOk) {
    std::string msg = LoadFmt(IDS_VERIFY_DIGEST_ERR, DigestToHex(type, srcDigest).c_str(),
                              DigestToHex(type, dstDigest).c_str()) +
                      std::string(LoadStr(IDS_VERIFY_SOURCE_KEPT));
    engine_->ConfirmErr(msg, &dstPath, CEF_NOAPI);
  } else if (srcOk) {
    engine_->ConfirmErr(std::string(LoadStr(IDS_CANT_GET_DST_DIGEST)), &dstPath, CEF_NOAPI);
  } else {
    engine_->ConfirmErr(std::string(LoadStr(IDS_CANT_GET_SRC_DIGEST)), &srcPath, CEF_NOAPI);
  }
  return false;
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
