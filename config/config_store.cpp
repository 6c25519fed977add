#include "config/config_store.h"

#include "platform/fs.h"
#include "platform/time.h"

namespace tvc {

bool ConfigStore::Init(const std::string& iniName) {
  if (!iniName.empty() && !IsPlainFileName(iniName)) return false;
  return InitAt(LocateConfig(iniName));
}

bool ConfigStore::InitAt(const ConfigLocation& loc) {
  UnInit();
  static_cast<ConfigSettings&>(*this) = ConfigSettings{};
  for (auto& h : histories) h.clear();
  location_ = loc;

  // A directory that cannot be created only means the settings cannot be saved: the program
  // still runs with what it has, and a later WriteAll reports the failure.
  (void)platform::MakeDirectories(loc.userDir);

  bool read = TInifile::Init(loc.iniPath);
  if (read) {
    SetSection("main");
    if (GetInt("ini_version", 0) < kMinIniVersion) {
      MoveOldVersionAside();
      UnInit();
      TInifile::Init(loc.iniPath);
    }
  }

  ReadSettings();
  ReadHistories();
  // Stored jobs ("job_%d") and finish actions ("finaction_%d") are read by their own
  // records; until then their sections stay in the model untouched and are written back.

  if (!platform::PathExists(loc.iniPath)) WriteAll();
  return true;
}

bool ConfigStore::MoveOldVersionAside() {
  bool held = Lock();
  const std::string& path = location_.iniPath;
  bool ok = platform::RenameFile(path, path + ".bak").ok() || platform::RemoveFile(path).ok();
  if (held) UnLock();
  return ok;
}

bool ConfigStore::WriteAll() {
  WriteSettings();
  WriteHistories();
  // Stored jobs and finish actions: their sections are kept as read (see InitAt).
  return WriteIni();
}

void ConfigStore::WriteSettings() {
  static const ConfigSettings kDef;
  if (sharedLastUpdCheck) {
    int64_t shared = 0;
    if (sharedLastUpdCheck(&shared) && shared > lastUpdCheck) lastUpdCheck = shared;
  }
  SetSection("main");
  SetInt("ini_version", iniVersion);
  SetInt("bufsize", bufSize);
  SetInt("max_runnum", maxRunNum);
  SetInt("max_ovlnum3", maxOvlNum);
  SetInt("max_ovlsize", maxOvlSize);
  SetInt64("nonbuf_minsize_ntfs2", nbMinSizeNtfs);
  SetInt64("nonbuf_minsize_fat", nbMinSizeFat);
  SetInt64("timediff_grace", timeDiffGrace);
  SetInt("is_readosbuf", isReadOsBuf);
  SetInt("writeshare_open", writeShareOpen);
  SetInt("max_history", maxHistory);
  SetStr("def_copy_mode", defCopyMode);
  SetStr("shl_copy_mode", shlCopyMode);
  SetStr("drg_copy_mode", drgCopyMode);
  SetInt("skip_empty_dir", skipEmptyDir);
  SetInt("ignore_error", ignoreErr);
  SetInt("estimate_mode", estimateMode);
  SetInt("disk_mode", diskMode);
  SetInt("netdrv_mode", netDrvMode);
  SetInt("is_toplevel", isTopLevel);
  SetInt("is_errlog", isErrLog);
  SetInt("filelog_mode", fileLogMode);
  SetInt("filelog_flags", kFileLogFlags);
  SetInt("aclerr_log", aclErrLog);
  SetInt("streamerr_log", streamErrLog);
  SetInt("test_mode", testMode);
  SetInt("is_samedir_rename", isSameDirRename);
  SetInt("exec_confirm", execConfirm);
  SetInt("force_start", forceStart);
  SetInt("lcid", lcid);
  SetInt("speed_level", speedLevel);
  SetInt("lowIo", lowIo);
  SetInt("overwrite_del", overwriteDel);
  SetInt("acl", enableAcl);
  SetInt("stream", enableStream);
  SetInt("verify", enableVerify);
  auto setIfChanged = [this](const char* key, int value, int def) {
    if (value != def) {
      SetInt(key, value);
    } else {
      DelKey(key);
    }
  };
  setIfChanged("notate2", notate, kDef.notate);
  setIfChanged("cpuAffinity", cpuAffinity, kDef.cpuAffinity);
  setIfChanged("preAlloc2", preAlloc, kDef.preAlloc);
  setIfChanged("sdcard_ovl", sdcardOvl, kDef.sdcardOvl);
  SetInt("use_overlapio", useOverlapIo);
  SetInt("hash_mode3", hashMode);
  SetInt("verifyMode", verifyMode);
  SetInt("verifyRemove", verifyRemove);
  SetInt("verifyTimestamp", verifyTimestamp);
  SetInt("verifyRecopySkip", verifyRecopySkip);
  SetInt("verifyInfo", verifyInfo);
  SetInt("hashAdd", hashAdd);
  SetInt("nsa_del", nsaDel);
  SetInt("deldir_with_filter", delDirWithFilter);
  SetInt("move_attr", moveAttr);
  SetInt("serial_move", serialMove);
  SetInt("serial_verify_move", serialVerifyMove);
  SetInt("del_sync", delSync);
  SetInt("reparse2", reparse);
  SetInt("linkdest", linkDest);
  SetInt("extend_filter", extendFilter);
  SetInt("taskbarMode", taskbarMode);
  SetInt("finish_notify", finishNotify);
  SetInt("prevent_sleep", preventSleep);
  SetInt("dlsvt", dlsvt);
  SetInt("large_fetch", largeFetch);
  SetInt("dirsel", dirSel);
  SetInt("updCheck", updCheck);
  SetInt64("lastUpdCheck", lastUpdCheck);
  SetInt("infoSpan2", infoSpan);
  SetStr("hookurl", hookUrl);
  SetStr("hookpost", hookPost);
  std::string modes;
  for (const std::string& m : dispModes) modes.append(modes.empty() ? "" : ",").append(m);
  SetStr("disp_modes", modes);
  SetStr("win_pos", std::to_string(winPos[0]) + "," + std::to_string(winPos[1]) + "," +
                        std::to_string(winPos[2]) + "," + std::to_string(winPos[3]));
  SetStr("driveMap", driveMap);
  SetStr("raidMap", raidMap);
  SetStr("status_font2", statusFont);
  SetInt("status_fontsize", statusFontSize);
  IniVersionToTop();
}

}  // namespace tvc
