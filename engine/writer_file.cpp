// One file or link at the destination: removing what is in the way, creating the file (direct
// I/O for large files), sizing it, writing its data, then its times and mode. A file that
// fails is removed again and the reader is told to stop sending it.
#include <algorithm>
#include <cstring>

#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/verifier.h"
#include "engine/writer.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

// Reports a failed write of the current file. A full disk stops the whole job for a file below
// allowContFsize (the next files would fail the same way); a larger file only fails itself.
bool Writer::FailedWrite(const char* what, const Status& cause) {
  bool full = platform::IsError(cause.code(), platform::Err::kDiskFull);
  bool stop = full && curFileSize_ < engine_->info().allowContFsize;
  engine_->ConfirmErr(what, &dstPath_, stop ? CEF_STOP : 0, cause);
  return false;
}

bool Writer::WriteLinkProc(const platform::Dir& dir, const std::string& name, const FileStat* st,
                           const char* target, size_t len) {
  Status s = PlaceSymlink(engine_->env(), dir, name, std::string(target, len));
  if (!s.ok()) {
    engine_->ConfirmErr("WriteReparsePoint(File)", &dstPath_, 0, s);
    return false;
  }
  Status t = engine_->env()->SetPathTimes(platform::PathAt(dir, name), st->ftLastAccessTime,
                                          st->ftLastWriteTime);
  if (!t.ok()) NoteRefused("SetFileTime", t);
  return true;
}

bool Writer::WriteFileProc(const platform::Dir* dir, const std::string& name) {
  const uint64_t errLinesBefore = Tarvo::ErrLinesOfThisThread();
  const Info& info = engine_->info();
  Env* env = engine_->env();
  ReqHeader* h = writeReq_;
  // The request is released before the file is finished: keep a copy of its record.
  const FileStat* reqStat = h->stat();
  std::vector<char> statCopy(reinterpret_cast<const char*>(reqStat),
                             reinterpret_cast<const char*>(reqStat) + reqStat->minSize);
  auto* st = reinterpret_cast<FileStat*>(statCopy.data());
  curStat_ = st;
  const uint32_t cmd = h->cmd;
  curFileSize_ = st->fileSize;
  // A clone's source is taken whatever becomes of the file, so that it is closed with it.
  cloneSrc_ = (st->transferFlags & XFER_CLONE) ? engine_->clones().Take(st->fileId) : nullptr;
  engine_->SpeedWait(&speed_);
  bool follow = info.flags & FOLLOW_REPARSE;
  bool isReparse = st->isReparse() && !follow;
  // Links carry no extended data of their own here.
  ResetExt(engine_->ext().any() && !isReparse && cmd != REQ_REVERIFY && cmd != REQ_HARDLINK);
  // A copy kept for another verification (REQ_REVERIFY) is never removed first.
  bool preDelete = cmd != REQ_REVERIFY &&
                   ((st->statFlags & REPLACE_REPARSE) || (info.flags & RECREATE) ||
                    (follow && (info.flags & (USE_OS_WRITE_CACHE | COPYFLAG_DELETE_BEFORE_WRITE))));
  if (preDelete && dir)
    (void)ForceDeleteFile(env, *dir, name, FORCE_ATTR | static_cast<uint32_t>(info.aclReset));

  bool ok = false;
  bool opened = false;
  platform::File file;
  if (!dir) {
    // The destination root itself cannot be opened (an exist-only copy into a missing root).
    engine_->ConfirmErr("CreateFile", &dstPath_, 0, rootStatus_);
  } else if (cmd == REQ_REVERIFY) {
    ok = true;
  } else if (cmd == REQ_HARDLINK) {
    ok = WriteHardLink(*dir, name, st);
  } else if (isReparse) {
    ok = WriteLinkProc(*dir, name, st, h->buf, h->readSize);
  } else {
    ok = OpenDstFile(*dir, name, st, &file, &opened);
    // The extended data that follow the file go onto it before it is named.
    if (ok && opened && cmd == REQ_FILE_EXT) ok = ReceiveFileExt(file);
  }
  if (opened) ok = FinishFile(st, platform::PathAt(*dir, name), &file, ok);
  curStat_ = nullptr;
  cloneSrc_.reset();

  // ---- Verification: the file (or why there is nothing to read back) goes to the verify
  // pipeline, which writes its per-file record once it is proven.
  Verifier* ver = engine_->verifier();
  const bool verifying = ver->verifying() && !Aborted();
  bool awaitsVerdict = false;
  if (verifying) {
    // A hard link has nothing of its own to compare: its first name is verified.
    ObjState state = !ok                                ? ObjState::kWriteFailed
                     : isReparse || cmd == REQ_HARDLINK ? ObjState::kLink
                                                        : ObjState::kVerify;
    awaitsVerdict = ver->HandOff(*st, dstPath_, state, &speed_) && ok;
    // A serial verified move proves each file at once, so that its source can go next.
    if (awaitsVerdict && engine_->moveMode() && (info.flags & SERIAL_VERIFY_MOVE))
      (void)ver->FlushDst(Verifier::Flush::kCheck, &speed_, sameDisk_);
  }

  Counters& c = engine_->counters();
  // A move removes the source once this says the copy is good. With verification the copy is
  // good only once it was proven: the verify thread decides (a copy that could not be handed
  // to it is not proven, and keeps its source).
  if (engine_->moveMode() && !awaitsVerdict)
    engine_->SetMoveState(st->fileId, ok && !ver->verifying());
  if (ok) {
    c.Add(cmd == REQ_HARDLINK ? C_linkFiles : C_writeFiles, 1);
    if (engine_->ext().hardLinksLost() && st->nlink > 1 && !isReparse &&
        (cmd == REQ_FILE || cmd == REQ_FILE_EXT)) {
      FidelityLoss lost;
      lost.kind = LossKind::kHardLink;
      lost.code = engine_->ext().caps()->hardLink.code;
      ext_.losses.push_back(lost);
    }
    if (!ext_.losses.empty()) RecordLosses();
    if (engine_->fileLogEnabled() && !verifying) {
      if (cmd == REQ_HARDLINK)
        engine_->FileLog(dstPath_, FL_HARDLINK, st->ftLastWriteTime, -1);
      else
        LogWrittenFile(st, isReparse);
    }
    return true;
  }
  if (!Aborted() || opened) {
    c.Add(C_wErrFiles, 1);
    c.Add(C_wErrTrans, st->fileSize);
    // A file the stop cut off is counted as not copied; it is named like every counted error
    // (nothing else named it: no one is asked once the job stops).
    if (Aborted() && Tarvo::ErrLinesOfThisThread() == errLinesBefore)
      engine_->RecordStoppedErr("WriteFile(aborted)", &dstPath_);
  }
  // The reader stops sending the rest of this file, and a partial destination is never left
  // behind (an unnamed file vanished when it was closed; the entry it was to replace stays).
  ring_->SetFailedFileId(st->fileId);
  if (opened && !unnamed_) (void)ForceDeleteFile(env, *dir, name, FORCE_ATTR);
  return false;
}

// The per-file record of a file written without verification; with DIGEST_ONLY it shows the
// source digest taken while reading.
void Writer::LogWrittenFile(const FileStat* st, bool isReparse) {
  const Verifier* ver = engine_->verifier();
  if (!isReparse && ver->hashing() && (st->digestFlags & DIGEST_SET)) {
    RecordDigest d{ver->digestType(), st->digest};
    engine_->FileLog(dstPath_, FL_FILE | FL_DIGEST_UPPER, st->ftLastWriteTime, st->fileSize, &d);
    return;
  }
  engine_->FileLog(dstPath_, isReparse ? FL_REPARSE : FL_FILE, st->ftLastWriteTime, st->fileSize);
}

// Times and mode of a completely written file, then closing it. A time or mode the volume
// refuses is noted (the copy is complete: a file system may not keep every mode bit); a close
// that fails may have lost data written to it (a network file system reports a failed write-
// back only there) and fails the file.
bool Writer::FinishFile(const FileStat* st, const platform::PathAt& at, platform::File* file,
                        bool ok) {
  const Info& info = engine_->info();
  Env* env = engine_->env();
  bool modeDone = false;
  if (ok && ext_.active) ok = ApplyEntryExt(file->native(), st, false, &modeDone);
  if (ok) {
    // A copy not yet proven carries the provisional time until its verification passed.
    bool provisional = (info.verifyFlags & VERIFY_TIMESTAMP) && engine_->verifier()->verifying();
    int64_t mtime = provisional ? kProvisionalWriteTime : st->ftLastWriteTime;
    Status t = env->SetTimes(*file, st->ftLastAccessTime, mtime);
    if (!t.ok()) NoteRefused("SetFileTime", t);
    Status m = Status::Ok();
    if (!modeDone) {
      uint32_t mode = st->mode & 07777;
      if (mode & kSetUidGidBits) mode = CopyMode(*st, env->Meta(*file));
      m = env->SetMode(*file, mode);
    }
    if (!m.ok()) NoteRefused("SetFileAttributes", m);
  }
  // A move removes the source of this file next: its data must be on the disk first, or a
  // crash a moment later would lose both.
  if (ok && engine_->moveMode()) {
    Status synced = env->Sync(*file);
    if (!synced.ok()) {
      engine_->ConfirmErr("FlushFileBuffers", &dstPath_, 0, synced);
      ok = false;
    }
  }
  // The test write mode's files vanish when they are closed: the name goes just before (an
  // unnamed one is simply never named).
  if (engine_->testDeleteOnClose()) {
    if (!unnamed_) (void)env->RemoveFile(dstPath_);
  } else if (ok && unnamed_) {
    ok = NameUnnamed(*file, at);
  }
  Status closed = env->Close(file);
  if (ok && !closed.ok()) {
    engine_->ConfirmErr("CloseHandle", &dstPath_, 0, closed);
    ok = false;
  }
  return ok;
}

bool Writer::OpenDstFile(const platform::Dir& dir, const std::string& name, const FileStat* st,
                         platform::File* out, bool* opened) {
  const Info& info = engine_->info();
  const DstRoot& dst = engine_->dst();
  *opened = false;
  const bool clone = st->transferFlags & XFER_CLONE;
  // A clone moves no data through this descriptor (and a copy in its place is a plain one).
  bool direct =
      !clone && !(info.flags & USE_OS_WRITE_CACHE) && st->fileSize >= dst.nbMinSize && dst.directIo;
  if (!CreateDstFile(dir, name, st, &direct, out)) return false;
  *opened = true;
  if (st->fileSize == 0) return true;
  if (clone) return CloneFileData(st, out);
  return WriteFileData(dir, name, st, out, direct);
}

// Sizes the file before writing when it spans several requests: a full disk shows up before
// any data is written, and the blocks are reserved in one piece. False when the disk is full.
bool Writer::PreAllocate(const platform::File& file, int64_t size, bool roundUp) {
  const Info& info = engine_->info();
  bool net = engine_->dst().fsFlags & platform::FS_NET;
  bool blocked = net ? (info.flags & PREALLOC_NONET) : (info.flags & PREALLOC_NOLOCAL);
  if (blocked) return true;
  int64_t target = roundUp ? RoundUp(size, engine_->dst().sectorSize) : size;
  Status s = engine_->env()->Allocate(file, target);
  // Other failures (a file system that cannot reserve blocks) only cost the reservation.
  if (!s.ok() && platform::IsError(s.code(), platform::Err::kDiskFull))
    return FailedWrite("SetEndOfFile", s);
  return true;
}

bool Writer::WriteFileData(const platform::Dir& dir, const std::string& name, const FileStat* st,
                           platform::File* file, bool direct) {
  const Info& info = engine_->info();
  Env* env = engine_->env();
  const int64_t size = st->fileSize;
  const int64_t sector = engine_->dst().sectorSize;
  bool needsTail = direct && size % sector != 0;
  FileTarget t;
  t.file = file;
  t.size = size;
  t.direct = direct;
  // An unnamed file cannot be opened a second time by name: its tail is always rounded up.
  t.roundUp = needsTail && ((info.flags & WRITE_TRUNCATE) || unnamed_);
  // Every file here starts empty (new, or truncated when taken over), so a block left
  // unwritten reads as zeros. The test write mode writes a fixed pattern instead of requests.
  t.sparse = (st->dwFileAttributes & platform::FILEATTR_SPARSE_FILE) && !engine_->testFixedBuf();
  platform::File tail;
  if (needsTail && !t.roundUp) {
    if (!OpenTail(dir, name, *file, &tail)) return false;
    t.tail = &tail;
  }
  // Reserving the blocks would fill the holes.
  if (size > static_cast<int64_t>(writeReq_->readSize) && !t.sparse &&
      !PreAllocate(*file, size, t.roundUp))
    return false;
  bool sizedUp = false;
  bool ok = WriteFileLoop(t, &sizedUp);
  if (!ok) CancelWrites();
  if (ok && sizedUp) {
    Status s = env->Truncate(*file, size);
    if (!s.ok()) {
      engine_->ConfirmErr("SetEndOfFile2", &dstPath_, 0, s);
      ok = false;
    }
  }
  if (tail.valid()) {
    Status closed = env->Close(&tail);
    if (ok && !closed.ok()) {
      engine_->ConfirmErr("CloseHandle2", &dstPath_, 0, closed);
      ok = false;
    }
  }
  return ok;
}

// The unaligned tail of a non-buffered file goes through a second, buffered descriptor of the
// same file. It is opened by name again, so it must be proven to be the same file.
bool Writer::OpenTail(const platform::Dir& dir, const std::string& name, const platform::File& main,
                      platform::File* tail) {
  Env* env = engine_->env();
  platform::OpenWriteOptions topt;
  topt.truncate = false;
  topt.mustExist = true;
  auto opened = env->OpenWrite(platform::PathAt(dir, name), topt);
  if (!opened.ok()) {
    engine_->ConfirmErr("CreateFile2", &dstPath_, 0, opened.status());
    return false;
  }
  auto a = env->Meta(main);
  auto b = env->Meta(opened.value());
  if (!a.ok() || !b.ok() || a->dev != b->dev || a->ino != b->ino) {
    (void)env->Close(&opened.value());
    engine_->ConfirmErr("CreateFile2" + std::string(LoadStr(IDS_FILE_MODIFIED)), &dstPath_,
                        CEF_NOAPI);
    return false;
  }
  *tail = std::move(opened.value());
  return true;
}

}  // namespace tvc
