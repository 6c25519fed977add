// Move jobs: the removal of each source once its copy is known to be good.
#include "engine/remove_at.h"
#include "engine/tarvo.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

void Tarvo::AddMoveEntry(MoveList::Entry e) {
  moveList_.Add(std::move(e));
  // Each source goes as soon as its copy is done, instead of in batches.
  if (info_.flags & SERIAL_MOVE) ProcessMoveList(false);
}

void Tarvo::SetMoveState(uint64_t fileId, bool ok) {
  moveList_.SetState(fileId, ok);
}

void Tarvo::ProcessMoveList(bool final) {
  (void)moveList_.Process(
      final, [this](std::vector<MoveList::Entry>* batch) { MakeCopiesDurable(batch); },
      [this](const MoveList::Entry& e) { return DeleteAfterMove(e); },
      [this] { return IsAbort(); });
}

// The copies of a batch reach the disk with their names before any of its sources goes; a copy
// that cannot keeps its source (engine/durable_names.h).
void Tarvo::MakeCopiesDurable(std::vector<MoveList::Entry>* batch) {
  if (!writeEnabled()) return;
  durable_.MakeDurable(
      env_, batch, [this](const char* what, const std::string& path, const Status& s) {
        counters().Add(std::string(what) == "FlushFileBuffers" ? C_wErrFiles : C_wErrDirs, 1);
        ConfirmErr(what, &path, 0, s);
      });
}

void Tarvo::MakeRenamesDurable(const platform::Dir& src, const platform::Dir& dst,
                               const std::string& srcShown, const std::string& dstShown) {
  if (!writeEnabled()) return;
  auto report = [this](const char* what, const std::string& path, const Status& s) {
    counters().Add(C_wErrDirs, 1);
    ConfirmErr(what, &path, 0, s);
  };
  const std::pair<const platform::Dir*, const std::string*> dirs[] = {{&src, &srcShown},
                                                                      {&dst, &dstShown}};
  for (const auto& [dir, shown] : dirs) {
    Status s = env_->SyncDir(platform::PathAt::Itself(*dir));
    if (!s.ok() && !platform::IsError(s.code(), platform::Err::kNotSupported))
      report("FlushFileBuffers(dir)", *shown, s);
  }
  // The destination directory as a moved directory: the directories the job made on the way
  // to it are synced up to the first that was there before.
  std::vector<MoveList::Entry> batch(1);
  batch[0].state = MoveList::State::kDone;
  batch[0].isDir = true;
  batch[0].dstPath = dstShown;
  durable_.MakeDurable(env_, &batch, report);
}

namespace {

// Whether the source is still the entry that was copied: a file changed or replaced since
// would lose its new content with the removal.
bool StillWhatWasCopied(Env* env, const MoveList::Entry& e) {
  auto now = env->GetMeta(e.path, false);
  if (!now.ok()) return false;
  if (now->dev != e.dev || now->ino != e.ino || now->isLink() != e.isLink) return false;
  if (e.isDir && !e.isLink) return now->isDir();
  return now->size == e.size && now->lastWriteTime == e.lastWriteTime;
}

}  // namespace

bool Tarvo::DeleteAfterMove(const MoveList::Entry& e) {
  const bool dir = e.isDir && !e.isLink;
  Counters& c = counters();
  // In a split job a source directory is tried by every part that moved something out of it;
  // the one whose try finds it empty removes it (filter/part_share.h).
  const bool shared = dir && info_.partCount > 1;
  if (writeEnabled()) {
    Status s;
    if (shared && !env_->GetMeta(e.path, false).ok()) return true;  // another part's removal
    if (!StillWhatWasCopied(env_, e)) {
      c.Add(dir ? C_dErrDirs : C_dErrFiles, 1);
      ConfirmErr((dir ? "RemoveDirectory(move)" : "DeleteFile(move)") +
                     std::string(LoadStr(IDS_CHANGED_AFTER_COPY)),
                 &e.path, CEF_NOAPI);
      return false;
    }
    s = dir ? ForceRemoveDirectory(env_, e.path, FORCE_ATTR, e.insideTree)
            : ForceRemoveFile(env_, e.path, FORCE_ATTR, e.insideTree);
    // Entries of other parts are still inside: the last of those parts removes it. This part
    // still tries the directories above it after its own entries there (one of them may be
    // the last of the parts in those).
    if (shared && (IsDirNotEmpty(s) || platform::IsError(s.code(), platform::Err::kNotFound)))
      return true;
    if (!s.ok()) {
      c.Add(dir ? C_dErrDirs : C_dErrFiles, 1);
      if (!dir) c.Add(C_dErrTrans, e.size);
      ConfirmErr(dir ? "RemoveDirectory(move)" : "DeleteFile(move)", &e.path, 0, s);
      return false;
    }
  }
  if (fileLogEnabled())
    FileLog(e.path, FL_DELETE | (e.isDir ? FL_DIR : 0) | (e.isLink ? FL_REPARSE : 0),
            e.lastWriteTime, dir ? -1 : e.size);
  if (e.isDir) {
    c.Add(C_deleteDirs, 1);
  } else {
    c.Add(C_deleteFiles, 1);
    c.Add(C_deleteTrans, e.size);
  }
  return true;
}

}  // namespace tvc
