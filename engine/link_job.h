// LinkJob: hard-link restoration of a job (--linkdest). The reader registers every multiply
// linked file it copies or finds already copied; a further name of a registered file travels
// as REQ_HARDLINK and the writer makes it a hard link to the first copy. The table
// (engine/hardlink_table.h) is thread-compatible, so every call goes through the lock here,
// which the reader and the writer take briefly and never while holding another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/hardlink_table.h"
#include "support/mutex.h"
#include "support/thread_annotations.h"

namespace tvc {

class LinkJob {
 public:
  // Controller thread, before the job starts: active with `buckets` buckets, or inactive.
  // False when the table cannot be made.
  bool Setup(bool active, int buckets) EXCLUDES(mu_);
  // Forgets every record (the end of the job).
  void Clear() EXCLUDES(mu_);
  bool active() const { return active_; }

  // Reader: LINK_SINGLE, LINK_FURTHER or LINK_FIRST (TLinkHashTbl::RegisterLink).
  int Register(const LinkKey& key, uint64_t nlink, std::string_view relPath) EXCLUDES(mu_);
  // Writer: the first name's path for a further name; false when there is no record.
  bool Take(const LinkKey& key, std::string* relPath) EXCLUDES(mu_);

 private:
  bool active_ = false;  // written by Setup before the threads start, then only read
  Mutex mu_;
  TLinkHashTbl table_ GUARDED_BY(mu_);
};

}  // namespace tvc
