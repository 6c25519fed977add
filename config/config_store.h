// The program's persistent settings: one ini file holding section "main", the input
// histories, the stored jobs and the finish actions.
//
// The controller owns one ConfigStore for the whole run: Init once when it is constructed,
// WriteAll when a job starts. Settings are public fields (ConfigSettings) normalised on
// reading; other code reads them and may change them before WriteAll.
//
// Sections the store does not interpret (stored jobs "job_%d", finish actions
// "finaction_%d", anything added by hand) are kept as they are through a read-write cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "config/config_location.h"
#include "config/config_settings.h"
#include "support/inifile.h"

namespace tvc {

enum HistoryKind {
  HIST_SRC,       // src_history: sources of a started job, joined by "; "
  HIST_DST,       // dst_history
  HIST_DEL,       // del_history: sources of a started delete job
  HIST_INCLUDE,   // include_history
  HIST_EXCLUDE,   // exclude_history
  HIST_FROMDATE,  // fromdate_history
  HIST_TODATE,    // todate_history
  HIST_MINSIZE,   // minsize_history
  HIST_MAXSIZE,   // maxsize_history
  HIST_NUM
};
extern const char* const kHistorySections[HIST_NUM];

struct HistoryAdd {
  std::string text;
  HistoryKind list;
};

class ConfigStore : public TInifile, public ConfigSettings {
 public:
  static constexpr int kMinIniVersion = 2;
  static constexpr size_t kMaxHistoryChars = 8191;  // UTF-16 units, as on every platform

  // Locates the ini file (iniName empty: "Tarvo2.ini"; otherwise a plain file name), then
  // InitAt. False when iniName is not a plain file name.
  bool Init(const std::string& iniName = {});
  // Reads the file at `loc`: creates the directory, moves a file older than kMinIniVersion
  // (or without "ini_version") aside to "<name>.bak", reads every setting with its default
  // and normalisation and the histories. When no file exists afterwards, writes one with all
  // defaults at once. Unreadable files give defaults and are not moved aside.
  bool InitAt(const ConfigLocation& loc);

  // Writes section "main" (fixed key order), the histories, and saves the whole file
  // atomically. Sections it does not own are kept.
  bool WriteAll();

  // Puts each text at the front of its history list (moved there when already present,
  // compared ignoring ASCII case; otherwise inserted and the last entry dropped). Empty
  // texts, texts over kMaxHistoryChars and texts holding a line break are skipped and make
  // the result false.
  bool AddHistory(std::span<const HistoryAdd> items);

  // Hook for the run table shared between instances: when set, WriteAll asks it for the
  // newest lastUpdCheck another instance recorded (false: not available without waiting)
  // and keeps the larger value.
  std::function<bool(int64_t*)> sharedLastUpdCheck;

  const ConfigLocation& location() const { return location_; }
  const std::string& userDir() const { return location_.userDir; }
  const std::string& logDir() const { return location_.logDir; }
  const std::string& logPath() const { return logPath_; }

  // max_history entries each, most recent first; empty entries allowed.
  std::vector<std::string> histories[HIST_NUM];

 private:
  void ReadSettings();
  void ReadHistories();
  void WriteSettings();
  void WriteHistories();
  bool MoveOldVersionAside();

  ConfigLocation location_;
  std::string logPath_;
};

}  // namespace tvc
