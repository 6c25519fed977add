// The remaining-time estimate of a job that ran the estimate pass: how much of the counted work
// is done, and how long the whole job will take, smoothed over successive calls.
//
// The work counted by the estimate pass (its counter block) is compared with the work done so
// far (the execution block), by entries and by bytes; the two fractions are weighted by how
// large the average entry is, because many small files cost per entry and few large ones cost
// per byte. The clock is a parameter (the job's execution milliseconds), so the estimate is a
// pure function of its inputs and of the previous estimate.
#pragma once

#include <cstdint>

#include "engine/trans_info.h"

namespace tvc {

struct EstimateParams {
  bool deleteMode = false;  // the job deletes: entries only, no smoothing
  bool isSameDisk = false;  // reads cost as much as writes: count them too
  bool verifyFull = false;  // source and destination are both read back
};

struct EstimateResult {
  double fraction = 0;        // 0..1 of the work done
  int percentDone = 0;        // fraction × 100, truncated
  int64_t totalSeconds = 0;   // estimated duration of the whole execution
  int64_t remainSeconds = 0;  // totalSeconds minus the time spent, never below 0
};

class RemainEstimator {
 public:
  // Forgets the previous estimates (a new job).
  void Reset() {
    previousEstimate_ = 0;
    estimateCalls_ = 0;
  }
  // One estimate from the estimate-pass block `pre`, the execution block `cur` and the
  // milliseconds the execution has run.
  EstimateResult Estimate(const TotalTrans& pre, const TotalTrans& cur, const EstimateParams& p,
                          uint32_t execTickCount);
  int estimateCalls() const { return estimateCalls_; }

  // The entry count of a counter block: every file and directory read, written, verified,
  // deleted or failed, and skipped entries at one two-thousandth of their number (a skip costs
  // almost nothing).
  static int64_t CountOf(const TotalTrans& b);

 private:
  int64_t previousEstimate_ = 0;
  int estimateCalls_ = 0;
};

}  // namespace tvc
