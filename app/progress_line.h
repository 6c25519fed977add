// The live progress line of a console run on a terminal: bytes and files done, the current
// rate and, with an estimate, percent done and time left. Shown as the transient line on
// standard error and refreshed at the status cadence; never written to files or pipes.
//
// The current rate is measured over the last few seconds of the job's own clock (its
// execution milliseconds, which leave out suspended time), so the text is a function of the
// snapshots it was given.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "engine/trans_info.h"

namespace tvc {

class ProgressLine {
 public:
  void Reset() { samples_.clear(); }
  // The line for one snapshot. `percentDone` and `remainSeconds` are -1 without an estimate;
  // `notate` selects 1024-based rate units like the statistics block.
  std::string Update(const TransInfo& ti, int32_t mode, int percentDone, int64_t remainSeconds,
                     int notate);

 private:
  struct Sample {
    uint32_t ms;
    int64_t bytes;
  };
  // Bytes per second over the samples of the last kRateWindowMs; 0 with fewer than two.
  double CurrentRate() const;
  std::deque<Sample> samples_;
};

}  // namespace tvc
