/*
 * Decides whether an existing destination file is replaced under a rule: never, always, when size
 * or time differ, or when the source is newer. Times are write times, or creation times when
 * COMPARE_CTIME is set, compared within a grace that widens to kFatTolerance when either stamp
 * looks whole-second. A one-hour allowance for daylight-saving shifts may also apply. SatAdd and
 * SatSub clamp at the 64-bit limits, so extreme stamps never wrap.
 */
#include "engine/overwrite.h"

#include <limits>

#include "engine/info.h"

namespace tvc {

// An overflowing sum lies past the limit on the side of b's sign, so the clamp follows that sign.
static int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

// Subtracting a positive b can only fall below the minimum, and subtracting a negative b can only
// pass the maximum.
static int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}

bool IsNearTime(int64_t t1, int64_t t2, int64_t tolerance) {
  return SatSub(t1, tolerance) <= t2 && t2 <= SatAdd(t1, tolerance);
}

OverwriteDecision IsOverWriteFile(int rule, const FileStat& src, const FileStat& dst,
                                  const CompareEnv& env) {
  if (rule == OW_NEVER) return OverwriteDecision::kSkip;
  if (rule == OW_ALWAYS) return OverwriteDecision::kOverwrite;
  bool ctime = env.flags & COMPARE_CTIME;
  int64_t s = ctime ? src.ftCreationTime : src.ftLastWriteTime;
  int64_t d = ctime ? dst.ftCreationTime : dst.ftLastWriteTime;

  int64_t g = env.grace;
  // A stamp that is an exact multiple of one second hints at a coarse file system, so the grace is
  // raised to 2 s. For example, s = 1234 × kOneSecond with grace 0 gives g = 20'000'000. A grace
  // already above 2 s is kept.
  if (!env.bothLocalNtfsLike && env.grace <= kFatTolerance &&
      (s % kOneSecond == 0 || d % kOneSecond == 0))
    g = kFatTolerance;
  // dlsvt 2 always allows the hour shift; 1 allows it only when at least one volume lacks fine
  // stamps.
  bool dst_allowance = env.dlsvt == 2 || (env.dlsvt == 1 && !env.bothNtfsLike);

  if (rule == OW_DIFF) {
    if (src.fileSize != dst.fileSize) return OverwriteDecision::kOverwrite;
    if (IsNearTime(s, d, g)) return OverwriteDecision::kSkip;
    // Skipped when the destination is within g of the source shifted one hour either way.
    if (dst_allowance &&
        (IsNearTime(SatAdd(s, kOneHour), d, g) || IsNearTime(SatSub(s, kOneHour), d, g)))
      return OverwriteDecision::kSkip;
    return OverwriteDecision::kOverwrite;
  }
  if (rule == OW_NEWER) {
    // Skip unless the source is newer by more than g. With g = 2 s and s = d + 1.9 s, s - g <= d,
    // so the file is skipped.
    if (SatSub(s, g) <= d) return OverwriteDecision::kSkip;
    // Only the backward shift is tried: a source up to one hour plus g ahead of the destination is
    // still skipped.
    if (dst_allowance && SatSub(SatSub(s, kOneHour), g) <= d) return OverwriteDecision::kSkip;
    return OverwriteDecision::kOverwrite;
  }
  return OverwriteDecision::kIllegalRule;
}

}  // namespace tvc
