// DurableNames: what must reach the device before a moved source may be removed.
//
// Forcing a copy's data to the disk is not enough for a move: the name that the writer gave the
// copy lives in its directory, and a directory the job made lives in the directory above it. A
// power loss after the source was removed but before those directories reached the disk would
// lose both the source and the copy. So, before the sources of a batch of decided move entries
// are removed, the mover syncs the directory that holds each copy's name and, going up, the
// directory that holds each directory the job made on the way to it. Each directory is synced
// once per batch, however many copies it holds; a directory the job made is forgotten once the
// directory holding it was synced. A copy that was already at the destination (found the same)
// has its data synced as well, since another program may have left it unwritten.
//
// Threads: the writer notes the directories it makes; the mover (the reader thread) makes a
// batch durable. The set of made directories is guarded by its own lock.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/env.h"
#include "engine/move_list.h"
#include "support/mutex.h"

namespace tvc {

class DurableNames {
 public:
  // A failure to sync: what failed ("FlushFileBuffers" for a copy's data, "FlushFileBuffers(dir)"
  // for a directory), the path, and the system's answer.
  using ReportFn = std::function<void(const char* what, const std::string& path, const Status& s)>;

  // A new job.
  void Reset() EXCLUDES(mu_);
  // The job made the directory `path` (absolute; a trailing separator is ignored). Writer.
  void NoteMadeDir(const std::string& path) EXCLUDES(mu_);
  // Makes the copies of the done entries of `batch` durable as described above. An entry whose
  // copy could not be made durable is marked failed, so its source stays; each failure is
  // reported once. A volume that keeps no directory sync ("not supported") is no failure.
  void MakeDurable(Env* env, std::vector<MoveList::Entry>* batch, const ReportFn& report)
      EXCLUDES(mu_);

 private:
  bool IsMade(const std::string& dir) const EXCLUDES(mu_);

  mutable Mutex mu_;
  std::set<std::string> made_ GUARDED_BY(mu_);  // made by the job, held by an unsynced directory
};

}  // namespace tvc
