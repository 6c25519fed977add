// The keys of section "main": one row per key, shared by reading and writing back.
//
// A row names the key, the ConfigSettings field it fills, whether and how it is written back,
// and the normalisation applied on reading. The default of a key is the field's initialiser
// in ConfigSettings. Rows stand in the order in which WriteAll writes them; keys that are
// only read sit near related keys (their place does not matter, since they are never
// written). Rules that involve more than one key (the buffer size that must hold the I/O in
// flight, the log path) are applied after all rows are read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "config/config_settings.h"

namespace tvc {

enum class SettingWrite : uint8_t {
  kAlways,     // read, and written back from the field
  kIfChanged,  // read; written only when it differs from its default, otherwise removed
  kReadOnly,   // read, never written: the file keeps whatever it holds
  kWriteOnly,  // never read; written from the field (a value fixed by the program)
};

enum class SettingRule : uint8_t {
  kNone,
  kClamp,           // clamped to lo..hi
  kAtLeast,         // raised to lo
  kRangeOrDefault,  // outside lo..hi: the default
  kSectorMultiple,  // not a positive multiple of 512: the default
  kHashMode,        // a known digest algorithm, else XXH3; absent: olderKey's 1 or 2
  kOlderMiBKey,     // absent or below 1: olderKey (bytes) / 2^20; then at least lo
  kMaxBytes,        // text cut to lo bytes at a character boundary; empty: the default
  kNowIfMissing,    // absent: the current time in POSIX seconds
};

// A value that is not a single number or text: converted to and from its ini text.
struct SettingCodec {
  // `missing` tells that the key is absent (the field then keeps its default).
  void (*read)(ConfigSettings* s, const std::string& text, bool missing);
  std::string (*write)(const ConfigSettings& s);
};

using SettingField = std::variant<int ConfigSettings::*, int64_t ConfigSettings::*,
                                  std::string ConfigSettings::*, const SettingCodec*>;

struct SettingRow {
  const char* key;
  SettingField field;
  SettingWrite write = SettingWrite::kAlways;
  SettingRule rule = SettingRule::kNone;
  int64_t lo = 0;
  int64_t hi = 0;
  const char* olderKey = nullptr;  // the key an older version used (kHashMode, kOlderMiBKey)
};

// Every key of section "main", in write order.
std::span<const SettingRow> SettingRows();

}  // namespace tvc
