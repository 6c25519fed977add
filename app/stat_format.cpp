/*
 * Implements the statistics number formats over the grouping helpers CommaNum and CommaDouble; the
 * MiB, rate and duration formats choose a precision by size.
 */
#include "app/stat_format.h"

#include "support/format.h"

namespace tvc {

namespace {
constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kTenMiB = 10 * kMiB;
}  // namespace

std::string FormatInt(int64_t v) {
  return CommaNum(v);
}

std::string FormatReal(double v, int decimals) {
  return CommaDouble(v, decimals);
}

std::string FormatMiB(int64_t bytes) {
  // Example: 5,767,168 bytes gives "5.5"; 15,728,640 bytes gives "15".
  if (bytes < kTenMiB) return FormatReal(static_cast<double>(bytes) / kMiB, 1);
  return FormatInt(bytes / kMiB);
}

std::string FormatRate(double v) {
  return FormatReal(v, v < 10 ? 2 : v < 1000 ? 1 : 0);
}

std::string FormatSeconds(int64_t seconds) {
  // A negative count is clamped to zero and shows as "00:00".
  if (seconds < 0) seconds = 0;
  auto h = static_cast<unsigned long long>(seconds / 3600);
  auto m = static_cast<unsigned>((seconds / 60) % 60);
  auto s = static_cast<unsigned>(seconds % 60);
  if (seconds >= 3600) return Fmt("%02llu:%02u:%02u", h, m, s);
  return Fmt("%02u:%02u", m, s);
}

std::string FormatMillis(int64_t ms) {
  if (ms > 59999) return FormatSeconds(ms / 1000);
  return Fmt("%.1f sec", static_cast<double>(ms) / 1000);
}

}  // namespace tvc
