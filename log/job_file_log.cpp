/*
 * Opens a job's log file, either at a path the user gave or under a time-stamped name with a
 * collision counter, and remembers the path chosen. Later appends go to that path through the
 * platform append call.
 */
#include "log/job_file_log.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "support/format.h"

namespace tvc {

namespace {
// The counter runs 0..99, allowing at most 100 generated names per start second.
constexpr int kNameAttempts = 100;
}  // namespace

std::string JobFileLog::GeneratedName(const platform::CalendarTime& t, int n) {
  // The counter is not padded, so n = 7 gives a name ending in "-7.log".
  return Fmt("%04d%02d%02d-%02d%02d%02d-%d.log", t.year, t.month, t.day, t.hour, t.minute, t.second,
             n);
}

Status JobFileLog::Open(int mode, const std::string& name, const std::string& logDir,
                        const platform::CalendarTime& start) {
  open_ = false;
  name_.clear();
  // State is reset first, so a failed or kOff Open leaves the log closed with an empty name.
  if (mode == kOff) return Status::Ok();
  // Only a name with no directory part depends on logDir, so only then must logDir exist for
  // kNamed.
  const bool bare = !platform::HasDirPart(name);
  if (mode == kGenerated || bare) {
    Status made = platform::MakeDirectories(logDir, 0700);  // job paths are private
    if (!made.ok()) return made;
  }
  if (mode == kNamed && !name.empty()) {
    std::string path = bare ? platform::AppendPath(logDir, name) : name;
    // Appending empty text creates the file when it is missing and proves it can be written,
    // without changing existing content.
    Status st = platform::AppendToFile(path, "");
    if (!st.ok()) return Status::Error(st.code(), path);
    name_ = path;
    open_ = true;
    return Status::Ok();
  }
  // Several jobs may start within one second: the counter finds a free name; creating with
  // "new only" makes two instances never share one.
  Status last;
  for (int n = 0; n < kNameAttempts; ++n) {
    std::string path = platform::AppendPath(logDir, GeneratedName(start, n));
    last = platform::AppendToFile(path, "", true);
    if (last.ok()) {
      name_ = path;
      open_ = true;
      return Status::Ok();
    }
    // Only a name collision moves on to the next counter; any other failure stops the search at
    // once.
    if (!platform::IsError(last.code(), platform::Err::kExists)) break;
  }
  // Reached after 100 collisions or another failure; the error carries the last code together with
  // logDir.
  return Status::Error(last.code(), logDir);
}

Status JobFileLog::Append(std::string_view text) {
  // Empty text is skipped, so no append call is made for it.
  if (!open_ || text.empty()) return Status::Ok();
  return platform::AppendToFile(name_, text);
}

}  // namespace tvc
