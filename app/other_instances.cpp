#include "app/other_instances.h"

#include "platform/time.h"

namespace tvc {

bool OtherInstances::Running() {
  if (!share_) {
    share_ = std::make_unique<ShareInfo>();
    share_->Init();
  }
  if (!share_->block() || !share_->LockTable()) return false;
  ShareStat stat;
  // This object has no record of its own. The engine of this process gave its record back
  // when the job ended (unless the table was busy at that instant; the record then stays
  // until the process ends, and the countdown waits for it like for another instance's).
  bool scanned = share_->ScanProcs(platform::TickCount(), 0, &stat, false);
  share_->UnlockTable();
  return scanned && stat.runNum + stat.waitNum > 0;
}

}  // namespace tvc
