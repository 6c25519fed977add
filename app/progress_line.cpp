/*
 * Builds the console progress text from engine snapshots. Update picks the mode's byte and file
 * counters, appends an (execution ms, bytes) sample, trims the deque to about kRateWindowMs, and
 * gets the rate from CurrentRate, which compares the oldest and newest sample.
 */
#include "app/progress_line.h"

#include "app/stat_format.h"
#include "engine/info.h"

namespace tvc {

namespace {
// Long enough to smooth the bursts of one large file, short enough to follow a change.
constexpr uint32_t kRateWindowMs = 3000;
}  // namespace

double ProgressLine::CurrentRate() const {
  if (samples_.size() < 2) return 0;
  const Sample& a = samples_.front();
  const Sample& b = samples_.back();
  if (b.ms <= a.ms) return 0;
  // Example: samples (1000 ms, 0 bytes) and (4000 ms, 30000000 bytes) give 30000000 × 1000 / 3000
  // = 10000000 bytes per second.
  return static_cast<double>(b.bytes - a.bytes) * 1000 / (b.ms - a.ms);
}

std::string ProgressLine::Update(const TransInfo& ti, int32_t mode, int percentDone,
                                 int64_t remainSeconds, int notate) {
  if (ti.preSearch) {
    const TotalTrans& p = ti.preTotal;
    return "Estimating: " + FormatMiB(p.readTrans) + " MiB, " + FormatInt(p.readFiles) + " files";
  }
  const TotalTrans& t = ti.total;
  int64_t bytes = t.writeTrans, files = t.writeFiles;
  if (mode == MODE_DELETE) {
    bytes = t.deleteTrans;
    files = t.deleteFiles;
  } else if (mode == MODE_VERIFY) {
    bytes = t.verifyTrans;
    files = t.verifyFiles;
  }
  // A new job, or a clock that went back: start measuring again.
  if (!samples_.empty() && ti.execTickCount < samples_.back().ms) samples_.clear();
  samples_.push_back({ti.execTickCount, bytes});
  // Samples at 0, 1000, 2500 and 4000 ms drop only the first, leaving a 3000 ms span; at least two
  // samples always stay.
  while (samples_.size() > 2 && samples_.back().ms - samples_[1].ms >= kRateWindowMs) {
    samples_.pop_front();
  }
  // 10000000 bytes per second shows as 9.54 MiB/s or 10 MB/s.
  const double divisor = notate != 0 ? 1024.0 * 1024 : 1000.0 * 1000;
  std::string s = FormatMiB(bytes) + " MiB, " + FormatInt(files) + " files, " +
                  FormatRate(CurrentRate() / divisor) + (notate != 0 ? " MiB/s" : " MB/s");
  if (percentDone >= 0) {
    s += ", " + std::to_string(percentDone) + "%, " + FormatSeconds(remainSeconds) + " left";
  }
  return s;
}

}  // namespace tvc
