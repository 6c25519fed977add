#include "share/share_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drive/drive_mng.h"
#include "platform/cpu.h"
#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "share/cpu_assign.h"

namespace tvc {

ShareInfo::Options ShareInfo::DefaultOptions() {
  Options o;
  o.lockDir = platform::RuntimeDir();
  const char* name = std::getenv("TVC_SHM_NAME");
  if (name && *name) {
    std::string n = name;
    if (n[0] == '/') n.erase(0, 1);
    o.shmName = "/" + n;
    // A private table gets private locks too, so it never contends with the user's table.
    o.lockDir = platform::AppendPath(o.lockDir, n);
  } else {
    o.shmName = platform::PerUserSharedName("TarvoInfoMMap");
  }
  return o;
}

ShareInfo::ShareInfo(Options options) : options_(std::move(options)) {
  if (options_.processorCount <= 0) options_.processorCount = platform::ProcessorCount();
  if (options_.processorCount > SharedBlock::kCpuCapacity)
    options_.processorCount = SharedBlock::kCpuCapacity;
}

std::string ShareInfo::TableLockPath() const {
  return platform::AppendPath(options_.lockDir, "TarvoInfoMutex");
}

std::string ShareInfo::AliveLockPath(uint16_t id) const {
  char name[16];
  std::snprintf(name, sizeof name, "tarvo_%x", id);
  return platform::AppendPath(options_.lockDir, name);
}

uint32_t ShareInfo::Now() const {
  return options_.clock ? options_.clock() : platform::TickCount();
}

void ShareInfo::Init() {
  if (block_) return;
  unavailableReason_.clear();
  tableLock_.SetPath(TableLockPath());
  // A lock file that cannot be opened would make every attempt look busy.
  Status lock = tableLock_.Prepare();
  if (!lock.ok()) {
    unavailableReason_ = lock.context() + ": " + platform::ErrorText(lock.code());
    return;
  }
  Status mem = memory_.Open(options_.shmName, SharedBlock::kSize);
  if (!mem.ok()) {
    unavailableReason_ = mem.context() + ": " + platform::ErrorText(mem.code());
    return;
  }
  block_ = std::make_unique<SharedBlock>(memory_.data());
  if (block_->version() != SharedBlock::kVersion && LockTable()) UnlockTable();
  // A block of a later layout is not ours to interpret.
  if (block_->version() > SharedBlock::kVersion) {
    block_.reset();
    memory_.Close();
    unavailableReason_ = options_.shmName + ": made by a later version of the program";
  }
}

void ShareInfo::UnInit() {
  if (ownId_ != 0 || ownLock_.held()) {
    if (block_ && LockTable()) {
      UnRegisterProc();
      UnlockTable();
    } else {
      // The record stays until another instance finds this lock gone and purges it.
      CloseOwnLock();
      ownId_ = 0;
      ownState_ = 0;
    }
  }
  block_.reset();
  memory_.Close();
  tableLock_.SetPath({});
}

bool ShareInfo::LockTable() {
  if (!tableLock_.TryLock()) return false;
  // The first holder of a block nobody has set up writes its header.
  if (block_ && block_->version() < SharedBlock::kVersion) block_->Initialize();
  return true;
}

void ShareInfo::UnlockTable() {
  tableLock_.Unlock();
}

bool ShareInfo::LockTableBriefly() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (LockTable()) return true;
    platform::SleepMs(1);
  }
  return false;
}

void ShareInfo::CloseOwnLock() {
  if (ownLock_.held()) (void)platform::RemoveFile(ownLock_.path());
  ownLock_.SetPath({});
}

bool ShareInfo::ScanProcs(uint32_t now, uint64_t mask, ShareStat* stat, bool touch) {
  *stat = ShareStat();
  if (!block_) return false;
  SharedBlock& b = *block_;
  // Liveness: every other record is checked through its instance's lock (the process, not
  // the age of its record): one that was killed is purged now, not seconds later.
  uint64_t busySet = 0;
  bool anyRun = false;
  for (int i = 0; i < b.procNum();) {
    uint16_t id = b.procId(i);
    bool own = ownId_ != 0 && id == ownId_;
    if (!own) {
      std::string lock = AliveLockPath(id);
      if (!platform::FileLock::IsHeldByOther(lock)) {
        (void)platform::RemoveFile(lock);
        b.RemoveProc(i);
        continue;  // the next record moved into this place
      }
      b.set_procTick(i, now);
    }
    if (b.procState(i) == SHARE_RUN) {
      anyRun = true;
      if (!own) busySet |= b.procMask(i);
    }
    ++i;
  }
  // Processors are counted only for running records; with none left, counts that dead
  // instances could not give back are dropped.
  if (!anyRun) std::memset(b.cpuUse(), 0, SharedBlock::kCpuCapacity);

  auto expand = [&](uint64_t m) { return drives_ ? drives_->ExpandMask(m) : m; };
  uint64_t busy = expand(busySet);
  uint64_t mine = expand(mask);
  bool minesBusy = (mine & busy) != 0;
  for (int i = 0; i < b.procNum(); ++i) {
    uint64_t m = b.procMask(i);
    stat->liveMask |= m;
    if (ownId_ != 0 && b.procId(i) == ownId_) {
      stat->selfIdx = i;
      if (!touch) continue;
      b.set_procTick(i, now);
    }
    bool shares = mine != 0 && (m & mine) != 0;
    if (b.procState(i) == SHARE_RUN) {
      ++stat->runNum;
      if (shares) ++stat->runShareNum;
      stat->runMask |= m;
    } else if (b.procState(i) == SHARE_WAIT) {
      ++stat->waitNum;
      if (shares) {
        ++stat->waitShareNum;
        // An earlier waiting instance goes first when it can run, or when this one cannot.
        if (stat->firstWaitIdx == -1 && ((m & busy) == 0 || minesBusy)) stat->firstWaitIdx = i;
      }
    }
  }
  return true;
}

bool ShareInfo::RegisterProc(uint64_t mask, int cpuCount, int maxRun, int force,
                             ShareStat* statOut) {
  ShareStat local;
  ShareStat& stat = statOut ? *statOut : local;
  stat = ShareStat();
  if (!block_ || ownState_ == SHARE_RUN || !LockTable()) return false;
  SharedBlock& b = *block_;
  uint32_t now = Now();
  ScanProcs(now, mask, &stat, false);
  if ((stat.selfIdx < 0) == ownLock_.held()) {
    // Record and lock disagree (the record was purged, or never written): start afresh.
    UnRegisterProc();
    ScanProcs(now, mask, &stat, false);
  }
  if (!ownLock_.held()) {
    uint16_t seq = static_cast<uint16_t>(b.procSeq() + 1);
    if (seq == 0) seq = 1;  // id 0 means "not registered"
    b.set_procSeq(seq);
    ownLock_.SetPath(AliveLockPath(seq));
    if (!ownLock_.TryLock()) {
      ownLock_.SetPath({});
      UnlockTable();
      return false;
    }
    ownId_ = seq;
  }
  if (stat.selfIdx < 0) {
    if (b.procNum() >= SharedBlock::kProcCapacity) {
      UnlockTable();
      return false;
    }
    stat.selfIdx = b.procNum();
    b.set_procNum(stat.selfIdx + 1);
  }
  int self = stat.selfIdx;
  b.set_procTick(self, now);
  b.set_procId(self, ownId_);
  uint16_t state;
  if (force == 1) {
    state = SHARE_RUN;
  } else if (stat.runNum >= maxRun) {
    state = SHARE_WAIT;
  } else if (force == 2) {
    state = SHARE_RUN;
  } else if (stat.runShareNum != 0) {
    state = SHARE_WAIT;
  } else if (stat.firstWaitIdx != -1 && self >= stat.firstWaitIdx) {
    state = SHARE_WAIT;
  } else {
    state = SHARE_RUN;
  }
  b.set_procState(self, state);
  b.set_procMask(self, mask);
  ownState_ = state;
  if (state == SHARE_RUN && cpuCount > 0)
    AssignProcessors(b.cpuUse(), options_.processorCount, cpuCount, cpu, options_.debug);
  UnlockTable();
  return state == SHARE_RUN;
}

bool ShareInfo::UnRegisterProc() {
  bool removed = false;
  if (block_) {
    ReleaseProcessors(block_->cpuUse(), cpu, options_.debug);
    for (int i = 0; ownId_ != 0 && i < block_->procNum(); ++i) {
      if (block_->procId(i) == ownId_) {
        block_->RemoveProc(i);
        removed = true;
        break;
      }
    }
  } else {
    cpu[0] = cpu[1] = -1;
  }
  CloseOwnLock();
  ownId_ = 0;
  ownState_ = 0;
  return removed;
}

bool ShareInfo::ReleaseProc() {
  if (!LockTable()) return false;
  UnRegisterProc();
  UnlockTable();
  return true;
}

int ShareInfo::TableSlot(SharedBlock::Table t, uint64_t key, int firstSlot) {
  uint32_t now = Now();
  int num = t.num();
  int idx = -1;
  for (int i = 0; i < num; ++i) {
    uint64_t k = t.key(i);
    if (k == key) {
      t.Set(i, key, now);
      return firstSlot + i;
    }
    if (k == 0 && idx < 0) idx = i;
  }
  // Grow to half the table before reusing idle entries, and reclaim before growing further.
  if (idx < 0 && num < t.capacity() / 2) {
    idx = num;
  } else if (idx < 0) {
    ShareStat stat;
    if (!ScanProcs(now, 0, &stat, true)) return -1;
    int highest = -1;
    for (int i = 0; i < num; ++i) {
      uint64_t k = t.key(i);
      if (k == 0) continue;
      // Idle entries are freed unless a registered instance uses their slot. Waiting
      // instances count too: their masks must still mean the same devices when they run.
      if (now - t.tick(i) > kAliveCheckMs) {
        if (stat.liveMask & (uint64_t{1} << (firstSlot + i))) {
          t.Set(i, k, now);
        } else {
          t.Set(i, 0, 0);
          if (idx < 0) idx = i;
          continue;
        }
      }
      highest = i;
    }
    t.set_num(highest + 1);
    if (idx < 0 && num < t.capacity()) idx = num;
    if (idx < 0) return -1;
  }
  if (idx + 1 > t.num()) t.set_num(idx + 1);
  t.Set(idx, key, now);
  return firstSlot + idx;
}

int ShareInfo::GetNetDriveSlot(uint64_t id) {
  if (id == 0 || !block_ || !LockTableBriefly()) return -1;
  int slot = TableSlot(block_->netTable(), id, DriveMng::kNetSlotBase);
  UnlockTable();
  return slot;
}

int ShareInfo::GetLocalDriveSlot(uint64_t key) {
  if (key == 0 || !block_ || !LockTableBriefly()) return -1;
  int slot = TableSlot(block_->localTable(), key, 0);
  UnlockTable();
  return slot;
}

}  // namespace tvc
