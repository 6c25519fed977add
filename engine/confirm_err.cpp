// Error reporting: the composed error line, the error text of the job, the per-file records
// and the debug trace.
#include <cstdarg>
#include <cstdio>

#include "engine/tarvo.h"
#include "log/console.h"
#include "platform/error.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "support/format.h"

namespace tvc {

namespace {
thread_local int t_storedError = 0;
constexpr size_t kErrTextMax = 4 * 1024 * 1024;
constexpr size_t kListBufMax = 4 * 1024 * 1024;
constexpr size_t kListRoom = 67584;  // room a record needs before it is written (66 KiB)
}  // namespace

void Tarvo::SetStoredError(int code) {
  t_storedError = code;
}
int Tarvo::StoredError() {
  return t_storedError;
}

void Tarvo::Trace(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  TraceU8("%s", buf);
}

bool Tarvo::WriteErrLog(const std::string& text) {
  std::lock_guard<std::mutex> lk(errMutex_);
  if (errFull_) return false;
  if (errText_.size() + text.size() + 2 > kErrTextMax) {
    errText_ += " Too Many Errors...\r\n";
    errFull_ = true;
    return false;
  }
  errText_ += text;
  errText_ += "\r\n";
  return true;
}

size_t Tarvo::CopyErrorText(size_t from, std::string* out) const {
  std::lock_guard<std::mutex> lk(errMutex_);
  if (from < errText_.size()) out->append(errText_, from, std::string::npos);
  return errText_.size();
}

void Tarvo::ClearErrorText() {
  std::lock_guard<std::mutex> lk(errMutex_);
  errText_.clear();
  errFull_ = false;
}

int Tarvo::ConfirmErr(const char* message, const std::string* path, uint32_t flags, int code) {
  if (IsAbort()) return 0;
  if (flags & CEF_STOP) {
    abortFlag_ = 1;
  } else if (preSearch_.load()) {
    return 2;  // the estimate pass only counts; its errors come again when executing
  }
  int err = 0;
  if (!(flags & CEF_NOAPI)) {
    if (flags & CEF_STOREDERR)
      err = t_storedError;
    else if (code >= 0)
      err = code;
    else
      err = platform::LastError();
  }
  std::string line = message;
  if (flags & CEF_DATACHANGED) line += "(file is modified)";
  if (err > 0 && !(flags & CEF_NOAPI)) {
    line += "(";
    line += platform::ErrorText(err);
    line += std::to_string(err);
    line += ")";
  }
  line += " : ";
  if (path) line += *path;
  WriteErrLog(line);
  if (fileLogEnabled_) FileLog(line, FL_ERRMSG, -1, -1);

  uint32_t ign = ignoreErr_.load();
  bool fatal = flags & CEF_STOP;
  if (!fatal && (ign & 1)) return 2;
  ConfirmErrInfo ci;
  ci.message = line;
  ci.canContinue = !fatal;
  if (path) ci.path = *path;
  ci.errorCode = err;
  ci.result = 2;
  if (ign & 2) {
    ci.result = 0;
  } else if (info_.notify) {
    uint64_t t0 = platform::TickCount64();
    info_.notify->SendNotify(CONFIRM_NOTIFY, &ci);
    // The time spent waiting for the answer does not count as job time.
    startTick_ += static_cast<int64_t>(platform::TickCount64() - t0);
  }
  if (ci.result == 0) {
    if (!IsAbort()) {
      Aborting((ign & 2) != 0);
      cur_.load()->Add(C_abortErrs, 1);
    } else if (fatal) {
      cur_.load()->Add(C_abortErrs, 1);
    }
    return 0;
  }
  if (ci.result == 1) {
    ignoreErr_ |= 1;
    return 2;
  }
  return ci.result;
}

void Tarvo::Aborting(bool automatic) {
  if (abortFlag_.exchange(1)) return;
  std::string line = std::string(" Aborted by User") + (automatic ? " (automatic)" : "");
  WriteErrLog(line);
  if (writeEnabled_ && fileLogEnabled_) FileLog(line, FL_ERRMSG, -1, -1);
  std::lock_guard<std::mutex> lk(reqMutex_);
  reqCond_.notify_all();
}

bool Tarvo::FileLog(const std::string& path, uint32_t kind, int64_t lastWrite, int64_t fileSize,
                    const uint8_t* /*digest*/) {
  if (preSearch_.load()) return false;
  std::string line;
  bool unc = path.size() >= 2 && path[0] == '\\' && path[1] != '\\';
  if (kind & FL_ERRMSG) {
    if (unc) line += "\\";
    line += path;
    line += "\r\n";
  } else {
    if (kind & (FL_HARDLINK | FL_REPARSE)) fileSize = -1;
    std::string info;
    if (lastWrite >= 0 || fileSize >= 0) {
      info = "   <";
      bool any = false;
      if (lastWrite >= 0) {
        platform::CalendarTime c = platform::LocalCalendar(lastWrite);
        char t[32];
        snprintf(t, sizeof t, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute,
                 c.second);
        info += t;
        any = true;
      }
      if (fileSize >= 0) {
        if (any) info += ' ';
        info += CommaNum(fileSize);
      }
      info += ">";
    }
    const char* prefix = "+";
    if (kind & FL_NOTE)
      prefix = " ";
    else if (kind & FL_DELETE)
      prefix = "-";
    else if (kind & FL_VERIFYOK)
      prefix = " VerifyOK";
    else if (kind & FL_SKIP)
      prefix = " Skip";
    const char* suffix = "";
    static const char kDirLink[] = {platform::kPathSep, ' ', '-', '>', '\0'};
    static const char kDir[] = {platform::kPathSep, '\0'};
    if ((kind & FL_DIR) && (kind & FL_REPARSE))
      suffix = kDirLink;
    else if (kind & FL_DIR)
      suffix = kDir;
    else if (kind & FL_REPARSE)
      suffix = " ->";
    else if (kind & FL_HARDLINK)
      suffix = " =>";
    else if (kind & FL_CASECHANGE)
      suffix = " (CaseChanged)";
    else if (kind & FL_VERIFYERR)
      suffix = " !!";
    line = std::string(prefix) + " " + (unc ? "\\" : "") + path + suffix + info + "\r\n";
  }
  std::unique_lock<std::mutex> lk(listMutex_);
  if (!listBufEnabled_) return false;
  if (kListBufMax - listBuf_.size() < kListRoom) {
    // Full: ask the controller to drain it, without holding the lock meanwhile.
    lk.unlock();
    if (info_.notify) info_.notify->SendNotify(LISTING_NOTIFY, nullptr);
    lk.lock();
    if (kListBufMax - listBuf_.size() < kListRoom) return false;
  }
  listBuf_ += line;
  return true;
}

void Tarvo::TakeListing(std::string* out) {
  std::lock_guard<std::mutex> lk(listMutex_);
  out->append(listBuf_);
  listBuf_.clear();
}

size_t Tarvo::ListingSize() const {
  std::lock_guard<std::mutex> lk(listMutex_);
  return listBuf_.size();
}

}  // namespace tvc
