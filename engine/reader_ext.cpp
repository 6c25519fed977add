// Extended data on the source side (the ACL and stream options): captured by the open workers
// together with the file's handle, and sent right behind the file's data as requests of their
// own, each holding one captured block: REQ_STREAM for every stream, REQ_ACL for the security
// block, REQ_EADATA for the extended attributes, then REQ_EXT_END. A directory's blocks travel
// in the data area of its own request, one after another. docs/extdata.md has the layouts.
#include <cstring>

#include "engine/ext_job.h"
#include "engine/reader.h"
#include "platform/error.h"
#include "platform/ext_block.h"
#include "platform/xattr.h"
#include "support/res_str.h"

namespace tvc {

// Runs on an open worker, for the file it has just opened.
void Reader::CaptureFileExt(FileStat* st) {
  st->ext = new FileExt;
  engine_->ext().Capture(engine_->env(), st->hFile->native(), st->ext);
}

// A part of the extended data that could not be read: counted, and named in the error text the
// first time in the job (every time with the setting that asks for it).
void Reader::ReportExtReadFailure(const char* what, const std::string& path, const Status& s,
                                  bool stream) {
  engine_->counters().Add(C_rErrStreams, 1);
  if (engine_->ext().ShouldReport(stream ? ExtReport::kStream : ExtReport::kAcl))
    engine_->ConfirmErr(what, &path, 0, s);
}

void Reader::ReportCaptureFailures(const FileExt& x, const std::string& path, bool isDir) {
  const char* what = isDir ? "BackupRead(DirACL/EADATA)" : "BackupRead(ACL/EADATA)";
  if (!x.securityStatus.ok()) ReportExtReadFailure(what, path, x.securityStatus, false);
  if (!x.eaStatus.ok()) ReportExtReadFailure(what, path, x.eaStatus, false);
  for (const platform::XattrProblem& p : x.unreadable) {
    std::string named = path + " (" + p.name + ")";
    ReportExtReadFailure(what, named, Status::Error(p.result.code, "getxattr"), false);
  }
  if (!x.streamsStatus.ok()) ReportExtReadFailure("BackupRead(name)", path, x.streamsStatus, true);
}

// Reads the stream `name` of `h` and encodes it as a stream block into *block. False when it
// is not to be sent: gone meanwhile (silently), or unreadable (reported).
bool Reader::ReadStreamBlock(platform::NativeHandle h, const std::string& name,
                             const std::string& path, std::string* block) {
  if (streamBuf_.size() < platform::kMaxXattrValueBytes)
    streamBuf_.resize(platform::kMaxXattrValueBytes);
  auto got = engine_->env()->ReadStream(h, name, streamBuf_.data(), streamBuf_.size());
  if (!got.ok()) {
    if (!platform::IsXattrAbsent(got.status()))
      ReportExtReadFailure("ReadFile(st)", path + ":" + name, got.status(), true);
    return false;
  }
  block->clear();
  if (!platform::EncodeStreamBlock(name, std::string_view(streamBuf_.data(), got.value()), block)) {
    ReportExtReadFailure("ReadFile(st)", path + ":" + name,
                         Status::Error(platform::ErrorCode(platform::Err::kInvalidParam), "stream"),
                         true);
    return false;
  }
  return true;
}

// One block in the data area of a request of its own. A block larger than the request can hold
// is dropped and reported; the file goes on. False when the job stops or the writer gave up on
// the file.
bool Reader::SendExtBlock(ReqCmd cmd, FileStat* st, const std::string& block,
                          const std::string& path) {
  const int64_t len = static_cast<int64_t>(block.size());
  RingStatus status;
  ReqHeader* h = AllocData(len, len, st, nullptr, &status);
  if (!h) return false;
  if (static_cast<int64_t>(h->bufSize) < len) {
    ring_->ReleaseNewest(h);
    const uint16_t what = cmd == REQ_ACL      ? IDS_TOO_BIG_ACL
                          : cmd == REQ_EADATA ? IDS_TOO_BIG_EAD
                                              : IDS_TOO_BIG_STREAM;
    engine_->counters().Add(C_rErrStreams, 1);
    engine_->ConfirmErr(std::string(LoadStr(what)), &path, CEF_NOAPI);
    return true;
  }
  std::memcpy(h->buf, block.data(), block.size());
  h->readSize = static_cast<uint32_t>(len);
  return SendData(cmd, h, st);
}

// After a file sent as REQ_FILE_EXT: its streams, its security block, its EA block, the end.
bool Reader::SendFileExt(FileStat* st, const std::string& path) {
  const FileExt& x = *st->ext;
  ReportCaptureFailures(x, path, false);
  std::string block;
  for (const platform::StreamInfo& s : x.streams) {
    if (Aborted()) return false;
    if (!ReadStreamBlock(st->hFile->native(), s.name, path, &block)) continue;
    if (!SendExtBlock(REQ_STREAM, st, block, path)) return false;
  }
  if (!x.security.empty() && !SendExtBlock(REQ_ACL, st, x.security, path)) return false;
  if (!x.ea.empty() && !SendExtBlock(REQ_EADATA, st, x.ea, path)) return false;
  if (x.securityStatus.ok() && x.eaStatus.ok() && x.streamsStatus.ok())
    engine_->counters().Add(C_readAclStream, 1);
  return SendStat(REQ_EXT_END, st);
}

// A directory's request: with the ACL or stream options its blocks (streams, security, EA)
// travel in its data area, for the writer to apply once the directory's contents are written.
bool Reader::SendDirStat(ReqCmd cmd, const MkdirEntry& me) {
  if (!doExec_ || !engine_->ext().any()) return SendStat(cmd, me.stat);
  Env* env = engine_->env();
  FileStat* st = me.stat;
  const std::string path = srcPath_.substr(0, me.srcPathLen - 1);
  auto d = env->OpenDir(platform::PathAt(*me.parent, st->cFileName), false);
  if (d.ok()) {
    auto m = env->GetMeta(platform::PathAt::Itself(d.value()), false);
    if (!m.ok() || m->dev != st->dev || m->ino != st->ino)
      d = Status::Error(platform::ErrorCode(platform::Err::kNotFound), "opendir");
  }
  if (!d.ok()) {
    ReportExtReadFailure("OpenDir(ACL/EADATA)", path, d.status(), false);
    return SendStat(cmd, st);
  }
  FileExt x;
  engine_->ext().Capture(env, d->native(), &x);
  ReportCaptureFailures(x, path, true);
  std::string data, block;
  for (const platform::StreamInfo& s : x.streams)
    if (ReadStreamBlock(d->native(), s.name, path, &block)) data += block;
  data += x.security;
  data += x.ea;
  if (data.empty()) return SendStat(cmd, st);
  const int64_t len = static_cast<int64_t>(data.size());
  RingStatus status;
  ReqHeader* h = AllocData(len, len, st, nullptr, &status);
  if (!h) return false;
  if (static_cast<int64_t>(h->bufSize) < len) {
    ring_->ReleaseNewest(h);
    engine_->counters().Add(C_rErrStreams, 1);
    engine_->ConfirmErr("Too big acl/ead/rep(DIR)", &path, CEF_NOAPI);
    return SendStat(cmd, st);
  }
  std::memcpy(h->buf, data.data(), data.size());
  h->readSize = static_cast<uint32_t>(len);
  return SendData(cmd, h, st);
}

}  // namespace tvc
