/*
 * Puts each hard-link table call under one mutex, held for that call only. Setup empties the table
 * and clears active_ first, so a failed Init leaves the job inactive with no buckets, where
 * RegisterLink answers LINK_SINGLE.
 */
#include "engine/link_job.h"

namespace tvc {

bool LinkJob::Setup(bool active, int buckets) {
  MutexLock lock(&mu_);
  table_.UnInit();
  active_ = false;
  if (!active) return true;
  if (!table_.Init(buckets)) return false;
  active_ = true;
  return true;
}

void LinkJob::Clear() {
  MutexLock lock(&mu_);
  table_.UnInit();
}

int LinkJob::Register(const LinkKey& key, uint64_t nlink, std::string_view relPath) {
  MutexLock lock(&mu_);
  return table_.RegisterLink(key, nlink, relPath);
}

bool LinkJob::Take(const LinkKey& key, std::string* relPath) {
  MutexLock lock(&mu_);
  return table_.TakeLink(key, relPath);
}

}  // namespace tvc
