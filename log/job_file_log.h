// The file log of one job: the per-file records of the engine, framed by the job's header and
// result block. One file per job in the "Log" folder with a generated name, or a file the user
// named, which is appended to.
//
// Loop thread only; the file belongs to one job of one process.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/time.h"

namespace tvc {

class JobFileLog {
 public:
  // File-log modes of the run options.
  static constexpr int kOff = 0;
  static constexpr int kGenerated = 1;
  static constexpr int kNamed = 2;

  // Opens the file log of a job started at `start`. kGenerated: a new file
  // "YYYYMMDD-hhmmss-N.log" in `logDir` (created when missing), N the first of 0..99 whose name
  // is free. kNamed: `name`, appended to when it exists; a bare name (no '/') is taken inside
  // `logDir`. Fails (and stays closed) when no file could be created.
  Status Open(int mode, const std::string& name, const std::string& logDir,
              const platform::CalendarTime& start);
  bool isOpen() const { return open_; }
  // The file in use; also after Close, until the next Open.
  const std::string& name() const { return name_; }
  // Appends at the end of the file. Nothing happens while closed.
  Status Append(std::string_view text);
  void Close() { open_ = false; }

  // The generated name of counter `n` for a job started at `start`.
  static std::string GeneratedName(const platform::CalendarTime& start, int n);

 private:
  std::string name_;
  bool open_ = false;
};

}  // namespace tvc
