#include "app/remain_estimate.h"

#include <algorithm>

namespace tvc {

namespace {

// Fractions below this count as "nothing done yet": the duration is then capped instead of
// growing without bound.
constexpr double kMinFraction = 0.0001;
// From this call on, a new estimate moves only part of the way from the previous one.
constexpr int kSmoothFromCall = 5;

// Weight of the entry fraction against the byte fraction: entries matter when the average
// entry is small (up to 2 for entries below 64 KiB on average), bytes when it is large.
double EntryWeight(int64_t preCount, int64_t preBytes) {
  if (preCount <= 2) return 0;
  double avg = static_cast<double>(preBytes) / (static_cast<double>(preCount) + 0.01);
  if (avg < 4096) return 2;
  double r = 65536 / avg;
  return r >= 2 ? 2 : std::max(r, 0.001);
}

// Divisor of the step from the previous estimate: the more time seems to be left, the slower
// the estimate follows, so that a burst of small or large files does not make it jump.
int64_t SmoothingDivisor(int64_t remaining) {
  if (remaining >= 30) return 8;
  if (remaining >= 10) return 4;
  if (remaining >= 5) return 2;
  return 1;
}

}  // namespace

int64_t RemainEstimator::CountOf(const TotalTrans& b) {
  return (b.skipFiles + b.skipDirs) / 2000 + b.errFiles + b.errDirs + b.deleteFiles + b.deleteDirs +
         b.verifyFiles + b.writeFiles + b.writeDirs + b.readFiles + b.readDirs;
}

EstimateResult RemainEstimator::Estimate(const TotalTrans& pre, const TotalTrans& cur,
                                         const EstimateParams& p, uint32_t execTickCount) {
  ++estimateCalls_;
  int64_t preCount = CountOf(pre);
  const int64_t curCount = CountOf(cur);
  const int64_t elapsed = execTickCount / 1000;
  EstimateResult r;

  if (p.deleteMode) {
    r.fraction = static_cast<double>(curCount) / (static_cast<double>(preCount) + 0.01);
    r.totalSeconds =
        static_cast<int64_t>(execTickCount / std::max(r.fraction, kMinFraction) / 1000);
  } else {
    int64_t preBytes = pre.errTrans + pre.writeTrans + (p.isSameDisk ? pre.readTrans : 0) +
                       static_cast<int64_t>(0.9 * static_cast<double>(pre.verifyTrans));
    double verifyPart = 0.9 * static_cast<double>(cur.verifyTrans);
    if (p.verifyFull) verifyPart /= 2;  // both sides are read back: each byte counts twice
    int64_t curBytes = cur.errTrans + cur.writeTrans + (p.isSameDisk ? cur.readTrans : 0) +
                       static_cast<int64_t>(verifyPart);
    // The pass may have counted less than the job then found (files grew, entries appeared).
    preCount = std::max(preCount, curCount);
    preBytes = std::max(preBytes, curBytes);

    double w = EntryWeight(preCount, preBytes);
    r.fraction = (w * static_cast<double>(curCount) / (static_cast<double>(preCount) + 0.01) +
                  static_cast<double>(curBytes) / (static_cast<double>(preBytes) + 0.01)) /
                 (w + 1);
    int64_t total = static_cast<int64_t>(execTickCount / std::max(r.fraction, kMinFraction) / 1000);
    if (estimateCalls_ >= kSmoothFromCall) {
      total = previousEstimate_ + (total - previousEstimate_) / SmoothingDivisor(total - elapsed);
    }
    r.totalSeconds = total;
  }
  previousEstimate_ = r.totalSeconds;
  r.percentDone = static_cast<int>(r.fraction * 100);
  r.remainSeconds = std::max<int64_t>(0, r.totalSeconds - elapsed);
  return r;
}

}  // namespace tvc
