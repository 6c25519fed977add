// The open batch: the open workers open the queued files ahead of the reader; the reader then
// dispatches each file of the batch in listing order (header only, link target, or data).
#include <algorithm>
#include <cstring>

#include "engine/reader.h"
#include "engine/verifier.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

// Runs on an open worker. Writes only into `st`, which the reader reads after WaitBatch.
//
// The file is opened by its name inside its open directory, without following a link and
// without waiting (a FIFO put there meanwhile would wait for a writer for ever), and must be
// the very file that was listed: an entry replaced since (by a link to something outside the
// tree, a FIFO, another file) is marked as changed and nothing of it is read.
void Reader::OpenFile(FileStat* st, const platform::Dir& dir) {
  const Info& info = engine_->info();
  Env* env = engine_->env();
  bool isReparse = st->isReparse() && !(info.flags & FOLLOW_REPARSE);
  // A link copied as such is read by its target text; an empty file needs no handle, unless
  // its extended data are to be captured.
  if (isReparse || (st->fileSize == 0 && !engine_->ext().any())) return;
  platform::OpenReadOptions opt;
  // A small file is read through the cache: a direct read costs a device round trip even
  // when the file is cached, and there is no cache worth sparing for a few KiB.
  opt.direct = !(info.flags & USE_OS_READ_CACHE) && srcDirectIo_ && st->fileSize >= srcNbMinSize_;
  // The read-ahead hint pays off for large files only; on small ones it costs more than the
  // read.
  opt.sequential = st->fileSize >= 512 * kKiB;
  // A cached read is started now, so that the reads of the batch's files overlap on the device
  // while the reader copies the earlier ones into the ring.
  // A file that is going to be cloned is not read at all.
  opt.prefetch = !opt.direct && !(cloneVolumes_ && engine_->clones().mayClone());
  opt.noFollow = !(info.flags & FOLLOW_REPARSE);
  platform::PathAt at(dir, st->cFileName);
  platform::FileMeta now;
  opt.meta = &now;
  auto f = env->OpenRead(at, opt);
  if (!f.ok() && opt.direct && platform::IsError(f.status().code(), platform::Err::kInvalidParam)) {
    // The volume refuses direct I/O for this file: read it through the cache instead.
    opt.direct = false;
    f = env->OpenRead(at, opt);
  }
  if (Aborted()) {
    if (f.ok()) (void)env->Close(&f.value());
    return;
  }
  if (!f.ok()) {
    int code = f.status().code();
    if (platform::IsError(code, platform::Err::kNotRegular) ||
        platform::IsError(code, platform::Err::kIsDirectory))
      st->statFlags |= SRC_CHANGED;
    st->lastError = static_cast<uint32_t>(code);
    return;
  }
  // What was opened must be what was listed (the open filled `now`).
  if (now.dev != st->dev || now.ino != st->ino) {
    (void)env->Close(&f.value());
    st->statFlags |= SRC_CHANGED;
    return;
  }
  // What the file is now, not what the listing saw a moment ago: this is what is read.
  st->ftLastWriteTime = now.lastWriteTime;
  st->fileSize = now.size;
  // Nobody can lock a file against writers on POSIX, so every source counts as opened while
  // others may write it: its time is checked again when it has been read.
  st->statFlags |= OPENED_SHARE_WRITE;
  st->hFile = new platform::File(std::move(f.value()));
  if (engine_->ext().any()) CaptureFileExt(st);
}

void Reader::ReadBatch() {
  openQueue_.WaitBatch();
  for (size_t i = 0; i < openArray_.size() && !Aborted(); ++i) ReadFileEntry(openArray_[i]);
}

void Reader::CloseBatch() {
  openQueue_.ClearBatch();
  for (FileStat* st : openArray_) {
    // A source is only read: a failure to close it loses nothing. One handed over for cloning
    // is closed by the last of its holders.
    if (st->transferFlags & XFER_CLONE) st->hFile = nullptr;
    if (st->hFile) (void)engine_->env()->Close(st->hFile);
    delete st->hFile;
    st->hFile = nullptr;
    delete st->ext;
    st->ext = nullptr;
  }
  openArray_.clear();
  cloneHolds_.clear();
}

bool Reader::ReadFileEntry(FileStat* st) {
  const Info& info = engine_->info();
  std::string path = srcPath_ + st->cFileName;
  // A further name of a file copied before: the writer links it. Verification pairs every
  // entry the writer hands on with one the reader sent, so the link is listed too (its data
  // is proven under its first name).
  if (furtherLinks_.erase(st->fileId)) {
    if (!SendStat(REQ_HARDLINK, st)) return false;
    NoteSent(st, path, true);
    return true;
  }
  bool isReparse = st->isReparse() && !(info.flags & FOLLOW_REPARSE);
  if (st->fileSize < 0) {
    engine_->ConfirmErr(std::string(LoadStr(IDS_TOO_BIG_FILE)), &path, CEF_NOAPI);
    return false;
  }
  // With extended data even an empty file is opened and sent with them.
  const bool withExt = doExec_ && engine_->ext().any();
  if (!doExec_ || (st->fileSize == 0 && !isReparse && !withExt)) {
    if (!doExec_ && !isReparse) {
      Counters& c = engine_->counters();
      c.Add(C_readTrans, st->fileSize);
      // The estimate counts what verification will read back as well.
      if (engine_->preSearch() && engine_->verifier()->verifying()) {
        c.Add(C_verifyTrans, st->fileSize);
        c.Add(C_verifyFiles, 1);
      }
    }
    if (!SendStat(REQ_FILE, st)) return false;
    NoteSent(st, path);
    return true;
  }
  if (isReparse) {
    if (!SendLinkData(REQ_FILE, st, path, srcDirs_.back())) return false;
    NoteSent(st, path);
    return true;
  }
  if (RecordsMoves()) engine_->SetMoveCopied(st->fileId, st->fileSize, st->ftLastWriteTime);
  if (!st->hFile) {
    Counters& c = engine_->counters();
    c.Add(C_rErrFiles, 1);
    c.Add(C_rErrTrans, st->fileSize);
    if (st->statFlags & SRC_CHANGED)
      engine_->ConfirmErr("OpenFile", &path, CEF_NOAPI | CEF_DATACHANGED);
    else
      engine_->ConfirmErr("OpenFile", &path, 0,
                          Status::Error(static_cast<int>(st->lastError), "open"));
    return false;
  }
  bool cloned = false;
  if (!SendAsClone(st, path, &cloned)) return false;
  if (cloned) return true;
  if (!st->ext) return ReadFileProc(st, path, REQ_FILE);
  if (st->fileSize == 0) {
    if (!SendStat(REQ_FILE_EXT, st)) return false;
    NoteSent(st, path);
  } else if (!ReadFileProc(st, path, REQ_FILE_EXT)) {
    return false;
  }
  return SendFileExt(st, path);
}

// A link copied as such travels as its target text, in the data of its request.
bool Reader::SendLinkData(ReqCmd cmd, FileStat* st, const std::string& path,
                          const platform::Dir& parent) {
  bool isDir = st->isDir();
  auto target = engine_->env()->ReadSymlink(platform::PathAt(parent, st->cFileName));
  if (!target.ok()) {
    engine_->counters().Add(isDir ? C_rErrDirs : C_rErrFiles, 1);
    engine_->ConfirmErr(isDir ? "ReadReparse(Dir)" : "ReadReparse(File)", &path, 0,
                        target.status());
    return false;
  }
  const std::string& t = target.value();
  int64_t len = static_cast<int64_t>(t.size());
  RingStatus status;
  ReqHeader* h = AllocData(len, len, st, nullptr, &status);
  if (!h) return false;
  if (static_cast<int64_t>(h->bufSize) < len) {
    ring_->ReleaseNewest(h);
    engine_->counters().Add(isDir ? C_rErrDirs : C_rErrFiles, 1);
    engine_->ConfirmErr("ReadReparse(File) too big", &path, CEF_NOAPI);
    return false;
  }
  std::memcpy(h->buf, t.data(), t.size());
  h->readSize = static_cast<uint32_t>(len);
  if (!isDir) st->fileSize = 0;
  return SendData(cmd, h, st);
}

}  // namespace tvc
