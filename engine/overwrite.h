// The overwrite decision: whether an existing destination file is replaced under a rule.
#pragma once

#include <cstdint>

#include "engine/file_stat.h"

namespace tvc {

inline constexpr int64_t kOneSecond = 10'000'000;     // 100-ns units
inline constexpr int64_t kFatTolerance = 20'000'000;  // 2 s
inline constexpr int64_t kOneHour = 36'000'000'000;   // 3600 s

// t1 - tolerance <= t2 <= t1 + tolerance, both bounds saturating at the 64-bit limits.
bool IsNearTime(int64_t t1, int64_t t2, int64_t tolerance);

// What the decision depends on besides the two records.
struct CompareEnv {
  uint64_t flags = 0;              // COMPARE_CTIME matters here
  int32_t dlsvt = 0;               // 0 none, 1 auto, 2 always
  int64_t grace = 0;               // working tolerance (100 ns)
  bool bothLocalNtfsLike = false;  // both volumes local and with fine time stamps
  bool bothNtfsLike = false;       // both volumes with fine time stamps (network or not)
};

enum class OverwriteDecision { kSkip, kOverwrite, kIllegalRule };

OverwriteDecision IsOverWriteFile(int rule, const FileStat& src, const FileStat& dst,
                                  const CompareEnv& env);

}  // namespace tvc
