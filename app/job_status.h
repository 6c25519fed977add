// UpdateStatus: the statistics texts of a job, built from one snapshot of the engine's
// counters. While the job runs the controller refreshes them on its timer; at the end it
// builds them once more (final) for the result block of the logs and the console.
//
// Loop thread only. Works on the snapshot alone; no engine lock is taken.
#pragma once

#include <cstdint>
#include <string>

#include "app/remain_estimate.h"
#include "engine/trans_info.h"

namespace tvc {

// What the texts depend on besides the snapshot.
struct StatusJob {
  int32_t mode = 0;
  uint64_t flags = 0;        // CopyFlag bits of the job record
  uint32_t verifyFlags = 0;  // VerifyFlag bits
  int notate = 0;            // setting "notate2": not 0 gives 1024-based rates ("MiB/s")
};

// The rates of the result block before they are put into units: bytes and files per second of
// the execution phase. What they count depends on the job: writes for a copy; reads for the
// read test of the test write mode; deleted files (and wipe overwrites) for a deletion.
struct JobRates {
  double bytesPerSecond = 0;
  double filesPerSecond = 0;
};
JobRates RatesOf(const TransInfo& ti, int32_t mode);

// What a sync removed from the destination, in words, for the console before the statistics
// ("Removed from the destination (not in the source): 1 file and 0 directories, 4 bytes.");
// "" for any other mode.
std::string SyncSummary(const TotalTrans& t, bool listingRun, int32_t mode);

class JobStatus {
 public:
  // Forgets the previous job (estimates and texts).
  void Reset();
  // A job that ended before it started (cancelled while waiting for a run slot).
  void SetCancelled() { statusText_ = kCancelledText; }
  static constexpr const char* kCancelledText = "---- Cancelled. ----";
  // Builds the texts from `ti`. A final update has no "--Remain" line and always renews the
  // result text; `errorTextGrew` renews it during the run.
  void Update(const TransInfo& ti, const StatusJob& job, bool final, bool errorTextGrew);

  // The statistics block (lines joined by CR LF, no line end after the last).
  const std::string& statusText() const { return statusText_; }
  // "(ErrFiles : n / ErrDirs : n)".
  const std::string& resultText() const { return resultText_; }
  // Percent of the estimated work done, -1 without an estimate.
  int percentDone() const { return percentDone_; }
  // Estimated seconds left, -1 without an estimate.
  int64_t remainSeconds() const { return remainSeconds_; }

  // The statistics lines alone (step 5 of the refresh), without the "--Remain" line.
  static std::string StatisticsBlock(const TransInfo& ti, const StatusJob& job);
  // The result text of an execution block.
  static std::string ResultText(const TotalTrans& total);

 private:
  RemainEstimator estimator_;
  std::string statusText_;
  std::string resultText_;
  int percentDone_ = -1;
  int64_t remainSeconds_ = -1;
};

}  // namespace tvc
