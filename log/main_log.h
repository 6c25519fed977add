// The main log ("Tarvo.log"): one file shared by every job and every instance of the user.
// Each job, and each reported message, appends one block to it.
//
// Instances exclude each other with an exclusive lock on a lock file beside the log
// ("Tarvo.log.lock"), held for the whole open-append-close sequence; the lock is released by
// the kernel when a process dies. The text of one sequence is collected and written with a
// single append at the end of the file, so two instances ending at the same moment leave two
// whole blocks, one after the other.
//
// Loop thread only; one MainLog object per controller.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/status.h"

namespace tvc {

class MainLog {
 public:
  MainLog() = default;
  MainLog(const MainLog&) = delete;
  MainLog& operator=(const MainLog&) = delete;
  ~MainLog() { (void)Close(); }

  // Waits for the lock beside `path` without limit, then makes sure the log can be appended
  // to (creating it when missing). On failure nothing is held, later appends are dropped, and
  // the status says why.
  Status Open(const std::string& path);
  bool isOpen() const { return open_; }
  // Collects `text` for the block being written; nothing happens while the log is not open.
  void Append(std::string_view text);
  // Writes the collected block at the end of the log and releases the lock. The status is that
  // of the write (success when nothing was open or collected).
  Status Close();

  // The lock file that guards the log at `path`.
  static std::string LockPathFor(const std::string& path) { return path + ".lock"; }

 private:
  std::string path_;
  std::string pending_;
  platform::FileLock lock_;
  bool open_ = false;
};

}  // namespace tvc
