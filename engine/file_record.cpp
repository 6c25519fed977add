#include "engine/file_record.h"

#include <cstdio>

#include "engine/confirm.h"
#include "platform/time.h"
#include "support/format.h"
#include "support/strings.h"

namespace tvc {

namespace {

std::string DigestPart(const RecordDigest& d, bool upper) {
  std::string s(upper ? DigestNameUpper(d.type) : DigestName(d.type));
  return s + "=" + DigestToHex(d.type, d.bytes);
}

// "   <20231114-221320 1,234 xxh3=...>", or nothing when none of them is known.
std::string Info(int64_t lastWrite, int64_t fileSize, const RecordDigest* digest, bool upper) {
  if (lastWrite < 0 && fileSize < 0 && !digest) return {};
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
  if (digest) {
    if (lastWrite >= 0 || fileSize >= 0) info += ' ';
    info += DigestPart(*digest, upper);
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
                             int64_t fileSize, const RecordDigest* digest, std::string_view note) {
  // A path that starts with one backslash is the display part of a Windows UNC path: it gets
  // its second backslash back.
  bool unc = path.size() >= 2 && path[0] == '\\' && path[1] != '\\';
  // A message line comes composed, its path escaped (Tarvo::ErrorLine); in a record the
  // control bytes of the name are escaped here: a name cannot add a record of its own.
  if (kind & FL_ERRMSG) return (unc ? "\\" : "") + path + "\r\n";
  std::string shown = (unc ? "\\" : "") + EscapeControlChars(path);
  if (kind & (FL_HARDLINK | FL_REPARSE)) fileSize = -1, digest = nullptr;
  if (digest && (!digest->bytes || GetDigestSize(digest->type) == 0)) digest = nullptr;
  std::string line = std::string(Prefix(kind)) + " " + shown + Suffix(kind) +
                     ((kind & FL_RENAME) ? " (Rename)" : "") +
                     Info(lastWrite, fileSize, digest, kind & FL_DIGEST_UPPER);
  if (!note.empty()) {
    line += ' ';
    line += EscapeControlChars(note);
  }
  return line + "\r\n";
}

}  // namespace tvc
