// User-visible message texts by id, in English, Japanese or Simplified Chinese.
//
// The texts are compiled in (support/res_tables_*.cpp). A message is addressed by a 16-bit id;
// LoadStr returns its UTF-8 text in the current language. A language table that lacks an id
// falls back to the English text, so a missing translation never blanks a message; an id that
// no table has gives an empty text.
//
// The language is chosen once at start from LC_ALL, LC_MESSAGES or LANG (the first that is set
// and not empty): "ja..." selects Japanese (1041), "zh_CN..." or "zh_SG..." Simplified Chinese
// (2052), anything else English (1033). The setting "lcid" (when above 0) overrides it through
// TSetDefaultLCID. Texts that scripts compare stay English unless one of the two other
// languages is selected explicitly.
//
// Threads: all functions may be called from any thread. Returned views point into static
// tables and stay valid for the whole run, also across a change of language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tvc {

inline constexpr uint32_t LCID_ENGLISH = 1033;
inline constexpr uint32_t LCID_JAPANESE = 1041;
inline constexpr uint32_t LCID_CHINESE_SIMPLIFIED = 2052;

// Message ids. Numbers are stable: other parts of the program refer to them.
enum ResId : uint16_t {
  // Command line.
  IDS_NOT_RECOGNIZED = 100,  // "%s is not recognized.\r\n%s"
  IDS_ILLEGAL_COMMAND,       // "Illegal Command"
  IDS_JOB_NOT_FOUND,         // "Specified Job can not be found"
  IDS_LINKDEST_TOO_SMALL,    // "Too small(<300000) hashtable for linkdest"
  IDS_CANT_OPEN,             // "Can't open: %s"
  IDS_OPTION_ERROR,          // "Option error"
  IDS_NOT_ADMIN,             // "Not Admin or Failed to read parent window info"
  IDS_TOO_LONG_ARGS,         // "Too long arguments"
  IDS_ILLEGAL_PATH,          // "Illegal path %s"
  IDS_TOO_FEW_MANY_ARGS,     // "Too few/many argument"
  // Program start.
  IDS_CANT_INITIALIZE = 200,  // "Can't initialize..."
  IDS_INI_DIRNAME,            // "--ini= option can't contain dirname. fname only."
  IDS_MSG_TITLE,              // "msg"
  IDS_NOTICE,                 // one-line notice of the banner
  // Job controller.
  IDS_CANT_GET_FIELD = 300,  // "Can't get src or dst field"
  IDS_ERROR_TITLE,           // "Error"
  IDS_ILLEGAL_DATE,          // "Illegal date format. ..."
  IDS_ILLEGAL_SIZE,          // "Illegal size format. ..."
  IDS_SAME_HDD_WAIT,         // "Another running tarvo uses the same physical HDD ..."
  IDS_RUN_LIMIT_WAIT,        // "Number of running Tarvo procs are limit. ..."
  IDS_WAITING_OTHER,         // "Waiting for other tarvo..."
  IDS_CANCELLED,             // "---- Cancelled. ----"
  IDS_INIT_ERROR,            // "Initialize Error"
  IDS_CANCEL_COPY_LOG,       // "CancelCopy (aborted by system or etc.)"
  IDS_NOT_AVAILABLE,         // "copying is not available yet"
  // Display texts of the mode table.
  IDS_MODE_NOEXIST_ONLY = 400,
  IDS_MODE_DIFF,
  IDS_MODE_UPDATE,
  IDS_MODE_FORCE_COPY,
  IDS_MODE_SEPARATOR,
  IDS_MODE_EXIST_DIFF,
  IDS_MODE_EXIST_UPDATE,
  IDS_MODE_SYNC,
  IDS_MODE_SYNC_UPDATE,
  IDS_MODE_MOVE_ATTR,  // "Move (Size/Date)"
  IDS_MODE_MOVE,       // "Move (Overwrite)"
  IDS_MODE_MOVE_NOEXIST,
  IDS_MODE_DELETE,
  IDS_MODE_VERIFY,
  IDS_MODE_VERIFY_READ,
  IDS_MODE_VERIFY_CHECK,
  IDS_MODE_TEST,
  IDS_MODE_ALL,
  IDS_MODE_CUSTOM,
  // Engine refusals of a job.
  IDS_SAME_SRC_DST = 500,    // "Source and DestDir are identical."
  IDS_MOVE_PARENT_TO_CHILD,  // "Can not move parent directory to child directory"
  // Finish actions: titles of the four built-in actions and the power countdown.
  IDS_FINACT_NORMAL = 600,  // "Normal"
  IDS_FINACT_STANDBY,       // "Standby"
  IDS_FINACT_HIBERNATE,     // "Hibernate"
  IDS_FINACT_SHUTDOWN,      // "Shutdown"
  IDS_ENTER_STANDBY,        // "Entering standby mode.\r\n"
  IDS_ENTER_HIBERNATE,      // "Entering hibernation mode.\r\n"
  IDS_SHUTTING_DOWN,        // "Shutting down\r\n"
  IDS_AUTO_EXEC_COUNT,      // "(Auto executing will be done in %2dsec)"
  IDS_WAIT_OTHER_RUNNING,   // "(Waiting for another running Tarvo...)"
  IDS_FINACT_UNKNOWN,       // "No finish action is titled %s. ..."
};

// One row of a compiled-in table.
struct ResEntry {
  uint16_t id;
  const char* text;  // UTF-8, CR LF line ends, at most 1023 characters
};

// UTF-8 text of `id` in the current language (see above); empty when no table has it.
std::string_view LoadStr(uint16_t id);
// The same in the language `lcid` (one of the languages below), whatever the current one is.
std::string_view LoadStrIn(uint16_t id, uint32_t lcid);
// The languages that have tables of their own.
inline constexpr uint32_t kResLanguages[] = {LCID_ENGLISH, LCID_JAPANESE, LCID_CHINESE_SIMPLIFIED};

// Makes `lcid` the current language; 0 selects the user's default from the environment.
// A language without a table of its own gives English texts.
void TSetDefaultLCID(uint32_t lcid);
// The current language (the user's default until TSetDefaultLCID chose another).
uint32_t CurrentLCID();
// Language of a POSIX locale name such as "ja_JP.UTF-8" (see above).
uint32_t LcidFromLocaleName(std::string_view name);
// Language of the environment (LC_ALL, LC_MESSAGES, LANG).
uint32_t UserDefaultLCID();

}  // namespace tvc
