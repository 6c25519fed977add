// Reading section "main" with defaults and normalisation.
#include <algorithm>
#include <climits>

#include "config/config_store.h"
#include "platform/path_style.h"
#include "platform/time.h"

namespace tvc {
namespace {

constexpr int64_t kMiB = 1 << 20;

bool IsKnownHashMode(int v) {
  return v >= 0 && v <= 8 && v != 4;
}

// Up to four integers separated by any of ", \t"; a missing one is -10000.
void ParseWinPos(const std::string& text, int pos[4]) {
  size_t i = 0;
  for (int n = 0; n < 4; ++n) {
    pos[n] = -10000;
    i = text.find_first_not_of(", \t", i);
    if (i == std::string::npos) continue;
    size_t end = text.find_first_of(", \t", i);
    std::string item = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    pos[n] = static_cast<int>(std::clamp<int64_t>(ParseDecimal(item), INT_MIN, INT_MAX));
    i = end == std::string::npos ? text.size() : end;
  }
}

std::vector<std::string> SplitModes(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

}  // namespace

void ConfigStore::ReadSettings() {
  static const ConfigSettings d;
  char buf[260];
  SetSection("main");
  iniVersion = GetInt("ini_version", d.iniVersion);
  bufSize = GetInt("bufsize", d.bufSize);
  maxRunNum = GetInt("max_runnum", d.maxRunNum);
  maxOvlNum = std::clamp(GetInt("max_ovlnum3", d.maxOvlNum), 1, 1000000);
  maxOvlSize = std::clamp(GetInt("max_ovlsize", d.maxOvlSize), 1, 4095);
  // The buffer must hold two full rounds of requests in flight, each with 16 KiB of header.
  int64_t need = (2 * maxOvlNum * (maxOvlSize * kMiB + 16 * 1024) + kMiB - 1) / kMiB;
  if (bufSize < need) bufSize = static_cast<int>(std::min<int64_t>(need, INT_MAX));
  maxOpenFiles = GetInt("max_openfiles", d.maxOpenFiles);
  maxAttrSize = GetInt("max_attrsize2", 0);
  if (maxAttrSize < 1) maxAttrSize = static_cast<int>(GetInt64("max_attrsize", 0) / kMiB);
  maxAttrSize = std::max(maxAttrSize, 128);
  maxDirSize = GetInt("max_dirsize2", 0);
  if (maxDirSize < 1) maxDirSize = static_cast<int>(GetInt64("max_dirsize", 0) / kMiB);
  maxDirSize = std::max(maxDirSize, 128);
  maxMoveSize = std::max(GetInt("max_movesize", d.maxMoveSize), 8);
  maxDigestSize = std::max(GetInt("max_digestsize", d.maxDigestSize), 8);
  // Zero and negative sizes would be multiples of 512 but are no cluster size.
  maxClusterSize = GetInt("max_clustersize", d.maxClusterSize);
  if (maxClusterSize <= 0 || maxClusterSize % 512) maxClusterSize = d.maxClusterSize;
  minClusterSize = GetInt("min_clustersize", d.minClusterSize);
  if (minClusterSize <= 0 || minClusterSize % 512) minClusterSize = d.minClusterSize;
  writeTruncate = GetInt("write_truncate", d.writeTruncate);
  nbMinSizeNtfs = GetInt64("nonbuf_minsize_ntfs2", d.nbMinSizeNtfs);
  nbMinSizeFat = GetInt64("nonbuf_minsize_fat", d.nbMinSizeFat);
  timeDiffGrace = GetInt64("timediff_grace", d.timeDiffGrace);
  isReadOsBuf = GetInt("is_readosbuf", d.isReadOsBuf);
  writeShareOpen = GetInt("writeshare_open", d.writeShareOpen);
  maxHistory = GetInt("max_history", d.maxHistory);
  if (maxHistory < 0 || maxHistory > 1000) maxHistory = d.maxHistory;
  defCopyMode = GetStr("def_copy_mode", d.defCopyMode);
  shlCopyMode = GetStr("shl_copy_mode", d.shlCopyMode);
  drgCopyMode = GetStr("drg_copy_mode", d.drgCopyMode);
  defaultCopyFlags = GetInt64("default_copy_flags", d.defaultCopyFlags);
  defaultCopyUnflags = GetInt64("default_copy_unflags", d.defaultCopyUnflags);
  skipEmptyDir = GetInt("skip_empty_dir", d.skipEmptyDir);
  forceStart = GetInt("force_start", d.forceStart);
  ignoreErr = GetInt("ignore_error", d.ignoreErr);
  estimateMode = GetInt("estimate_mode", d.estimateMode);
  diskMode = GetInt("disk_mode", d.diskMode);
  netDrvMode = GetInt("netdrv_mode", d.netDrvMode);
  aclReset = GetInt("acl_reset", d.aclReset);
  isTopLevel = GetInt("is_toplevel", d.isTopLevel);
  isErrLog = GetInt("is_errlog", d.isErrLog);
  fileLogMode = GetInt("filelog_mode", d.fileLogMode);
  aclErrLog = GetInt("aclerr_log", d.aclErrLog);
  streamErrLog = GetInt("streamerr_log", d.streamErrLog);
  debugFlags = GetInt("debug_flags", d.debugFlags);
  debugMainFlags = GetInt("debug_main_flags", d.debugMainFlags);
  testMode = GetInt("test_mode", d.testMode);
  isSameDirRename = GetInt("is_samedir_rename", d.isSameDirRename);
  execConfirm = GetInt("exec_confirm", d.execConfirm);
  lcid = GetInt("lcid", d.lcid);
  waitLv = GetInt("wait_lv", d.waitLv);
  isAutoSlowIo = GetInt("is_autoslow_io2", d.isAutoSlowIo);
  speedLevel = GetInt("speed_level", d.speedLevel);
  priority = GetInt("priority", d.priority);
  lowIo = GetInt("lowIo", d.lowIo);
  overwriteDel = GetInt("overwrite_del", d.overwriteDel);
  enableAcl = GetInt("acl", d.enableAcl);
  enableStream = GetInt("stream", d.enableStream);
  enableVerify = GetInt("verify", d.enableVerify);
  noSacl = GetInt("no_sacl", d.noSacl);
  notate = GetInt("notate2", d.notate);
  cpuAffinity = GetInt("cpuAffinity", d.cpuAffinity);
  preAlloc = GetInt("preAlloc2", d.preAlloc);
  sdcardOvl = GetInt("sdcard_ovl", d.sdcardOvl);
  useOverlapIo = GetInt("use_overlapio", d.useOverlapIo);
  hashMode = GetInt("hash_mode3", -1);
  if (hashMode == -1) {
    int old = GetInt("hash_mode2", -1);
    hashMode = (old == 1 || old == 2) ? old : d.hashMode;
  } else if (!IsKnownHashMode(hashMode)) {
    hashMode = d.hashMode;
  }
  verifyMode = GetInt("verifyMode", d.verifyMode);
  verifyRemove = GetInt("verifyRemove", d.verifyRemove);
  verifyTimestamp = GetInt("verifyTimestamp", d.verifyTimestamp);
  verifyRecopySkip = GetInt("verifyRecopySkip", d.verifyRecopySkip);
  verifyInfo = GetInt("verifyInfo", d.verifyInfo);
  hashAdd = GetInt("hashAdd", d.hashAdd);
  nsaDel = GetInt("nsa_del", d.nsaDel);
  delDirWithFilter = GetInt("deldir_with_filter", d.delDirWithFilter);
  moveAttr = GetInt("move_attr", d.moveAttr);
  serialMove = GetInt("serial_move", d.serialMove);
  serialVerifyMove = GetInt("serial_verify_move", d.serialVerifyMove);
  delSync = GetInt("del_sync", d.delSync);
  reparse = GetInt("reparse2", d.reparse);
  linkDest = GetInt("linkdest", d.linkDest);
  maxLinkHash = GetInt("max_linkhash", d.maxLinkHash);
  allowContFsize = GetInt("allow_cont_fsize", static_cast<int>(d.allowContFsize));
  recreate = GetInt("recreate", d.recreate);
  extendFilter = GetInt("extend_filter", d.extendFilter);
  taskbarMode = GetInt("taskbarMode", d.taskbarMode);
  finishNotify = GetInt("finish_notify", d.finishNotify);
  finishNotifyTout = GetInt("finish_notify_tout", d.finishNotifyTout);
  preventSleep = GetInt("prevent_sleep", d.preventSleep);
  dlsvt = GetInt("dlsvt", d.dlsvt);
  largeFetch = GetInt("large_fetch", d.largeFetch);
  dirSel = GetInt("dirsel", d.dirSel);
  updCheck = GetInt("updCheck", d.updCheck);
  lastUpdCheck = GetInt64("lastUpdCheck", platform::NowUnixSeconds());
  infoSpan = GetInt("infoSpan2", d.infoSpan);
  if (infoSpan < 0 || infoSpan > 2) infoSpan = d.infoSpan;
  hookUrl = GetStr("hookurl");
  hookPost = GetStr("hookpost");
  bool missing = false;
  std::string modes = GetStr("disp_modes", {}, &missing);
  dispModes = missing ? d.dispModes : SplitModes(modes);
  ParseWinPos(GetStr("win_pos"), winPos);
  GetStr("driveMap", buf, 64);
  driveMap = buf;
  GetStr("raidMap", buf, 32);
  raidMap = buf;
  statusFont = GetStr("status_font2");
  statusFontSize = GetInt("status_fontsize", d.statusFontSize);
  GetStr("logfile", buf, 260, d.logFile);
  logFile = buf[0] ? buf : d.logFile;  // an empty value would name the directory itself
  logPath_ =
      platform::HasDirPart(logFile) ? logFile : platform::AppendPath(location().logDir, logFile);
}

}  // namespace tvc
