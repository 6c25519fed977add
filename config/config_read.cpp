// Reading section "main": every row of the key table with its default and normalisation,
// then the rules that involve more than one key.
#include <algorithm>
#include <climits>
#include <limits>
#include <type_traits>
#include <variant>

#include "config/config_store.h"
#include "config/setting_keys.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "support/encoding.h"

namespace tvc {
namespace {

constexpr int64_t kMiB = 1 << 20;

bool IsKnownHashMode(int64_t v) {
  return v >= 0 && v <= 8 && v != 4;
}

// The value a number row reads when its key is absent or empty. Rows that fall back to an
// older key read a value meaning "not set" instead of their default, which would hide it.
int64_t AbsentValue(const SettingRow& row, int64_t def) {
  switch (row.rule) {
    case SettingRule::kHashMode:
      return -1;
    case SettingRule::kOlderMiBKey:
      return 0;
    case SettingRule::kNowIfMissing:
      return platform::NowUnixSeconds();
    default:
      return def;
  }
}

// Applies the row's rule to a number read with AbsentValue as its default.
int64_t NormaliseNumber(const TInifile& ini, const SettingRow& row, int64_t v, int64_t def) {
  switch (row.rule) {
    case SettingRule::kClamp:
      return std::clamp(v, row.lo, row.hi);
    case SettingRule::kAtLeast:
      return std::max(v, row.lo);
    case SettingRule::kRangeOrDefault:
      return v < row.lo || v > row.hi ? def : v;
    case SettingRule::kSectorMultiple:
      // Zero and negative sizes would be multiples of 512 but are no cluster size.
      return v <= 0 || v % 512 ? def : v;
    case SettingRule::kHashMode:
      if (v != -1) return IsKnownHashMode(v) ? v : def;
      v = ini.GetInt(row.olderKey, -1);
      return v == 1 || v == 2 ? v : def;
    case SettingRule::kOlderMiBKey:
      if (v < 1) v = ini.GetInt64(row.olderKey, 0) / kMiB;
      return std::max(v, row.lo);
    default:
      return v;
  }
}

template <typename T>
T ReadNumber(const TInifile& ini, const SettingRow& row, T def) {
  int64_t absent = AbsentValue(row, def);
  int64_t raw;
  if constexpr (sizeof(T) == sizeof(int)) {
    raw = ini.GetInt(row.key, static_cast<int>(absent));
  } else {
    raw = ini.GetInt64(row.key, absent);
  }
  int64_t v = NormaliseNumber(ini, row, raw, def);
  return static_cast<T>(
      std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

std::string ReadText(const TInifile& ini, const SettingRow& row, const std::string& def) {
  std::string v = ini.GetStr(row.key, def);
  if (row.rule == SettingRule::kMaxBytes) {
    v.resize(Utf8CutLength(v, static_cast<size_t>(row.lo)));
    if (v.empty()) v = def;  // an empty log file name would name the directory itself
  }
  return v;
}

}  // namespace

void ConfigStore::ReadSettings() {
  static const ConfigSettings kDef;
  SetSection("main");
  ConfigSettings& s = *this;
  for (const SettingRow& row : SettingRows()) {
    if (row.write == SettingWrite::kWriteOnly) continue;
    std::visit(
        [&](auto field) {
          using F = decltype(field);
          if constexpr (std::is_same_v<F, const SettingCodec*>) {
            bool missing = false;
            std::string text = GetStr(row.key, {}, &missing);
            field->read(&s, text, missing);
          } else if constexpr (std::is_same_v<F, std::string ConfigSettings::*>) {
            s.*field = ReadText(*this, row, kDef.*field);
          } else {
            s.*field = ReadNumber(*this, row, kDef.*field);
          }
        },
        row.field);
  }
  // The buffer must hold two full rounds of requests in flight, each with 16 KiB of header.
  int64_t need = (2 * maxOvlNum * (maxOvlSize * kMiB + 16 * 1024) + kMiB - 1) / kMiB;
  if (bufSize < need) bufSize = static_cast<int>(std::min<int64_t>(need, INT_MAX));
  logPath_ =
      platform::HasDirPart(logFile) ? logFile : platform::AppendPath(location().logDir, logFile);
}

}  // namespace tvc
