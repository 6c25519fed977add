// A second instance for multi-process tests of the run table.
//
//   run_table_peer SHM LOCKDIR MASK_HEX MAX_RUN FORCE CPUS once|poll
// Registers once (prints "RUN id cpu0 cpu1" or "WAIT id") or polls every 20 ms until it may
// run (prints "WAIT id" at the first refusal, then "RUN ..."). Then obeys commands on standard
// input, one per line: "release" (unregister; prints "RELEASED" or "BUSY"), "lock" (hold the
// table lock; prints "LOCKED" or "BUSY"), "unlock", "exit". End of input exits too.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/time.h"
#include "share/share_info.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: run_table_peer SHM LOCKDIR MASK MAXRUN FORCE CPUS once|poll\n");
    return 2;
  }
  tvc::ShareInfo::Options o;
  o.shmName = argv[1];
  o.lockDir = argv[2];
  o.processorCount = 8;
  uint64_t mask = std::strtoull(argv[3], nullptr, 16);
  int maxRun = std::atoi(argv[4]), force = std::atoi(argv[5]), cpus = std::atoi(argv[6]);
  bool poll = std::string(argv[7]) == "poll";
  tvc::ShareInfo share(o);
  share.Init();
  if (!share.block()) {
    std::printf("NOTABLE\n");
    return 1;
  }
  bool saidWait = false;
  for (;;) {
    if (share.RegisterProc(mask, cpus, maxRun, force)) {
      std::printf("RUN %d %d %d\n", share.ownId(), share.cpu[0], share.cpu[1]);
      break;
    }
    if (!saidWait && share.ownState() == tvc::SHARE_WAIT) {
      std::printf("WAIT %d\n", share.ownId());
      std::fflush(stdout);
      saidWait = true;
      if (!poll) break;
    }
    tvc::platform::SleepMs(20);
  }
  std::fflush(stdout);
  std::string cmd;
  while (std::getline(std::cin, cmd)) {
    if (cmd == "release") {
      std::printf(share.ReleaseProc() ? "RELEASED\n" : "BUSY\n");
    } else if (cmd == "lock") {
      std::printf(share.LockTable() ? "LOCKED\n" : "BUSY\n");
    } else if (cmd == "unlock") {
      share.UnlockTable();
      std::printf("UNLOCKED\n");
    } else if (cmd == "exit") {
      break;
    }
    std::fflush(stdout);
  }
  share.UnInit();
  return 0;
}
