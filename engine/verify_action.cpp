// What the verify thread does with each outcome: the counters and the per-file record, the
// verification record kept with the file, the real last-write time of a proven copy, and the
// action on a bad copy, so that no later run takes it for a good one.
#include "digest/verify_info.h"
#include "engine/force_ops.h"
#include "engine/tarvo.h"
#include "engine/verifier.h"
#include "path/posix_path.h"
#include "platform/error.h"
#include "support/res_str.h"

namespace tvc {

namespace {
constexpr uint32_t kOwnerWrite = 0200;
}  // namespace

void Verifier::ActOnVerdict(const Verdict& v) {
  const DigestObj& o = *v.obj;
  const uint32_t vf = engine_->info().verifyFlags;
  Counters& c = engine_->counters();
  const bool link = o.state == ObjState::kLink;
  const char* note = v.buffered ? "(re-read buffered)" : "";
  VerifyOutcome outcome = VerifyOutcome::kNotWritten;
  if (v.state == BlockState::kLast) {
    if ((vf & VERIFY_INFO) && !link) WriteVerifyInfo(v);
    if ((vf & VERIFY_TIMESTAMP) && !link) RestoreTimestamp(o);
    if (engine_->fileLogEnabled()) {
      RecordDigest d{type_, v.expected};
      engine_->FileLog(o.path, link ? FL_REPARSE : FL_FILE, o.lastWrite, o.fileSize, &d, note);
    }
    if (!link) c.Add(C_verifyFiles, 1);
    outcome = VerifyOutcome::kVerified;
  } else if (v.state == BlockState::kReadError) {
    if ((vf & VERIFY_INFO) && !link) WriteVerifyInfo(v);
    VerifyErrAction(v);
    c.Add(C_rErrFiles, 1);
    c.Add(C_rErrTrans, o.fileSize);
    if (engine_->fileLogEnabled()) {
      RecordDigest d{type_, v.found};
      engine_->FileLog(o.path, FL_FILE | FL_VERIFYERR, o.lastWrite, o.fileSize, &d, note);
    }
    outcome = v.errBits ? VerifyOutcome::kCouldNotVerify : VerifyOutcome::kMismatch;
  }
  // A moved file's source goes only after its copy was proven.
  if (engine_->moveMode()) engine_->SetMoveState(o.fileId, outcome == VerifyOutcome::kVerified);
  if (sink_) sink_->OnVerifyOutcome(o.fileId, o.path, outcome);
}

// The copy carried the provisional time until now; it gets the source's last-write time.
void Verifier::RestoreTimestamp(const DigestObj& o) {
  Status s = engine_->env()->SetPathTimes(o.path, -1, o.lastWrite);
  if (s.ok()) return;
  engine_->counters().Add(C_wErrFiles, 1);
  const bool gone = platform::IsError(s.code(), platform::Err::kNotFound);
  engine_->ConfirmErr(LoadFmt(IDS_RESTORE_TIME_FAILED, gone ? 1 : 2), &o.path, 0, s);
}

namespace {

// The first part of the report of a bad copy.
std::string ErrorHead(uint32_t errBits, DigestType type, const uint8_t* expected,
                      const uint8_t* found) {
  if ((errBits & VERR_SRC) && (errBits & VERR_DST))
    return std::string(LoadStr(IDS_VERIFY_READ_ERR_BOTH));
  if (errBits & VERR_SRC) return std::string(LoadStr(IDS_VERIFY_READ_ERR_SRC));
  if (errBits & VERR_DST) return std::string(LoadStr(IDS_VERIFY_READ_ERR_DST));
  return LoadFmt(IDS_VERIFY_DIGEST_ERR, DigestToHex(type, expected).c_str(),
                 DigestToHex(type, found).c_str());
}

}  // namespace

// The copy is bad or unproven. By the setting it is renamed (the default), deleted, given the
// oldest time, or left; whatever happens, a later "diff" run copies it again: a renamed or
// deleted copy is missing, and a copy that stays gets a time no source has.
void Verifier::VerifyErrAction(const Verdict& v) {
  const DigestObj& o = *v.obj;
  Env* env = engine_->env();
  const Info& info = engine_->info();
  const std::string head = ErrorHead(v.errBits, type_, v.expected, v.found);
  const std::string* path = &o.path;
  auto setOldTime = [&] { return env->SetPathTimes(o.path, kOldestWriteTime, kOldestWriteTime); };
  if (info.verifyFlags & (VERIFY_REMOVE_3 | VERIFY_REMOVE_2)) {
    Status s = setOldTime();
    if (s.ok()) {
      engine_->ConfirmErr(head + std::string(LoadStr(IDS_VERIFY_OLD_TIME)), path, CEF_NOAPI);
      return;
    }
    if (info.verifyFlags & VERIFY_REMOVE_3) {
      // Left as it is, by the setting.
      engine_->ConfirmErr(head + std::string(LoadStr(IDS_VERIFY_OLD_TIME_FAILED)), path, 0, s);
      return;
    }
    engine_->ConfirmErr(head + std::string(LoadStr(IDS_VERIFY_OLD_TIME_FAILED)) +
                            std::string(LoadStr(IDS_VERIFY_TRY_RENAME)),
                        path, 0, s);
  } else if (info.verifyFlags & VERIFY_REMOVE_1) {
    // Removed by its name inside its directory, never through a link on the way.
    std::string parent;
    ParentDir(o.path, parent);
    auto dir = env->OpenDir(parent, false);
    Status s = dir.ok() ? ForceDeleteFile(env, dir.value(), BaseName(o.path),
                                          FORCE_ATTR | static_cast<uint32_t>(info.aclReset))
                        : dir.status();
    if (s.ok()) {
      engine_->ConfirmErr(head + std::string(LoadStr(IDS_VERIFY_DELETED)), path, CEF_NOAPI);
      return;
    }
    engine_->ConfirmErr(head + std::string(LoadStr(IDS_VERIFY_DELETE_FAILED)) +
                            std::string(LoadStr(IDS_VERIFY_TRY_RENAME)),
                        path, 0, s);
  }
  Status r = env->RenameFile(o.path, o.path + ".tv_verify_err");
  if (r.ok()) {
    engine_->ConfirmErr(head + std::string(LoadStr(IDS_VERIFY_RENAMED)), path, CEF_NOAPI);
    return;
  }
  // The copy stays under its name: at least its time must not match the source's.
  std::string text = head + std::string(LoadStr(IDS_VERIFY_RENAME_FAILED));
  if (setOldTime().ok()) text += LoadStr(IDS_VERIFY_RENAME_OLD_TIME);
  engine_->ConfirmErr(text, path, 0, r);
}

// Stores the verification record with the file. A record that cannot be stored is removed,
// so that an older one never vouches for new content; the cause is reported once per job.
void Verifier::WriteVerifyInfo(const Verdict& v) {
  const DigestObj& o = *v.obj;
  Env* env = engine_->env();
  Counters& c = engine_->counters();
  if (!(engine_->dst().fsFlags & platform::FS_STREAM)) {
    c.Add(C_wErrStreams, 1);
    ReportInfoFailureOnce(
        o.path, Status::Error(platform::ErrorCode(platform::Err::kNotSupported), "setxattr"));
    return;
  }
  const bool done = v.state == BlockState::kLast;
  std::string record =
      MakeVerifyInfo(done ? VerifyInfoStatus::kDone : VerifyInfoStatus::kError, o.lastWrite,
                     o.fileSize, type_, v.expected, done ? nullptr : v.found);
  Status s = env->SetXattr(o.path, kVerifyInfoAttr, record);
  if (!s.ok() && platform::IsError(s.code(), platform::Err::kAccessDenied)) {
    // A user attribute needs write permission: a copy without the owner's write bit gets it
    // for the moment (its time is not touched by either change).
    auto m = env->GetMeta(o.path, false);
    if (m.ok() && !m->isLink() && env->SetPathMode(o.path, m->mode | kOwnerWrite).ok()) {
      s = env->SetXattr(o.path, kVerifyInfoAttr, record);
      (void)env->SetPathMode(o.path, m->mode);
    }
  }
  if (s.ok()) return;
  (void)env->RemoveXattr(o.path, kVerifyInfoAttr);
  c.Add(C_wErrStreams, 1);
  ReportInfoFailureOnce(o.path, s);
}

void Verifier::ReportInfoFailureOnce(const std::string& path, const Status& cause) {
  if (!infoFailuresReported_.insert(cause.code()).second) return;
  const uint16_t why = platform::IsError(cause.code(), platform::Err::kNotSupported)
                           ? IDS_NO_XATTR_VOLUME_WRITE
                           : IDS_REPORTED_ONCE;
  engine_->ConfirmErr("WriteVerifyInfo" + std::string(LoadStr(why)), &path, 0, cause);
}

}  // namespace tvc
