/*
 * Declares the table of keys for section "main" and the converters for the keys whose value is not
 * a single field. Each row pairs a key with either a member pointer into ConfigSettings or a
 * SettingCodec, plus its write mode, its normalising rule and that rule's bounds or older key.
 * SettingRows hands out the array as a span in row order, which is the order keys are written.
 * disp_modes and win_pos use codecs that turn a list into ini text and back, and filelog_flags
 * uses a codec with no reader that writes a fixed value.
 */
#include "config/setting_keys.h"

#include <climits>

#include "support/inifile.h"

namespace tvc {

namespace {

using S = ConfigSettings;
using W = SettingWrite;
using R = SettingRule;

// disp_modes: the set joined with ",".
void ReadDispModes(ConfigSettings* s, const std::string& text, bool missing) {
  // An absent key leaves the default list untouched; a present key, even an empty one, replaces
  // the whole list.
  if (missing) return;
  s->dispModes.clear();
  size_t i = 0;
  // The <= lets the text after the last comma be taken as a final item. Trace for "a,,b,": "a" is
  // pushed, the empty item between the two commas is dropped, "b" is pushed, and the empty tail
  // ends the loop with {"a","b"}; empty text gives an empty list.
  while (i <= text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) s->dispModes.push_back(text.substr(i, end - i));
    i = end + 1;
  }
}

std::string WriteDispModes(const ConfigSettings& s) {
  std::string modes;
  // A comma is added only once modes already holds text, so {"a","b"} becomes "a,b" and an empty
  // list gives an empty string.
  for (const std::string& m : s.dispModes) modes.append(modes.empty() ? "" : ",").append(m);
  return modes;
}

// win_pos: up to four integers separated by any of ", \t"; a missing one is -10000.
void ReadWinPos(ConfigSettings* s, const std::string& text, bool) {
  size_t i = 0;
  for (int n = 0; n < 4; ++n) {
    // The missing flag is not needed: every slot is reset to -10000 before its item is looked for,
    // so absent or short text leaves the unfilled slots at that value.
    s->winPos[n] = -10000;
    // Any run of commas, spaces and tabs separates items, so "10, 20" fills slots 0 and 1 with 10
    // and 20 and leaves slots 2 and 3 at -10000.
    i = text.find_first_not_of(", \t", i);
    if (i == std::string::npos) continue;
    size_t end = text.find_first_of(", \t", i);
    std::string item = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    int64_t v = ParseDecimal(item);
    // ParseDecimal gives a 64-bit value, which is clamped into int range before the narrowing
    // cast.
    s->winPos[n] = static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    // Resume after the item; once the text is used up, the remaining slots take the continue path
    // and keep -10000. Items after the fourth are not read.
    i = end == std::string::npos ? text.size() : end;
  }
}

// All four slots are written, -10000 included, e.g. "10,20,-10000,-10000".
std::string WriteWinPos(const ConfigSettings& s) {
  return std::to_string(s.winPos[0]) + "," + std::to_string(s.winPos[1]) + "," +
         std::to_string(s.winPos[2]) + "," + std::to_string(s.winPos[3]);
}

// Ignores the settings and writes the program's fixed flag value.
std::string WriteFileLogFlags(const ConfigSettings&) {
  return std::to_string(ConfigSettings::kFileLogFlags);
}

const SettingCodec kDispModes{ReadDispModes, WriteDispModes};
const SettingCodec kWinPos{ReadWinPos, WriteWinPos};
// No read function: the row is kWriteOnly, so the file's value never reaches the settings.
const SettingCodec kFileLogFlagsCodec{nullptr, WriteFileLogFlags};

// clang-format off
const SettingRow kRows[] = {
    {"ini_version", &S::iniVersion},
    {"bufsize", &S::bufSize},  // raised to fit the I/O in flight once everything is read
    {"max_runnum", &S::maxRunNum},
    {"max_ovlnum3", &S::maxOvlNum, W::kAlways, R::kClamp, 1, 1000000},
    {"max_ovlsize", &S::maxOvlSize, W::kAlways, R::kClamp, 1, 4095},
    {"max_openfiles", &S::maxOpenFiles, W::kReadOnly},
    {"max_attrsize2", &S::maxAttrSize, W::kReadOnly, R::kOlderMiBKey, 128, 0, "max_attrsize"},
    {"max_dirsize2", &S::maxDirSize, W::kReadOnly, R::kOlderMiBKey, 128, 0, "max_dirsize"},
    {"max_movesize", &S::maxMoveSize, W::kReadOnly, R::kAtLeast, 8},
    {"max_digestsize", &S::maxDigestSize, W::kReadOnly, R::kAtLeast, 8},
    {"max_clustersize", &S::maxClusterSize, W::kReadOnly, R::kSectorMultiple},
    {"min_clustersize", &S::minClusterSize, W::kReadOnly, R::kSectorMultiple},
    {"write_truncate", &S::writeTruncate, W::kReadOnly},
    {"nonbuf_minsize_ntfs2", &S::nbMinSizeNtfs},
    {"nonbuf_minsize_fat", &S::nbMinSizeFat},
    {"timediff_grace", &S::timeDiffGrace},
    {"is_readosbuf", &S::isReadOsBuf},
    {"writeshare_open", &S::writeShareOpen},
    {"max_history", &S::maxHistory, W::kAlways, R::kRangeOrDefault, 0, 1000},
    {"def_copy_mode", &S::defCopyMode},
    {"shl_copy_mode", &S::shlCopyMode},
    {"drg_copy_mode", &S::drgCopyMode},
    {"default_copy_flags", &S::defaultCopyFlags, W::kReadOnly},
    {"default_copy_unflags", &S::defaultCopyUnflags, W::kReadOnly},
    {"skip_empty_dir", &S::skipEmptyDir},
    {"ignore_error", &S::ignoreErr},
    {"estimate_mode", &S::estimateMode},
    {"disk_mode", &S::diskMode},
    {"netdrv_mode", &S::netDrvMode},
    {"acl_reset", &S::aclReset, W::kReadOnly},
    {"is_toplevel", &S::isTopLevel},
    {"is_errlog", &S::isErrLog},
    {"filelog_mode", &S::fileLogMode},
    {"filelog_flags", &kFileLogFlagsCodec, W::kWriteOnly},
    {"aclerr_log", &S::aclErrLog},
    {"streamerr_log", &S::streamErrLog},
    {"debug_flags", &S::debugFlags, W::kReadOnly},
    {"debug_main_flags", &S::debugMainFlags, W::kReadOnly},
    {"test_mode", &S::testMode},
    {"is_samedir_rename", &S::isSameDirRename},
    {"exec_confirm", &S::execConfirm},
    {"force_start", &S::forceStart},
    {"lcid", &S::lcid},
    {"wait_lv", &S::waitLv, W::kReadOnly},
    {"is_autoslow_io2", &S::isAutoSlowIo, W::kReadOnly},
    {"speed_level", &S::speedLevel},
    {"priority", &S::priority, W::kReadOnly},
    {"lowIo", &S::lowIo},
    {"overwrite_del", &S::overwriteDel},
    {"acl", &S::enableAcl},
    {"stream", &S::enableStream},
    {"verify", &S::enableVerify},
    {"no_sacl", &S::noSacl, W::kReadOnly},
    {"notate2", &S::notate, W::kIfChanged},
    {"cpuAffinity", &S::cpuAffinity, W::kIfChanged},
    {"preAlloc2", &S::preAlloc, W::kIfChanged},
    {"sdcard_ovl", &S::sdcardOvl, W::kIfChanged},
    {"use_overlapio", &S::useOverlapIo},
    {"hash_mode3", &S::hashMode, W::kAlways, R::kHashMode, 0, 0, "hash_mode2"},
    {"verifyMode", &S::verifyMode},
    {"verifyRemove", &S::verifyRemove},
    {"verifyTimestamp", &S::verifyTimestamp},
    {"verifyRecopySkip", &S::verifyRecopySkip},
    {"verifyInfo", &S::verifyInfo},
    {"hashAdd", &S::hashAdd},
    {"nsa_del", &S::nsaDel},
    {"deldir_with_filter", &S::delDirWithFilter},
    {"move_attr", &S::moveAttr},
    {"serial_move", &S::serialMove},
    {"serial_verify_move", &S::serialVerifyMove},
    {"del_sync", &S::delSync},
    {"reparse2", &S::reparse},
    {"linkdest", &S::linkDest},
    {"max_linkhash", &S::maxLinkHash, W::kReadOnly},
    // Kept as a 32-bit value in the file, widened for the engine.
    {"allow_cont_fsize", &S::allowContFsize, W::kReadOnly, R::kClamp, INT_MIN, INT_MAX},
    {"recreate", &S::recreate, W::kReadOnly},
    {"reflink", &S::reflink, W::kReadOnly},
    {"extend_filter", &S::extendFilter},
    {"taskbarMode", &S::taskbarMode},
    {"finish_notify", &S::finishNotify},
    {"finish_notify_tout", &S::finishNotifyTout, W::kReadOnly},
    {"prevent_sleep", &S::preventSleep},
    {"dlsvt", &S::dlsvt},
    {"large_fetch", &S::largeFetch},
    {"dirsel", &S::dirSel},
    {"updCheck", &S::updCheck},
    {"lastUpdCheck", &S::lastUpdCheck, W::kAlways, R::kNowIfMissing},
    {"infoSpan2", &S::infoSpan, W::kAlways, R::kRangeOrDefault, 0, 2},
    {"hookurl", &S::hookUrl},
    {"hookpost", &S::hookPost},
    {"sound_player", &S::soundPlayer, W::kReadOnly},
    {"standby_cmd", &S::standbyCmd, W::kReadOnly},
    {"hibernate_cmd", &S::hibernateCmd, W::kReadOnly},
    {"shutdown_cmd", &S::shutdownCmd, W::kReadOnly},
    {"hookicon", &S::hookIcon, W::kReadOnly},
    {"hook_timeout", &S::hookTimeout, W::kReadOnly, R::kRangeOrDefault, 1, 3600},
    {"disp_modes", &kDispModes},
    {"win_pos", &kWinPos},
    {"driveMap", &S::driveMap, W::kAlways, R::kMaxBytes, 63},
    {"raidMap", &S::raidMap, W::kAlways, R::kMaxBytes, 31},
    {"status_font2", &S::statusFont},
    {"status_fontsize", &S::statusFontSize},
    {"logfile", &S::logFile, W::kReadOnly, R::kMaxBytes, 259},
};
// clang-format on

}  // namespace

// The span views the static array, so it stays valid for the whole run and needs no copy.
std::span<const SettingRow> SettingRows() {
  return kRows;
}

}  // namespace tvc
