// Error reporting: the composed error line, the error text of the job, the per-file records
// and the debug trace.
#include <cstdarg>
#include <cstdio>

#include "engine/file_record.h"
#include "engine/req_ring.h"
#include "engine/tarvo.h"
#include "log/console.h"
#include "platform/error.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

namespace {
constexpr size_t kErrTextMax = 4 * 1024 * 1024;
constexpr size_t kListBufMax = 4 * 1024 * 1024;
constexpr size_t kListRoom = 67584;  // room a record needs before it is written (66 KiB)
}  // namespace

void Tarvo::Trace(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  TraceU8("%s", buf);
}

bool Tarvo::WriteErrLog(const std::string& text) {
  MutexLock lock(&errMu_);
  if (errFull_) return false;
  if (errText_.size() + text.size() + 2 > kErrTextMax) {
    errText_ += LoadStr(IDS_TOO_MANY_ERRORS);
    errText_ += "\r\n";
    errFull_ = true;
    return false;
  }
  errText_ += text;
  errText_ += "\r\n";
  return true;
}

size_t Tarvo::CopyErrorText(size_t from, std::string* out) const {
  MutexLock lock(&errMu_);
  if (from < errText_.size()) out->append(errText_, from, std::string::npos);
  return errText_.size();
}

void Tarvo::ClearErrorText() {
  MutexLock lock(&errMu_);
  errText_.clear();
  errFull_ = false;
}

namespace {
thread_local uint64_t tErrLines = 0;
}  // namespace

uint64_t Tarvo::ErrLinesOfThisThread() {
  return tErrLines;
}

void Tarvo::RecordStoppedErr(const char* message, const std::string* path) {
  std::string line = ErrorLine(message, path, CEF_NOAPI);
  ++tErrLines;
  WriteErrLog(line);
  if (fileLogEnabled_) FileLog(line, FL_ERRMSG, -1, -1);
}

ConfirmAnswer Tarvo::ConfirmErr(const char* message, const std::string* path, uint32_t flags,
                                const Status& cause) {
  if (IsAbort()) return ConfirmAnswer::kAbort;
  const bool fatal = flags & CEF_STOP;
  if (fatal) {
    abortFlag_ = true;
  } else if (preSearch_.load()) {
    return ConfirmAnswer::kContinue;  // the estimate pass only counts; errors come again later
  }
  int err = (flags & CEF_NOAPI) || cause.ok() ? 0 : cause.code();
  std::string line = ErrorLine(message, path, flags, cause);
  ++tErrLines;
  WriteErrLog(line);
  if (fileLogEnabled_) FileLog(line, FL_ERRMSG, -1, -1);
  return AskController(line, path, err, fatal);
}

std::string Tarvo::ErrorLine(const char* message, const std::string* path, uint32_t flags,
                             const Status& cause) {
  int err = (flags & CEF_NOAPI) || cause.ok() ? 0 : cause.code();
  std::string line = message;
  if (flags & CEF_DATACHANGED) line += LoadStr(IDS_FILE_MODIFIED);
  if (err > 0) {
    line += "(";
    line += platform::ErrorText(err);
    line += std::to_string(err);
    line += ")";
  }
  line += " : ";
  // A control byte of a name is escaped, so that no file name can add a line of its own.
  if (path) line += EscapeControlChars(*path);
  return line;
}

// Asks the controller what to do after the error `line`, unless the job's policy answers.
ConfirmAnswer Tarvo::AskController(const std::string& line, const std::string* path, int err,
                                   bool fatal) {
  uint32_t ign = ignoreErr_.load();
  if (!fatal && (ign & 1)) return ConfirmAnswer::kContinue;
  ConfirmErrInfo ci;
  ci.message = line;
  ci.canContinue = !fatal;
  if (path) ci.path = *path;
  ci.errorCode = err;
  if (ign & 2) {
    ci.result = ConfirmAnswer::kAbort;
  } else if (info_.notify) {
    uint64_t t0 = env_->NowMs();
    info_.notify->SendNotify(CONFIRM_NOTIFY, &ci);
    // The time spent waiting for the answer does not count as job time.
    startTick_ += env_->NowMs() - t0;
  }
  switch (ci.result) {
    case ConfirmAnswer::kAbort:
      if (!IsAbort()) {
        Aborting((ign & 2) != 0);
        counters().Add(C_abortErrs, 1);
      } else if (fatal) {
        counters().Add(C_abortErrs, 1);
      }
      return ConfirmAnswer::kAbort;
    case ConfirmAnswer::kIgnoreAll:
      ignoreErr_ |= 1;
      return ConfirmAnswer::kContinue;
    case ConfirmAnswer::kContinue:
      break;
  }
  return fatal ? ConfirmAnswer::kAbort : ConfirmAnswer::kContinue;
}

void Tarvo::Aborting(bool automatic) {
  if (abortFlag_.exchange(true)) return;
  std::string line(LoadStr(IDS_ABORTED_BY_USER));
  if (automatic) line += LoadStr(IDS_ABORTED_AUTOMATIC);
  WriteErrLog(line);
  if (writeEnabled_ && fileLogEnabled_) FileLog(line, FL_ERRMSG, -1, -1);
  ring_->WakeAll();
}

bool Tarvo::FileLog(const std::string& path, uint32_t kind, int64_t lastWrite, int64_t fileSize,
                    const RecordDigest* digest, std::string_view note) {
  // A listing of stored verification records shows those records and the mismatches only.
  if (listingOnly_ && (info_.verifyFlags & (VERIFY_READ_INFO | VERIFY_CHECK_INFO)) &&
      !(kind & FL_LISTING))
    return false;
  return ListLine(FormatFileRecord(path, kind, lastWrite, fileSize, digest, note));
}

bool Tarvo::ListLine(const std::string& line) {
  if (preSearch_.load()) return false;
  MutexLock lock(&listMu_);
  if (!listBufEnabled_) return false;
  if (kListBufMax - listBuf_.size() < kListRoom) {
    // Full: ask the controller to drain it, without holding the lock meanwhile (the
    // controller takes it to drain).
    listMu_.Unlock();
    if (info_.notify) info_.notify->SendNotify(LISTING_NOTIFY, nullptr);
    listMu_.Lock();
    if (kListBufMax - listBuf_.size() < kListRoom) return false;
  }
  listBuf_ += line;
  return true;
}

void Tarvo::TakeListing(std::string* out) {
  MutexLock lock(&listMu_);
  out->append(listBuf_);
  listBuf_.clear();
}

size_t Tarvo::ListingSize() const {
  MutexLock lock(&listMu_);
  return listBuf_.size();
}

}  // namespace tvc
