// English message texts (language 1033): the reference table every other language falls
// back to.
#include "support/res_str.h"

namespace tvc {

// CacheFor fills a Japanese or Chinese cache from that language's table first and then from this
// one; emplace keeps the row already there, so rows here only fill ids the language lacks, and for
// any other language this table alone is the cache. Row order does not matter, and of two rows
// with one id the first wins. Each text is cut to 1023 characters, counting only UTF-8 lead bytes.
// A text read through LoadFmt must take the same conversions as its translations, e.g.
// IDS_CANT_OPEN one %s.
extern const ResEntry kResTableEn[] = {
    {IDS_NOT_RECOGNIZED, "%s is not recognized.\r\n%s"},
    {IDS_ILLEGAL_COMMAND, "Illegal Command"},
    {IDS_JOB_NOT_FOUND, "Specified Job can not be found"},
    {IDS_LINKDEST_TOO_SMALL, "Too small(<300000) hashtable for linkdest"},
    {IDS_CANT_OPEN, "Can't open: %s"},
    {IDS_OPTION_ERROR, "Option error"},
    {IDS_NOT_ADMIN, "Not Admin or Failed to read parent window info"},
    {IDS_TOO_LONG_ARGS, "Too long arguments"},
    {IDS_ILLEGAL_PATH, "Illegal path %s"},
    {IDS_TOO_FEW_MANY_ARGS, "Too few/many argument"},

    {IDS_CANT_INITIALIZE, "Can't initialize..."},
    {IDS_INI_DIRNAME, "--ini= option can't contain dirname. fname only."},
    {IDS_MSG_TITLE, "msg"},
    {IDS_NOTICE, "Fast file copy, sync, move, delete and verify for the command line."},

    {IDS_CANT_GET_FIELD, "Can't get src or dst field"},
    {IDS_ERROR_TITLE, "Error"},
    {IDS_ILLEGAL_DATE,
     "Illegal date format.\r\nYYYYMMDD [HHMMSS] ex) 20090101\r\n-numberW|D|h|m|s     ex) -52W, "
     "-1D"},
    {IDS_ILLEGAL_SIZE, "Illegal size format.\r\n number[K|M|G|T]  ex) 100, 1K, 100M"},
    {IDS_SAME_HDD_WAIT,
     "Another running tarvo uses the same physical HDD\r\nPlease wait for finish..."},
    {IDS_RUN_LIMIT_WAIT,
     "Number of running Tarvo procs are limit.\r\nPlease wait for finish...\r\n\r\n(The limit "
     "value "
     "can be changed in \"settings\" -> \"parallel running\")"},
    {IDS_WAITING_OTHER, "Waiting for other tarvo..."},
    {IDS_CANCELLED, "---- Cancelled. ----"},
    {IDS_INIT_ERROR, "Initialize Error"},
    {IDS_CANCEL_COPY_LOG, "CancelCopy (aborted by system or etc.)"},
    {IDS_NOT_AVAILABLE, "copying is not available yet"},

    {IDS_MODE_NOEXIST_ONLY, "Diff (No overwrite)"},
    {IDS_MODE_DIFF, "Diff (Size/Date)"},
    {IDS_MODE_UPDATE, "Diff (Newer)"},
    {IDS_MODE_FORCE_COPY, "Copy (Overwrite)"},
    {IDS_MODE_SEPARATOR, "---"},
    {IDS_MODE_EXIST_DIFF, "Exist (Size/Date)"},
    {IDS_MODE_EXIST_UPDATE, "Exist (Newer)"},
    {IDS_MODE_SYNC, "Sync (Size/Date)"},
    {IDS_MODE_SYNC_UPDATE, "Sync (Newer)"},
    {IDS_MODE_MOVE_ATTR, "Move (Size/Date)"},
    {IDS_MODE_MOVE, "Move (Overwrite)"},
    {IDS_MODE_MOVE_NOEXIST, "Move (No overwrite)"},
    {IDS_MODE_DELETE, "Delete all"},
    {IDS_MODE_VERIFY, "Verify"},
    {IDS_MODE_VERIFY_READ, "TV Verify Info Disp"},
    {IDS_MODE_VERIFY_CHECK, "TV Verify Info Check"},
    {IDS_MODE_TEST, "Test Write"},
    {IDS_MODE_ALL, "(Show all modes)"},
    {IDS_MODE_CUSTOM, "(customize)"},

    {IDS_SAME_SRC_DST, "Source and DestDir are identical."},
    {IDS_MOVE_PARENT_TO_CHILD, "Can not move parent directory to child directory"},

    {IDS_FINACT_NORMAL, "Normal"},
    {IDS_FINACT_STANDBY, "Standby"},
    {IDS_FINACT_HIBERNATE, "Hibernate"},
    {IDS_FINACT_SHUTDOWN, "Shutdown"},
    {IDS_ENTER_STANDBY, "Entering standby mode.\r\n"},
    {IDS_ENTER_HIBERNATE, "Entering hibernation mode.\r\n"},
    {IDS_SHUTTING_DOWN, "Shutting down\r\n"},
    {IDS_AUTO_EXEC_COUNT, "(Auto executing will be done in %2dsec)"},
    {IDS_WAIT_OTHER_RUNNING, "(Waiting for another running Tarvo...)"},
    {IDS_FINACT_UNKNOWN,
     "No finish action is titled %s.\r\nThe finish actions are: %s (FALSE: none)"},
};
// Derived from the array, so adding a row updates it; for the rows here it is 56. extern gives
// this const object, like the array, external linkage, which a namespace-scope const otherwise
// lacks, so the extern declarations in res_str.cpp link to both. Fill reads rows 0 to n - 1.
extern const size_t kResTableEnSize = sizeof kResTableEn / sizeof kResTableEn[0];

}  // namespace tvc
