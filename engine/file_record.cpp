#include "engine/file_record.h"

#include <cstdio>

#include "engine/confirm.h"
#include "platform/time.h"
#include "support/format.h"

namespace tvc {

namespace {

// "   <20231114-221320 1,234>", or nothing when neither is known.
std::string TimeAndSize(int64_t lastWrite, int64_t fileSize) {
  if (lastWrite < 0 && fileSize < 0) return {};
  std::string info = "   <";
  if (lastWrite >= 0) {
    platform::CalendarTime c = platform::LocalCalendar(lastWrite);
    char t[32];
    snprintf(t, sizeof t, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute,
             c.second);
    info += t;
  }
  if (fileSize >= 0) {
    if (lastWrite >= 0) info += ' ';
    info += CommaNum(fileSize);
  }
  return info + ">";
}

const char* Prefix(uint32_t kind) {
  if (kind & FL_NOTE) return " ";
  if (kind & FL_DELETE) return "-";
  if (kind & FL_VERIFYOK) return " VerifyOK";
  if (kind & FL_SKIP) return " Skip";
  return "+";
}

const char* Suffix(uint32_t kind) {
  if ((kind & FL_DIR) && (kind & FL_REPARSE)) return "/ ->";
  if (kind & FL_DIR) return "/";
  if (kind & FL_REPARSE) return " ->";
  if (kind & FL_HARDLINK) return " =>";
  if (kind & FL_CASECHANGE) return " (CaseChanged)";
  if (kind & FL_VERIFYERR) return " !!";
  if (kind & FL_NOT_OVERWRITTEN) return " (hard link: not overwritten)";
  return "";
}

}  // namespace

std::string FormatFileRecord(const std::string& path, uint32_t kind, int64_t lastWrite,
                             int64_t fileSize) {
  // A path that starts with one backslash is the display part of a Windows UNC path: it gets
  // its second backslash back.
  bool unc = path.size() >= 2 && path[0] == '\\' && path[1] != '\\';
  std::string shown = (unc ? "\\" : "") + path;
  if (kind & FL_ERRMSG) return shown + "\r\n";
  if (kind & (FL_HARDLINK | FL_REPARSE)) fileSize = -1;
  return std::string(Prefix(kind)) + " " + shown + Suffix(kind) + TimeAndSize(lastWrite, fileSize) +
         "\r\n";
}

}  // namespace tvc
