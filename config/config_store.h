// The program's persistent settings: one ini file holding section "main", the input
// histories, the stored jobs and the finish actions.
//
// The controller owns one ConfigStore for the whole run: Init once when it is constructed,
// WriteAll when a job starts. Settings are public fields (ConfigSettings) normalised on
// reading; other code reads them and may change them before WriteAll.
//
// Stored jobs ("job_%d") and finish actions ("finaction_%d") are read into `jobs` and
// `finActs` and written back from them. Sections the store does not interpret (anything
// added by hand) and comments are kept as they are through a read-write cycle.
//
// While the settings name a web hook ("hookurl", whose URL usually carries a secret token),
// the file is kept readable by its owner only: from Init on and through every WriteAll.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_location.h"
#include "config/config_settings.h"
#include "config/job_record.h"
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

  // Writes section "main" (fixed key order), the histories, the stored jobs and the finish
  // actions (sections numbered from 0; surplus numbered sections are removed), and saves the
  // whole file atomically. Sections it does not own are kept.
  bool WriteAll();

  // Puts each text at the front of its history list (moved there when already present,
  // compared ignoring ASCII case; otherwise inserted and the last entry dropped). Empty
  // texts, texts over kMaxHistoryChars and texts holding a line break are skipped and make
  // the result false.
  bool AddHistory(std::span<const HistoryAdd> items);

  // Stored jobs: inserts `job` in title order, or replaces the job whose title is the same
  // ignoring ASCII case. False (nothing changes) for an empty title or a source list longer
  // than JobRecord::kMaxSrcUnits.
  bool AddJob(const JobRecord& job);
  // Index of the job titled `title` (ASCII case ignored); -1 when there is none.
  int FindJob(std::string_view title) const;
  // Finish actions: appends `action`, or replaces the action of exactly the same title, which
  // keeps its FA_BUILTIN bit. False for an empty title.
  bool AddFinAct(const FinAct& action);
  // Index of the action titled exactly `title`; -1 when there is none.
  int FindFinAct(std::string_view title) const;
  // The action a user names on the command line: the one titled exactly `title`, else the
  // built-in action whose title is `title` in any of the program's languages (ASCII case
  // ignored), so that "Shutdown" works under every locale; -1 when there is none.
  int FindFinActNamed(std::string_view title) const;
  // The first kBuiltInFinActs entries are the built-in actions "Normal", "Standby",
  // "Hibernate" and "Shutdown": missing ones are appended, and entries that are built in
  // take their title in the current language. Init calls it; call it again after the
  // language changed.
  void EnsureBuiltInFinActs();
  static constexpr size_t kBuiltInFinActs = 4;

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
  // Stored jobs sorted by title (ASCII case ignored); finish actions in insertion order.
  std::vector<JobRecord> jobs;
  std::vector<FinAct> finActs;

 private:
  void ReadSettings();
  void ReadHistories();
  void WriteSettings();
  void WriteHistories();
  void ReadJobs();
  void ReadFinActs();
  void WriteJobs();
  void WriteFinActs();
  std::string GetRecordText(const char* key) const;
  void KeepSecretPrivate();
  bool MoveOldVersionAside();

  ConfigLocation location_;
  std::string logPath_;
};

}  // namespace tvc
