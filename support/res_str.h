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
#include <string>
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
  IDS_CMD_NOT_IN_BUILD,      // "This command is not available in this build"
  IDS_NO_SRC_OR_DST,         // "No source or destination"
  IDS_NOT_A_DIRECTORY,       // "Not a directory"
  IDS_BAD_MAIN_BUF,          // "Too large or small Main Buffer. ..." (%lld: the MiB needed)
  IDS_BAD_WILDCARD,          // "Bad or Too long windcard string"
  IDS_ILLEGAL_FLAGS,         // "Illegal Flags (junction/symlink)"
  IDS_DELETE_ROOT,           // "Can not delete the root directory"
  IDS_TEST_TREE_NOT_FOUND,   // "Test tree not found"
  IDS_TEST_FORMAT_ERR,       // "format err (w=...)"
  IDS_CANT_ALLOC,            // "Can't alloc memory(%s)"
  // Engine messages of a running job. Each is the readable part of an error line; the name
  // of a failed call that leads a line stays as it is.
  IDS_FILE_MODIFIED = 700,     // "(file is modified)"
  IDS_CHANGED_AFTER_COPY,      // "(changed after it was copied)"
  IDS_DST_IS_SRC_FILE,         // "(destination is the source file)"
  IDS_TREE_MOVED_IN_DELETE,    // "(the tree was moved during the deletion)"
  IDS_ABORTED_BY_USER,         // " Aborted by User"
  IDS_ABORTED_AUTOMATIC,       // " (automatic)"
  IDS_TOO_MANY_ERRORS,         // " Too Many Errors..."
  IDS_SKIP_SRC_INSIDE,         // "Skip (the source lies inside)"
  IDS_SKIP_LINK_LOOP,          // "Skip (link to a directory on its own path)"
  IDS_SKIP_NOT_REGULAR,        // "Skip (not a regular file)"
  IDS_TOO_BIG_FILE,            // "Too big file"
  IDS_TOO_BIG_ACL,             // "Too big acl"
  IDS_TOO_BIG_EAD,             // "Too big ead"
  IDS_TOO_BIG_STREAM,          // "Too big stream"
  IDS_SIZE_CHANGED,            // "Size is changed"
  IDS_TEST_TREE_REMOVED,       // "Incomplete test tree removed"
  IDS_TEST_TREE_NOT_REMOVED,   // "Incomplete test tree not removed completely"
  IDS_NO_XATTR_VOLUME_WRITE,   // "(the volume keeps no user extended attributes; no file ...)"
  IDS_NO_XATTR_VOLUME_READ,    // "(the volume keeps no user extended attributes; no file ...)"
  IDS_REPORTED_ONCE,           // "(reported once per job)"
  IDS_CANT_GET_SRC_DIGEST,     // "Can't get src digest"
  IDS_CANT_GET_DST_DIGEST,     // "Can't get dst digest"
  IDS_VERIFY_DIGEST_ERR,       // "Verify Error src:%s dst:%s "
  IDS_VERIFY_READ_ERR_BOTH,    // "Verify src/dst read error "
  IDS_VERIFY_READ_ERR_SRC,     // "Verify src read error "
  IDS_VERIFY_READ_ERR_DST,     // "Verify dst read error "
  IDS_VERIFY_DIFFER,           // "Verify Error (size or time differ) "
  IDS_VERIFY_NOT_FOUND,        // "Verify Error (not found) "
  IDS_VERIFY_LINKS_DIFFER,     // "Verify Error (the links point at different targets) "
  IDS_VERIFY_SOURCE_KEPT,      // "(the source is kept) "
  IDS_VERIFY_OLD_TIME,         // "and the timestamp was changed to 1980-01-01"
  IDS_VERIFY_OLD_TIME_FAILED,  // "and it was tried to change the timstamp, but it was failed."
  IDS_VERIFY_TRY_RENAME,       // "\r\n So try to rename..."
  IDS_VERIFY_DELETED,          // "and it was deleted"
  IDS_VERIFY_DELETE_FAILED,    // "and it was tried to delete, but it was failed."
  IDS_VERIFY_RENAMED,          // "in and it was renamed (.tv_verify_err)"
  IDS_VERIFY_RENAME_FAILED,    // "and it was tried to rename, but it was failed"
  IDS_VERIFY_RENAME_OLD_TIME,  // " (the timestamp was changed to 1980-01-01)"
  IDS_RESTORE_TIME_FAILED,     // "Failed to restore timestamp%d"
  // Finish actions: titles of the four built-in actions and the power countdown.
  IDS_FINACT_NORMAL = 600,    // "Normal"
  IDS_FINACT_STANDBY,         // "Standby"
  IDS_FINACT_HIBERNATE,       // "Hibernate"
  IDS_FINACT_SHUTDOWN,        // "Shutdown"
  IDS_ENTER_STANDBY,          // "Entering standby mode.\r\n"
  IDS_ENTER_HIBERNATE,        // "Entering hibernation mode.\r\n"
  IDS_SHUTTING_DOWN,          // "Shutting down\r\n"
  IDS_AUTO_EXEC_COUNT,        // "(Auto executing will be done in %2dsec)"
  IDS_WAIT_OTHER_RUNNING,     // "(Waiting for another running Tarvo...)"
  IDS_FINACT_UNKNOWN,         // "No finish action is titled %s. ..."
  IDS_FINACT_CANT_START,      // "Finish action: can't start the %s %s %s"
  IDS_FINACT_EXIT_STATUS,     // "Finish action: the %s ended with status %d"
  IDS_FINACT_NO_PLAYER,       // "Finish action: no sound player found (%s)"
  IDS_FINACT_HOOK_NO_THREAD,  // "Finish action: web hook not sent: no thread %s"
  IDS_FINACT_HOOK_FAILED,     // "Finish action: web hook failed %s"
  IDS_FINACT_NO_POWER_CMD,    // "Finish action: no power command is set"
  IDS_FINACT_SOUND_PLAYER,    // "sound player"
  IDS_FINACT_POWER_COMMAND,   // "power command"
  // Controller notices of a job.
  IDS_WAIT_AT_LIMIT_ONE = 800,  // "%d running instance, the limit"
  IDS_WAIT_AT_LIMIT,            // "%d running instances, the limit"
  IDS_WAIT_SAME_DISK,           // "a running instance uses a disk of this job"
  IDS_WAIT_EARLIER_FIRST,       // "an earlier waiting instance goes first"
  IDS_WAIT_TABLE_BUSY,          // "the table of running instances is busy"
  IDS_WAIT_FORCE_START,         // " (%s; --force_start runs it now)"
  IDS_RUN_TABLE_UNUSABLE,       // "The table of running instances cannot be used (%s); ..."
  IDS_SUSPENDED,                // "The job is suspended (--speed=suspend)."
  IDS_SUSPENDED_RESUME,         // " To go on at full speed: %s;"
  IDS_SUSPENDED_STOP,           // " to stop it: Ctrl+C."
  IDS_RESUMED,                  // "Resumed at full speed."
  IDS_SYNC_REMOVED,             // "Removed from the destination (not in the source): ..."
  IDS_SYNC_WOULD_REMOVE,        // "Would remove from the destination ...": the same for a listing
  IDS_COUNT_FILE_ONE,           // "%lld file"
  IDS_COUNT_FILES,              // "%lld files"
  IDS_COUNT_DIR_ONE,            // "%lld directory"
  IDS_COUNT_DIRS,               // "%lld directories"
  IDS_CANT_WRITE_MAIN_LOG,      // "Can't write the main log %s (%s)"
  IDS_CANT_CREATE_FILE_LOG,     // "Can't create the file log %s"
  IDS_CANT_WRITE_FILE_LOG,      // "Can't write the file log %s"
  IDS_CANT_WRITE_RESULT,        // "Can't write the result %s (%s)"
  IDS_NO_EXEC_DONE,             // "--no_exec: the command line was checked and the job not run"
  IDS_BUFSIZE_TOO_SMALL,        // "--bufsize: a main buffer of %s MiB does not fit this job; ..."
  // Command-line refusals and hints.
  IDS_NO_SOURCE_GIVEN = 900,     // "No source path given."
  IDS_NO_DEST_GIVEN,             // "No destination given: add --to=DIR after the source paths."
  IDS_TO_IS_EMPTY,               // "\"\" (--to= is empty)"
  IDS_VALUE_NOT_ALLOWED,         // "%s: \"%s\" is not allowed; use %s"
  IDS_ALLOWED_BUFSIZE,           // "a whole number of MiB from 1 to 1024"
  IDS_ALLOWED_WAIT,              // "on, off or a number of jobs"
  IDS_ALLOWED_SPEED,             // "full, autoslow, suspend or 1 (slowest) to 9"
  IDS_ALLOWED_LINKDEST,          // "on, off, 1, 0 or a link table size of 300000 or more"
  IDS_ALLOWED_SAME_DISK,         // "same, diff or auto"
  IDS_ALLOWED_NONE_AUTO_ALWAYS,  // "none, auto or always"
  IDS_ALLOWED_MILLISECONDS,      // "a number of milliseconds"
  IDS_HINT_OPTION_SPELLING,  // "Options are written --name or --name=value; ..." (%s: the argument)
  IDS_HINT_VALUE_AFTER_EQ,   // "%s takes its value after '=', in the same argument: %s=%s"
  IDS_HINT_DID_YOU_MEAN,     // "Did you mean %s?"
  IDS_HINT_DID_YOU_MEAN_CMD,  // "Did you mean --cmd=%s? "
  IDS_HINT_AFTER_DEST,        // "nothing may follow the destination %s, but %s does; ..."
  IDS_HINT_DEST_SPELLING,  // "the destination is written --to=DIR, with '=' and in one argument."
  IDS_HINT_OPTION_AFTER_SRC,  // "the option %s comes after a source path; ..."
  IDS_HINT_UNEXPECTED_ARG,    // "unexpected argument %s."
  IDS_HINT_COMMANDS,          // "Commands: %s."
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
// The text of `id` in the current language used as a printf format. Every language's text of
// one id takes the same arguments in the same order.
std::string LoadFmt(unsigned id, ...);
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
