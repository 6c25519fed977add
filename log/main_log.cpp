#include "log/main_log.h"

#include "platform/fs.h"

namespace tvc {

Status MainLog::Open(const std::string& path) {
  (void)Close();
  path_ = path;
  lock_.SetPath(LockPathFor(path));
  // Without the lock (a lock file of another user beside a shared log, a directory that takes
  // no new files) the block is still written: its single append at the end cannot tear inside
  // itself on a local file system, and a log that cannot be written at all fails below.
  (void)lock_.Lock();
  Status probe = platform::AppendToFile(path_, "");
  if (!probe.ok()) {
    lock_.Unlock();
    return probe;
  }
  open_ = true;
  return Status::Ok();
}

void MainLog::Append(std::string_view text) {
  if (open_) pending_.append(text);
}

Status MainLog::Close() {
  if (!open_) return Status::Ok();
  Status st = pending_.empty() ? Status::Ok() : platform::AppendToFile(path_, pending_);
  pending_.clear();
  open_ = false;
  lock_.Unlock();
  return st;
}

}  // namespace tvc
