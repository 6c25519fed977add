// Every setting of section "main" of the ini file, with its default.
//
// The default member initialisers ARE the defaults: reading takes them for missing keys and
// writing compares with them for the keys that are stored only when changed. Each field names
// its key; sizes say their unit (the engine multiplies MiB/KiB values into bytes). Which key
// fills which field, and how it is normalised and written back, is the key table
// (config/setting_keys.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvc {

struct ConfigSettings {
  int iniVersion = 2;                   // ini_version: format version of the file
  int bufSize = 128;                    // bufsize, MiB (raised to fit the overlapped I/O)
  int maxRunNum = 5;                    // max_runnum: parallel jobs in the run table
  int maxOvlNum = 8;                    // max_ovlnum3: I/O requests in flight, 1..1000000
  int maxOvlSize = 1;                   // max_ovlsize, MiB per request, 1..4095
  int maxOpenFiles = 256;               // max_openfiles (read only)
  int maxAttrSize = 128;                // max_attrsize2, MiB, >= 128 (read only)
  int maxDirSize = 128;                 // max_dirsize2, MiB, >= 128 (read only)
  int maxMoveSize = 16;                 // max_movesize, MiB, >= 8 (read only)
  int maxDigestSize = 16;               // max_digestsize, MiB, >= 8 (read only)
  int maxClusterSize = 16384;           // max_clustersize, bytes, multiple of 512 (read only)
  int minClusterSize = 512;             // min_clustersize, bytes, multiple of 512 (read only)
  int writeTruncate = 1;                // write_truncate (read only)
  int64_t nbMinSizeNtfs = 64;           // nonbuf_minsize_ntfs2, KiB
  int64_t nbMinSizeFat = 128;           // nonbuf_minsize_fat, KiB
  int64_t timeDiffGrace = 0;            // timediff_grace, ms
  int isReadOsBuf = 0;                  // is_readosbuf
  int writeShareOpen = 0;               // writeshare_open
  int maxHistory = 10;                  // max_history: entries per history list, 0..1000
  std::string defCopyMode = "diff";     // def_copy_mode
  std::string shlCopyMode = "diff";     // shl_copy_mode
  std::string drgCopyMode = "diff";     // drg_copy_mode
  int64_t defaultCopyFlags = 0;         // default_copy_flags (read only)
  int64_t defaultCopyUnflags = 0;       // default_copy_unflags (read only)
  int skipEmptyDir = 1;                 // skip_empty_dir
  int forceStart = 0;                   // force_start
  int ignoreErr = 1;                    // ignore_error
  int estimateMode = 0;                 // estimate_mode
  int diskMode = 0;                     // disk_mode
  int netDrvMode = 0;                   // netdrv_mode
  int aclReset = 0;                     // acl_reset (read only)
  int isTopLevel = 0;                   // is_toplevel
  int isErrLog = 1;                     // is_errlog
  int fileLogMode = 1;                  // filelog_mode
  int aclErrLog = 0;                    // aclerr_log
  int streamErrLog = 0;                 // streamerr_log
  int debugFlags = 0;                   // debug_flags (read only)
  int debugMainFlags = 0;               // debug_main_flags (read only)
  int testMode = 0;                     // test_mode
  int isSameDirRename = 1;              // is_samedir_rename
  int execConfirm = 0;                  // exec_confirm
  int lcid = -1;                        // lcid
  int waitLv = 5;                       // wait_lv (read only)
  int isAutoSlowIo = 1;                 // is_autoslow_io2 (read only)
  int speedLevel = 11;                  // speed_level
  int priority = -1;                    // priority (read only)
  int lowIo = 0;                        // lowIo
  int overwriteDel = 0;                 // overwrite_del
  int enableAcl = 0;                    // acl
  int enableStream = 0;                 // stream
  int enableVerify = 0;                 // verify
  int noSacl = 0;                       // no_sacl (read only)
  int notate = 0;                       // notate2 (written only when not default)
  int cpuAffinity = 2;                  // cpuAffinity (written only when not default)
  int preAlloc = 3;                     // preAlloc2 (written only when not default)
  int sdcardOvl = 0;                    // sdcard_ovl (written only when not default)
  int useOverlapIo = 1;                 // use_overlapio
  int hashMode = 6;                     // hash_mode3 (hash_mode2 when absent): 0,1,2,3,5,6,7,8
  int verifyMode = 1;                   // verifyMode
  int verifyRemove = 0;                 // verifyRemove
  int verifyTimestamp = 0;              // verifyTimestamp
  int verifyRecopySkip = 0;             // verifyRecopySkip
  int verifyInfo = 0;                   // verifyInfo
  int hashAdd = 0;                      // hashAdd
  int nsaDel = 0;                       // nsa_del
  int delDirWithFilter = 0;             // deldir_with_filter
  int moveAttr = 0;                     // move_attr
  int serialMove = 1;                   // serial_move
  int serialVerifyMove = 1;             // serial_verify_move
  int delSync = 0;                      // del_sync
  int reparse = 1;                      // reparse2
  int linkDest = 0;                     // linkdest
  int maxLinkHash = 300000;             // max_linkhash (read only)
  int64_t allowContFsize = 1073741824;  // allow_cont_fsize (read as 32-bit, read only)
  int recreate = 0;                     // recreate (read only)
  int reflink = 1;                      // reflink (read only)
  int extendFilter = 0;                 // extend_filter
  int taskbarMode = 0;                  // taskbarMode
  int finishNotify = 1;                 // finish_notify
  int finishNotifyTout = 20;            // finish_notify_tout (read only)
  int preventSleep = 1;                 // prevent_sleep
  int dlsvt = 0;                        // dlsvt
  int largeFetch = 1;                   // large_fetch
  int dirSel = 0;                       // dirsel
  int updCheck = 1;                     // updCheck
  int64_t lastUpdCheck = 0;             // lastUpdCheck, POSIX seconds (default: now)
  int infoSpan = 1;                     // infoSpan2, 0..2
  std::string hookUrl;                  // hookurl
  std::string hookPost;                 // hookpost
  // Finish actions on this platform (read only: a user adds them to the file when needed).
  std::string soundPlayer = "paplay;aplay";          // sound_player: players tried in turn
  std::string standbyCmd = "systemctl suspend";      // standby_cmd
  std::string hibernateCmd = "systemctl hibernate";  // hibernate_cmd
  std::string shutdownCmd = "systemctl poweroff";    // shutdown_cmd
  std::string hookIcon;                              // hookicon: URL of "$(icon)"
  int hookTimeout = 30;                              // hook_timeout, seconds, 1..3600
  std::vector<std::string> dispModes = {             // disp_modes, comma-separated in the file
      "delete", "diff", "force_copy", "move",        "noexist_only",
      "sep1",   "sync", "update",     "move_noexist"};
  int winPos[4] = {-10000, -10000, -10000, -10000};  // win_pos, "%d,%d,%d,%d"
  std::string driveMap;                              // driveMap, at most 63 bytes
  std::string raidMap;                               // raidMap, at most 31 bytes
  std::string statusFont;                            // status_font2
  int statusFontSize = 0;                            // status_fontsize
  std::string logFile = "Tarvo.log";                 // logfile, at most 259 bytes (read only)

  // The per-file log options in effect: never read, always written as "filelog_flags".
  static constexpr int kFileLogFlags = 3;

  bool operator==(const ConfigSettings&) const = default;
};

}  // namespace tvc
