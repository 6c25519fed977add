// Extended data on the destination side (the ACL and stream options). A file's streams are
// written as their requests arrive (the file is still 0600 and ours), the destination's other
// streams removed when the first non-stream request comes, and the security and EA blocks
// applied once REQ_EXT_END closed the sequence: all on the open, still unnamed file, so that a
// copy never shows up complete without its metadata. A directory gets the same once its
// contents are written. What the destination could not keep (predicted from the volume's
// probed capabilities, or met when applying) becomes one record per entry and is counted once.
#include <cstring>

#include "engine/ext_job.h"
#include "engine/tarvo.h"
#include "engine/writer.h"
#include "platform/error.h"
#include "platform/xattr.h"
#include "support/strings.h"

namespace tvc {

namespace {
bool IsUserName(std::string_view name) {
  return name.substr(0, platform::kStreamXattrPrefix.size()) == platform::kStreamXattrPrefix;
}
// Losses of the security side: they are the ACL option's.
bool IsSecurityLoss(const FidelityLoss& l) {
  switch (l.kind) {
    case LossKind::kOwner:
    case LossKind::kGroup:
    case LossKind::kSetId:
    case LossKind::kAcl:
    case LossKind::kDefaultAcl:
    case LossKind::kTrustedXattrs:
    case LossKind::kSecurityXattrs:
      return true;
    case LossKind::kXattr:
      return !IsUserName(l.name);
    default:
      return false;
  }
}
Status BadBlock() {
  return Status::Error(platform::ErrorCode(platform::Err::kInvalidParam), "block");
}
}  // namespace

void Writer::ResetExt(bool active) {
  ext_ = ExtState{};
  ext_.active = active;
}

// An error of the job while applying extended data (not a fidelity loss): reported, counted,
// and the entry fails.
void Writer::ExtFailure(const char* what, const std::string& path, const Status& s) {
  ext_.failed = true;
  engine_->counters().Add(C_wErrStreams, 1);
  engine_->ConfirmErr(what, &path, 0, s);
}

// Consumes the requests that follow a REQ_FILE_EXT file up to REQ_EXT_END, whatever happens
// to them. False when the job stops, the sequence is broken, or a part failed (reported).
bool Writer::ReceiveFileExt(const platform::File& file) {
  const platform::NativeHandle h = file.native();
  for (;;) {
    if (!Receive(false, 0)) {
      if (!Aborted())
        engine_->ConfirmErr("Illegal Request3 (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
      return false;
    }
    ReqHeader* r = writeReq_;
    std::string_view data(r->readSize ? r->buf : "", r->readSize);
    switch (r->cmd) {
      case REQ_STREAM:
        WriteStreamBlock(h, data);
        break;
      case REQ_ACL:
        ClearStaleStreams(h);
        ext_.security.assign(data);
        break;
      case REQ_EADATA:
        ClearStaleStreams(h);
        ext_.ea.assign(data);
        break;
      case REQ_EXT_END:
        ClearStaleStreams(h);
        return !ext_.failed;
      default:
        engine_->Trace("illegal request: serial=%llu cmd=%u\n",
                       static_cast<unsigned long long>(r->reqSerial), r->cmd);
        engine_->ConfirmErr("Illegal Request4 (internal error)", nullptr, CEF_STOP | CEF_NOAPI);
        return false;
    }
  }
}

// One stream: written unless the volume is known to refuse streams (the prediction names the
// loss). A refusal by the destination is a loss of this stream, named in the error text once
// per job; any other failure fails the entry.
void Writer::WriteStreamBlock(platform::NativeHandle h, std::string_view block) {
  std::string name, value;
  const std::string streamPath = dstPath_;
  if (!platform::DecodeStreamBlock(block, &name, &value)) {
    ExtFailure("WriteFile(st)", streamPath, BadBlock());
    return;
  }
  ext_.hasStreams = true;
  const platform::VolumeCaps* caps = engine_->ext().caps();
  if (caps && caps->userXattr.Lost()) return;
  Status s = engine_->env()->WriteStream(h, name, value);
  if (s.ok()) {
    ext_.streamNames.push_back(name);
    engine_->counters().Add(C_writeStreams, 1);
    return;
  }
  std::string full = std::string(platform::kStreamXattrPrefix) + name;
  if (AddXattrLoss(full, s.code(), &ext_.losses) != 0) {
    ExtFailure("WriteFile(st)", streamPath + ":" + name, s);
    return;
  }
  if (engine_->ext().ShouldReport(ExtReport::kStream))
    engine_->WriteErrLog(Tarvo::ErrorLine("WriteFile(st)", &streamPath, 0, s));
}

// The destination's streams that the source does not have go, once every stream arrived (and
// before a mode that may take write permission away is applied).
void Writer::ClearStaleStreams(platform::NativeHandle h) {
  if (!engine_->ext().streams() || ext_.staleCleared) return;
  ext_.staleCleared = true;
  const platform::VolumeCaps* caps = engine_->ext().caps();
  if (caps && caps->userXattr.Lost()) return;
  Status s = engine_->env()->RemoveStreamsExcept(h, ext_.streamNames);
  if (!s.ok() && !platform::IsXattrUnsupported(s)) {
    engine_->counters().Add(C_wErrStreams, 1);
    engine_->ConfirmErr("DeleteFile(st)", &dstPath_, 0, s);
  }
}

// The security and EA blocks of the entry, after its streams: decided against the volume's
// capabilities, applied as far as the plan says, the losses collected. *modeDone: the mode
// was applied (or is known to be lost), so the plain mode change is not made again.
bool Writer::ApplyEntryExt(platform::NativeHandle h, const FileStat* st, bool isDir,
                           bool* modeDone) {
  Env* env = engine_->env();
  EntryExtData e;
  e.isDir = isDir;
  e.mode = st->mode & 07777;
  e.lastWriteTime = st->ftLastWriteTime;
  e.copyAcl = engine_->ext().acl();
  e.hasStreams = ext_.hasStreams;
  if (!platform::SummariseSecurityBlock(ext_.security, &e.blocks) ||
      !platform::SummariseEaBlock(ext_.ea, &e.blocks)) {
    ExtFailure("BackupWrite(ACL/EADATA)", dstPath_, BadBlock());
    return false;
  }
  ExtPlan plan;
  if (const platform::VolumeCaps* caps = engine_->ext().caps())
    DecideFidelity(e, *caps, &plan, &ext_.losses);
  if (!plan.security.mode) *modeDone = true;  // known to be lost: not tried
  if (!ext_.security.empty()) {
    platform::SecurityApplyResult r;
    Status s = env->ApplySecurityBlock(h, ext_.security, plan.security, &r);
    if (!s.ok()) {
      ExtFailure("BackupWrite(ACL/EADATA)", dstPath_, s);
      return false;
    }
    *modeDone = true;
    if (int err = AddSecurityLosses(r, &ext_.losses))
      ExtFailure("BackupWrite(ACL/EADATA)", dstPath_, Status::Error(err, "acl"));
  }
  if (!ext_.ea.empty()) {
    platform::XattrApplyResult r;
    Status s = env->ApplyEaBlock(h, ext_.ea, plan.skipEaNamespaces, &r);
    int err = s.ok() ? AddXattrLosses(r, &ext_.losses) : s.code();
    if (err) ExtFailure("BackupWrite(ACL/EADATA)", dstPath_, Status::Error(err, "xattr"));
  }
  return !ext_.failed;
}

// A directory's blocks, as they came in the data area of its request.
bool Writer::ApplyDirExtData(const platform::Dir& dir, const FileStat* st, std::string_view data,
                             bool* modeDone) {
  const platform::NativeHandle h = dir.native();
  size_t off = 0;
  std::string_view block;
  uint32_t id = 0;
  while (NextExtBlock(data, &off, &block, &id)) {
    if (id == platform::EXTBLOCK_STREAM) {
      WriteStreamBlock(h, block);
    } else if (id == platform::EXTBLOCK_SECURITY) {
      ext_.security.assign(block);
    } else if (id == platform::EXTBLOCK_EA) {
      ext_.ea.assign(block);
    }
  }
  if (off != data.size()) {
    ExtFailure("SetDirExtData", dstPath_, BadBlock());
    return false;
  }
  ClearStaleStreams(h);
  return ApplyEntryExt(h, st, true, modeDone) && !ext_.failed;
}

// One record for the entry at dstPath_ naming everything it lost, counted once. A refusal for
// lack of privilege (an owner that only root may give) is also named in the error text, once
// per job unless the setting asks for every one; the copy itself is complete.
void Writer::RecordLosses() {
  if (ext_.losses.empty() || engine_->IsAbort()) return;
  engine_->ext().CountNotPreserved();
  if (engine_->fileLogEnabled())
    engine_->FileLog(FormatLosses(ext_.losses) + " : " + EscapeControlChars(dstPath_), FL_ERRMSG,
                     -1, -1);
  for (const FidelityLoss& l : ext_.losses) {
    if (!IsSecurityLoss(l) || l.code == 0) continue;
    if (platform::ClassifyExtError(l.code) != platform::ExtOutcome::kNotPermitted) continue;
    if (engine_->ext().ShouldReport(ExtReport::kAcl))
      engine_->WriteErrLog(
          Tarvo::ErrorLine("BackupWrite(ACL/EADATA)", &dstPath_, 0, Status::Error(l.code, "acl")));
    break;
  }
}

}  // namespace tvc
