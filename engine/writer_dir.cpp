// The writer's directories: made (or found) by name inside the directory above, opened without
// following a link, filled by the recursion, then given their times and mode. A directory link
// copied as such is placed (or re-pointed) instead.
#include <cstring>
#include <vector>

#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/verifier.h"
#include "engine/writer.h"
#include "platform/error.h"
#include "platform/path_style.h"

namespace tvc {

namespace {
constexpr uint32_t kDirCreateMode = 0700;  // until the contents are written; then the source's

bool IsRealDir(const Result<platform::FileMeta>& m) {
  return m.ok() && m->isDir() && !m->isLink();
}
}  // namespace

bool Writer::WriteDirProc(size_t dirLen, const platform::Dir* dir) {
  ReqHeader* h = writeReq_;
  // The request is released when the next one is received: keep what is needed until the
  // contents are written.
  const FileStat* reqStat = h->stat();
  std::vector<char> saved(reinterpret_cast<const char*>(reqStat),
                          reinterpret_cast<const char*>(reqStat) + reqStat->minSize);
  const auto* st = reinterpret_cast<const FileStat*>(saved.data());
  const bool isNew = h->cmd == REQ_DIR_NEW;
  const bool isLink = st->isReparse() && !(engine_->info().flags & FOLLOW_REPARSE);
  const bool writing = engine_->writeEnabled();
  // A directory's extended data (in its data area) are applied after its contents.
  const std::string extData = !isLink && h->readSize ? std::string(h->buf, h->readSize) : "";
  std::string name = DstName(st);
  dstPath_.resize(dirLen);
  dstPath_ += name;
  const size_t nameEnd = dstPath_.size();
  const platform::Dir* parent = writing ? Usable(dir) : nullptr;
  if (writing && !parent) {
    engine_->counters().Add(C_wErrDirs, 1);
    engine_->ConfirmErr("CreateDirectory", &dstPath_, 0, rootStatus_);
    if (engine_->moveMode() && isLink) engine_->SetMoveState(st->fileId, false);
    if (!isLink) SkipDirContents();
    return false;
  }
  if (isLink) {
    // A directory link's contents are never written: the link itself is copied.
    std::string target(h->buf, h->readSize);
    bool ok = !writing || WriteDirLink(*parent, name, *st, target, isNew);
    // A directory link is moved once it is made; a plain directory goes after its contents,
    // decided by the reader.
    if (engine_->moveMode()) engine_->SetMoveState(st->fileId, ok && !Aborted());
    if (ok && isNew) {
      if (engine_->fileLogEnabled())
        engine_->FileLog(dstPath_, FL_DIR | FL_REPARSE, st->ftLastWriteTime, -1);
      engine_->counters().Add(C_writeDirs, 1);
    }
    return ok && !Aborted();
  }
  if (!writing && isNew && ListingMeetsFile(*st)) {
    // A copy finds a file holding the directory's name and leaves it: the error it reports,
    // and every entry below counts as not copied.
    engine_->counters().Add(C_wErrDirs, 1);
    engine_->ConfirmErr("CreateDirectory", &dstPath_, 0,
                        Status::Error(platform::ErrorCode(platform::Err::kNotDirectory), "mkdir"));
    SkipDirContents();
    return false;
  }
  platform::Dir child;
  // A listing makes nothing: a new directory counts as made unless a directory already holds
  // its name (as the real run finds it when it is not told; a link or a FIFO there gives way).
  bool made = !writing && isNew && !IsRealDir(engine_->env()->GetMeta(dstPath_, false));
  if (writing && !OpenOrMakeDir(*parent, name, isNew, &child, &made)) {
    SkipDirContents();
    return false;
  }
  if (made) {
    if (writing) engine_->NoteMadeDir(dstPath_);
    if (engine_->fileLogEnabled() && engine_->info().mode != MODE_VERIFY)
      engine_->FileLog(dstPath_, FL_DIR, st->ftLastWriteTime, -1);
    engine_->counters().Add(C_writeDirs, 1);
  }
  dstPath_ += platform::kPathSep;
  bool contentsOk = WriteProc(dstPath_.size(), writing ? &child : nullptr);
  if (Aborted()) return false;
  dstPath_.resize(nameEnd);
  bool modeDone = false;
  if (writing) {
    ResetExt(engine_->ext().any());
    bool extOk = !ext_.active || ApplyDirExtData(child, st, extData, &modeDone);
    if (!extOk) engine_->counters().Add(C_wErrDirs, 1);
    ApplyDirMeta(platform::PathAt::Itself(child), *st, false, modeDone);
    if (extOk) RecordLosses();
  }
  return contentsOk && !Aborted();
}

// Opens the destination directory `name` inside `parent`, making it when it is new or gone.
// What holds the name and is not a directory is never entered: a link, FIFO, socket or device
// is replaced by the directory; a file is a conflict, reported and left as it is. False with
// the failure reported and counted.
bool Writer::OpenOrMakeDir(const platform::Dir& parent, const std::string& name, bool isNew,
                           platform::Dir* out, bool* made) {
  Env* env = engine_->env();
  platform::PathAt at(parent, name);
  *made = false;
  Status failure;
  bool makeIt = isNew;
  for (int round = 0; round < 3 && !Aborted(); ++round) {
    if (makeIt) {
      Status s = env->MakeDirectory(at, kDirCreateMode);
      if (s.ok()) {
        *made = true;
      } else if (!platform::IsError(s.code(), platform::Err::kExists)) {
        failure = s;
        break;
      }
    }
    auto d = env->OpenDir(at, false);
    if (d.ok()) {
      *out = std::move(d.value());
      return true;
    }
    failure = d.status();
    auto m = env->GetMeta(at, false);
    if (!m.ok()) {
      if (!platform::IsError(m.status().code(), platform::Err::kNotFound)) break;
      makeIt = true;  // gone since it was listed: made anew
      continue;
    }
    if (m->isDir() && !m->isLink()) break;  // a directory that cannot be opened: its own error
    if (!m->isLink() && !m->special) {
      failure = Status::Error(platform::ErrorCode(platform::Err::kNotDirectory), "mkdir");
      break;
    }
    Status removed = ForceDeleteFile(env, parent, name, FORCE_ATTR);
    if (!removed.ok()) {
      failure = removed;
      break;
    }
    makeIt = true;
  }
  engine_->counters().Add(C_wErrDirs, 1);
  engine_->ConfirmErr("CreateDirectory", &dstPath_, 0, failure);
  return false;
}

// Places the directory link `name` -> `target` (a link already pointing there stays), then its
// times. False with the failure reported and counted.
bool Writer::WriteDirLink(const platform::Dir& parent, const std::string& name, const FileStat& st,
                          const std::string& target, bool isNew) {
  (void)isNew;
  Status s = PlaceSymlink(engine_->env(), parent, name, target);
  if (!s.ok()) {
    engine_->counters().Add(C_wErrDirs, 1);
    engine_->ConfirmErr("SetDirExtData(reparse)", &dstPath_, 0, s);
    return false;
  }
  ApplyDirMeta(platform::PathAt(parent, name), st, true);
  return true;
}

// Consumes the requests of a directory that could not be made, up to its REQ_DIR_END, without
// touching the destination: the directory was reported once, its entries are not reported one
// by one, and the reader stops reading the files it is still sending. Each file below counts
// as a failed file, and verification learns that it was not written, so that the files of the
// rest of the job are still paired with their sources.
void Writer::SkipDirContents() {
  const bool follow = engine_->info().flags & FOLLOW_REPARSE;
  Verifier* ver = engine_->verifier();
  Counters& c = engine_->counters();
  // The path the entries would have had (for verification's record of them).
  std::string path = dstPath_ + platform::kPathSep;
  std::vector<size_t> levels;
  int depth = 0;
  while (!Aborted() && !gotEnd_) {
    if (!Receive(false, 0)) return;
    const FileStat* st = writeReq_->stat();
    switch (writeReq_->cmd) {
      case REQ_END:
        gotEnd_ = true;
        return;
      case REQ_DIR_END:
        if (depth-- == 0) return;
        path.resize(levels.back());
        levels.pop_back();
        break;
      case REQ_DIR_NEW:
      case REQ_DIR_EXIST:
        if (!(st->isReparse() && !follow)) {
          ++depth;
          levels.push_back(path.size());
          path += DstName(st);
          path += platform::kPathSep;
        } else if (engine_->moveMode())
          engine_->SetMoveState(st->fileId, false);  // a directory link that is not made
        break;
      case REQ_FILE:
      case REQ_FILE_EXT:
      case REQ_HARDLINK:
      case REQ_REVERIFY: {
        ring_->SetFailedFileId(st->fileId);
        c.Add(C_wErrFiles, 1);
        c.Add(C_wErrTrans, st->fileSize);
        const uint64_t fileId = st->fileId;
        if (ver->verifying())
          (void)ver->HandOff(*st, path + DstName(st), ObjState::kWriteFailed, &speed_);
        if (engine_->moveMode()) engine_->SetMoveState(fileId, false);
        break;
      }
      default:
        break;
    }
  }
}

// The times and mode of a directory (times only for a link). A refusal is noted, not failed:
// the directory and its contents are there.
void Writer::ApplyDirMeta(const platform::PathAt& at, const FileStat& saved, bool isLink,
                          bool modeDone) {
  Env* env = engine_->env();
  Status t = env->SetPathTimes(at, saved.ftLastAccessTime, saved.ftLastWriteTime);
  if (!t.ok()) NoteRefused("SetFileTime", t);
  if (isLink || modeDone) return;
  uint32_t mode = saved.mode & 07777;
  if (mode & kSetUidGidBits) mode = CopyMode(saved, env->GetMeta(at, false));
  Status m = env->SetPathMode(at, mode);
  if (!m.ok()) NoteRefused("SetFileAttributes", m);
}

// The source's mode for its copy, without a set-uid (set-gid) bit when the copy does not
// belong to the source's owner (group): the copy would run with, or hand out, the powers of
// whoever owns it. Withheld bits are named in the entry's fidelity record. When the copy's
// owner cannot be read, neither bit is set.
uint32_t Writer::CopyMode(const FileStat& st, const Result<platform::FileMeta>& copy) {
  uint32_t mode = st.mode & 07777;
  uint32_t kept = copy.ok() ? ModeForCopyOwner(mode, st.uid, st.gid, copy->uid, copy->gid)
                            : mode & ~kSetUidGidBits;
  if (kept != mode) AddLoss(&ext_.losses, FidelityLoss{LossKind::kSetIdOwner});
  return kept;
}

}  // namespace tvc
