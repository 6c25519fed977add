/*
 * Builds the ordered row list that "--cmd=" searches, with separator and pseudo rows mixed among
 * the real modes, and looks rows up by name or display resource. FindMode returns an index into
 * that same vector, so a stored modeIndex only holds for a table built with the same moveAttr and
 * testMode.
 */
#include "cmdline/mode_table.h"

#include "support/res_str.h"
#include "support/strings.h"

namespace tvc::cmdline {

std::vector<ModeRow> BuildModeTable(int moveAttr, int testMode) {
  std::vector<ModeRow> t = {
      {"noexist_only", IDS_MODE_NOEXIST_ONLY, 1, 1},
      {"diff", IDS_MODE_DIFF, 1, 2},
      {"update", IDS_MODE_UPDATE, 1, 3},
      {"force_copy", IDS_MODE_FORCE_COPY, 1, 5},
      {"sep0", IDS_MODE_SEPARATOR, 0, 0},
      {"exist_diff", IDS_MODE_EXIST_DIFF, 2, 2},
      {"exist_update", IDS_MODE_EXIST_UPDATE, 2, 3},
      {"sep1", IDS_MODE_SEPARATOR, 0, 0},
      {"sync", IDS_MODE_SYNC, 4, 2},
      {"sync_update", IDS_MODE_SYNC_UPDATE, 4, 3},
  };
  // Both variants keep the command name "move", so only the overwrite rule changes (2 or 5).
  if (moveAttr != 0) {
    t.push_back({"move", IDS_MODE_MOVE_ATTR, 5, 2});
  } else {
    t.push_back({"move", IDS_MODE_MOVE, 5, 5});
  }
  t.push_back({"move_noexist", IDS_MODE_MOVE_NOEXIST, 5, 1});
  t.push_back({"delete", IDS_MODE_DELETE, 7, 5});
  t.push_back({"sep2", IDS_MODE_SEPARATOR, 0, 0});
  t.push_back({"verify", IDS_MODE_VERIFY, 8, 2});
  t.push_back({"verify_read", IDS_MODE_VERIFY_READ, 9, 5});
  t.push_back({"verify_check", IDS_MODE_VERIFY_CHECK, 10, 5});
  // Without testMode there is no "test" row, so "--cmd=test" is refused like any unknown name.
  if (testMode != 0) t.push_back({"test", IDS_MODE_TEST, 11, 5});
  t.push_back({"(all)", IDS_MODE_ALL, 0, 0});
  t.push_back({"(custom)", IDS_MODE_CUSTOM, 0, 0});
  return t;
}

int FindMode(const std::vector<ModeRow>& table, std::string_view name) {
  for (size_t i = 0; i < table.size(); ++i) {
    // Rows with mode 0 are skipped even when their names are typed; the first match wins.
    if (table[i].IsMode() && AsciiCaseEq(table[i].cmd, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string DisplayText(const ModeRow& row) {
  return std::string(LoadStr(row.displayId));
}

}  // namespace tvc::cmdline
