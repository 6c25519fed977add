// The table of commands ("--cmd=NAME"): each row pairs a command name with the engine's mode
// and overwrite rule and the text that describes it in logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvc::cmdline {

struct ModeRow {
  std::string_view cmd;  // command name; "sep0".."sep2", "(all)", "(custom)" are not modes
  uint16_t displayId;    // resource id of the display text
  int32_t mode;          // engine mode; 0 for rows that are not modes
  int32_t overWrite;     // overwrite rule; 0 for rows that are not modes
  bool IsMode() const { return mode != 0; }
};

// Builds the table. `moveAttr` (setting "move_attr") chooses the "move" row: not 0 gives
// "Move (Size/Date)" (5/2), 0 "Move (Overwrite)" (5/5). `testMode` (setting "test_mode") not 0
// adds the row "test" (11/5).
std::vector<ModeRow> BuildModeTable(int moveAttr, int testMode);

// Index of the real mode row whose command name equals `name` without regard to ASCII case;
// rows that are not modes are skipped. -1 when there is none.
int FindMode(const std::vector<ModeRow>& table, std::string_view name);

// Display text of a row in the current language.
std::string DisplayText(const ModeRow& row);

}  // namespace tvc::cmdline
