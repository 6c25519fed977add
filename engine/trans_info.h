// Statistics of a job: the counter block and the snapshot the controller polls.
#pragma once

#include <cstdint>
#include <string>

namespace tvc {

// 39 counters; sizes are bytes. errFiles, errDirs and errTrans are sums that GetTransInfo
// computes; nobody counts them directly. Each counter is added to by the thread that does the
// work; readers accept torn values.
struct TotalTrans {
  int64_t readDirs = 0;
  int64_t readFiles = 0;
  int64_t readAclStream = 0;
  int64_t readTrans = 0;
  int64_t writeDirs = 0;
  int64_t writeFiles = 0;
  int64_t linkFiles = 0;
  int64_t writeStreams = 0;
  int64_t writeTrans = 0;
  int64_t verifyFiles = 0;
  int64_t verifyTrans = 0;
  int64_t deleteDirs = 0;
  int64_t deleteFiles = 0;
  int64_t deleteTrans = 0;
  int64_t skipDirs = 0;
  int64_t skipFiles = 0;
  int64_t skipTrans = 0;
  int64_t filterSkips = 0;
  int64_t delTreeSkips = 0;
  int64_t filterDelSkips = 0;
  int64_t moveKeeps = 0;
  int64_t errFiles = 0;
  int64_t errDirs = 0;
  int64_t errTrans = 0;
  int64_t rErrDirs = 0;
  int64_t rErrFiles = 0;
  int64_t rErrTrans = 0;
  int64_t wErrDirs = 0;
  int64_t wErrFiles = 0;
  int64_t wErrTrans = 0;
  int64_t dErrDirs = 0;
  int64_t dErrFiles = 0;
  int64_t dErrTrans = 0;
  int64_t rErrStreamTrans = 0;
  int64_t rErrStreams = 0;
  int64_t wErrStreamTrans = 0;
  int64_t wErrStreams = 0;
  int64_t openRetries = 0;
  int64_t abortErrs = 0;

  void ComputeSums() {
    errFiles = rErrFiles + wErrFiles + dErrFiles;
    errDirs = rErrDirs + wErrDirs + dErrDirs;
    errTrans = rErrTrans + wErrTrans + dErrTrans;
  }
};
static_assert(sizeof(TotalTrans) == 39 * sizeof(int64_t));

// Positions of the counters in TotalTrans, for the engine's atomic copy of the block.
enum CounterIdx : size_t {
  C_readDirs,
  C_readFiles,
  C_readAclStream,
  C_readTrans,
  C_writeDirs,
  C_writeFiles,
  C_linkFiles,
  C_writeStreams,
  C_writeTrans,
  C_verifyFiles,
  C_verifyTrans,
  C_deleteDirs,
  C_deleteFiles,
  C_deleteTrans,
  C_skipDirs,
  C_skipFiles,
  C_skipTrans,
  C_filterSkips,
  C_delTreeSkips,
  C_filterDelSkips,
  C_moveKeeps,
  C_errFiles,
  C_errDirs,
  C_errTrans,
  C_rErrDirs,
  C_rErrFiles,
  C_rErrTrans,
  C_wErrDirs,
  C_wErrFiles,
  C_wErrTrans,
  C_dErrDirs,
  C_dErrFiles,
  C_dErrTrans,
  C_rErrStreamTrans,
  C_rErrStreams,
  C_wErrStreamTrans,
  C_wErrStreams,
  C_openRetries,
  C_abortErrs,
  C_count
};
static_assert(C_count == 39);

// The snapshot filled by Tarvo::GetTransInfo.
struct TransInfo {
  bool preSearch = false;      // the estimate phase is running
  bool delPhase = false;       // the deletion pass of a deletion-first sync is running
  TotalTrans preTotal;         // estimate phase
  TotalTrans total;            // execution phase
  uint32_t tickCount = 0;      // ms since the job started, suspended time excluded
  uint32_t execTickCount = 0;  // ms since the later of job start and execution start
  bool isSameDisk = false;
  uint32_t ignoreErr = 0;
  uint32_t waitLv = 0;
  // Entries whose copy lost something the destination could not keep (the fidelity report).
  int64_t notPreserved = 0;
  // The error text and listing buffer are read through Tarvo's locked accessors.
  std::string curPath;  // the writer's current destination path (only with fullInfo)
};

}  // namespace tvc
