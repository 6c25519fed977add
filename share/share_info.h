// The run table shared by all running instances of one user.
//
// Before its engine starts, an instance registers with the drive mask of its job. It is told
// to wait while another running instance uses one of its physical drives or while the allowed
// number of instances already runs; waiting instances are served in arrival order. Running
// instances get logical processors assigned so that their reader and writer threads spread
// over the machine. The table also numbers drive slots (local disks and network shares) so
// that every instance gives one device the same slot.
//
// Realisation: the block (share/shared_block.h) is POSIX shared memory named
// "/TarvoInfoMMap.<uid>" (mode 0600); the table lock is an flock on the file "TarvoInfoMutex"
// in the runtime directory, always taken without waiting: an operation that cannot get it at
// once gives up. A registered instance holds an flock on "tarvo_<id in hex>" beside it; the
// kernel drops that lock when the process dies, which is how others see that its record is
// dead. Every scan checks the other records' locks and purges the dead ones at once, so that
// an instance that was killed never makes the next one wait.
//
// The table can be unavailable: its name is predictable, and another user may have created it
// first (SharedMemory refuses a block that is not the user's own), or the table lock cannot be
// opened. That is not "busy": `available()` says so and `unavailableReason()` why, so that
// the caller runs without coordination instead of waiting for ever.
//
// One ShareInfo per process (per engine); its operations are called from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "drive/drive_slot_source.h"
#include "platform/file_lock.h"
#include "platform/shared_memory.h"
#include "share/shared_block.h"

namespace tvc {

class DriveMng;

// Record states.
constexpr uint16_t SHARE_RUN = 1;
constexpr uint16_t SHARE_WAIT = 2;

// Result of a scan of the process table.
struct ShareStat {
  int32_t runNum = 0;         // records in RUN
  int32_t waitNum = 0;        // records in WAIT
  int32_t runShareNum = 0;    // RUN records sharing a drive with the caller
  int32_t waitShareNum = 0;   // WAIT records sharing a drive with the caller
  int32_t firstWaitIdx = -1;  // first WAIT record that should go before the caller
  int32_t selfIdx = -1;       // the caller's own record
  uint64_t runMask = 0;       // union of the drive masks of all RUN records
  uint64_t liveMask = 0;      // union of the drive masks of all records, RUN or WAIT
};

class ShareInfo final : public DriveSlotSource {
 public:
  struct Options {
    std::string shmName;                            // shared memory object name ("/name")
    std::string lockDir;                            // directory of the lock files
    int processorCount = 0;                         // 0 = the system's
    std::function<uint32_t()> clock;                // tick count in ms; empty = platform::TickCount
    std::function<void(const std::string&)> debug;  // receives the cpu set/unset lines
  };
  // Shared memory name from $TVC_SHM_NAME when set (tests use it to stay apart from a real
  // user's table), else "/TarvoInfoMMap.<uid>"; lock files in platform::RuntimeDir().
  static Options DefaultOptions();

  static constexpr uint32_t kAliveCheckMs = 3000;

  ShareInfo() : ShareInfo(DefaultOptions()) {}
  explicit ShareInfo(Options options);
  ~ShareInfo() override { UnInit(); }
  ShareInfo(const ShareInfo&) = delete;
  ShareInfo& operator=(const ShareInfo&) = delete;

  // The drive manager whose groups widen masks in scans (ExpandMask); may be null.
  void SetDriveMng(DriveMng* drives) { drives_ = drives; }

  // Opens or creates the lock and the block and initialises a block that has never been
  // used. Without a block every registration fails and slot lookups give -1.
  void Init();
  // After Init: the table can be used. When not, the reason ("shm_open /name: Permission
  // denied") for the message that the job runs without it.
  bool available() const { return block_ != nullptr; }
  const std::string& unavailableReason() const { return unavailableReason_; }
  // Unregisters when registered (only if the table lock is free at once), unmaps, closes.
  void UnInit();

  // Enters or refreshes this instance's record and decides RUN or WAIT: WAIT while `maxRun`
  // instances run, or another running instance shares a drive with `mask`, or an earlier
  // waiting instance that shares a drive should go first. force 1 runs regardless, force 2
  // ignores drive sharing but not the count. When RUN, assigns `cpuCount` (0..2) processors
  // to cpu[]. True when the instance may run now; false also when the lock is busy, the table
  // is missing or full, or this instance already runs.
  bool RegisterProc(uint64_t mask, int cpuCount, int maxRun, int force, ShareStat* stat = nullptr);
  // Gives back processors and removes the own record. REQUIRES: the table lock is held.
  // True when a record was removed.
  bool UnRegisterProc();
  // Purges dead records and fills `stat` for `mask`. With `touch`, the own record is refreshed
  // and counted like the others. REQUIRES: the table lock is held. False without a block.
  bool ScanProcs(uint32_t now, uint64_t mask, ShareStat* stat, bool touch);
  // End of a job: takes the lock without waiting, unregisters, releases. False when busy.
  bool ReleaseProc();

  // Takes the table lock only when it is free now.
  bool LockTable();
  void UnlockTable();

  // DriveSlotSource. The lookups retry the busy lock for a few milliseconds, because local
  // volumes depend on the table for their slot.
  bool SlotTableAvailable() override { return block_ != nullptr; }
  int GetNetDriveSlot(uint64_t id) override;
  int GetLocalDriveSlot(uint64_t key) override;

  uint16_t ownId() const { return ownId_; }
  uint16_t ownState() const { return ownState_; }
  // The mapped block (null without one); for diagnostics and tests.
  SharedBlock* block() { return block_.get(); }
  const Options& options() const { return options_; }
  // Path of the liveness lock file of instance `id`.
  std::string AliveLockPath(uint16_t id) const;
  // Path of the table lock file.
  std::string TableLockPath() const;

  // Logical processors assigned while running; -1 = none.
  int cpu[2] = {-1, -1};

 private:
  uint32_t Now() const;
  bool LockTableBriefly();
  int TableSlot(SharedBlock::Table table, uint64_t key, int firstSlot);
  void CloseOwnLock();

  Options options_;
  platform::FileLock tableLock_;
  platform::SharedMemory memory_;
  std::unique_ptr<SharedBlock> block_;
  platform::FileLock ownLock_;
  uint16_t ownId_ = 0;
  uint16_t ownState_ = 0;
  DriveMng* drives_ = nullptr;
  std::string unavailableReason_;
};

}  // namespace tvc
