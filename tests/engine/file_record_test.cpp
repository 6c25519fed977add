// The per-file records of the file log, one row per kind of record.
#include "engine/file_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "engine/confirm.h"

namespace tvc {
namespace {

TEST(FileRecord, Shapes) {
  setenv("TZ", "UTC", 1);
  tzset();
  const int64_t t = 133444735936789012;  // 2023-11-14 22:13:13.6789012 UTC
  struct Case {
    uint32_t kind;
    const char* path;
    int64_t lastWrite, size;
    const char* line;
  } cases[] = {
      // A written file: local time to the second, size with thousands separators.
      {FL_FILE, "/dst/a.txt", t, 1234567, "+ /dst/a.txt   <20231114-221313 1,234,567>\r\n"},
      // A created directory without a time: no brackets at all.
      {FL_DIR, "/dst/d", -1, -1, "+ /dst/d/\r\n"},
      // A link never shows a size.
      {FL_REPARSE, "/dst/l", t, 99, "+ /dst/l ->   <20231114-221313>\r\n"},
      {FL_DIR | FL_REPARSE, "/dst/dl", t, -1, "+ /dst/dl/ ->   <20231114-221313>\r\n"},
      {FL_HARDLINK, "/dst/h", -1, 5, "+ /dst/h =>\r\n"},
      // A deletion, with the size only.
      {FL_DELETE, "/dst/x", -1, 0, "- /dst/x   <0>\r\n"},
      // An error line is the text itself.
      {FL_ERRMSG, "ReadFile(Input/output error5) : /src/a", t, 1,
       "ReadFile(Input/output error5) : /src/a\r\n"},
      // The display part of a UNC path gets its second backslash back.
      {FL_FILE, "\\server\\share\\a", -1, 1, "+ \\\\server\\share\\a   <1>\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFileRecord(c.path, c.kind, c.lastWrite, c.size), c.line) << c.path;
}

}  // namespace
}  // namespace tvc
