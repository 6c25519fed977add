/*
 * Builds the hint text that follows a refused command line. UnknownOptionHint and CommandHint both
 * scan a table (the option rows or the given mode rows), keep the row with the smallest
 * NameDistance, and offer it only when CloseEnough accepts that distance. TrailingArgumentReason
 * instead picks a message from the shape of the first argument left after the sources. All wording
 * comes from resource strings through LoadFmt and LoadStr.
 */
#include "cmdline/option_hint.h"

#include <algorithm>
#include <cstdint>

#include "cmdline/option_matcher.h"
#include "cmdline/option_table.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc::cmdline {

namespace {

// Drops the one trailing '=' that marks a row needing a value, so the row "cmd=" compares with a
// typed name as "cmd".
std::string_view NameOf(std::string_view rowName) {
  if (!rowName.empty() && rowName.back() == '=') rowName.remove_suffix(1);
  return rowName;
}

// Close enough to be a slip of the keyboard: one edit for short names, two for longer ones.
bool CloseEnough(size_t distance, std::string_view name) {
  // Distance 0 is an exact name, not a slip, so it never counts. Example: "excude" (6 letters)
  // against "exclude" is 1 and passes; "cp" against "cmd" is 2 but a 2-letter name allows only 1.
  return distance > 0 && distance <= (name.size() >= 5 ? 2u : 1u);
}

}  // namespace

// Table d[i][j] holds the distance between the first i letters of a and the first j letters of b;
// row 0 and column 0 are the pure insert or delete costs. Letters are folded with AsciiLower, so
// "ACL" and "acl" give 0.
size_t NameDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t cost = AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swapped neighbour pair costs one step instead of two substitutions: "verfiy" against
      // "verify" gives 1.
      if (i > 1 && j > 1 && AsciiLower(a[i - 1]) == AsciiLower(b[j - 2]) &&
          AsciiLower(a[i - 2]) == AsciiLower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

std::string UnknownOptionHint(std::string_view arg) {
  // OptionText refuses text without a "--" prefix (or "/" where slash options apply), so a
  // path-like argument gets no hint.
  auto text = OptionText(arg);
  if (!text) {
    // A single dash: no option of that form exists besides the listed aliases.
    if (!arg.empty() && arg[0] == '-') {
      // Reached for any argument starting with '-' that OptionText refuses, such as "-v".
      return LoadFmt(IDS_HINT_OPTION_SPELLING, std::string(arg).c_str());
    }
    return "";
  }
  // For "exlude=x" the name is "exlude" and hasValue is true; without '=' npos makes substr keep
  // the whole text.
  const size_t eq = text->find('=');
  const std::string_view name = text->substr(0, eq);
  const bool hasValue = eq != std::string_view::npos;
  const OptionRow* best = nullptr;
  size_t bestDistance = SIZE_MAX;
  for (const OptionRow& row : OptionTable()) {
    std::string_view rowName = NameOf(row.name);
    // The exact-name test comes before the audience filter, so internal rows still count as known
    // options, while only user rows are ever proposed.
    if (AsciiCaseEq(rowName, name)) {
      // The option exists: it was written without the '=' its value needs, or with a value it
      // does not take.
      if (row.name.back() == '=' && !hasValue) {
        // The spelling is passed twice, then the value hint: for "--cmd" the arguments are
        // "--cmd", "--cmd" and "NAME".
        return LoadFmt(IDS_HINT_VALUE_AFTER_EQ, OptionSpelling(row).c_str(),
                       OptionSpelling(row).c_str(), std::string(row.valueHint).c_str());
      }
      return "";
    }
    if (row.audience != OptionAudience::kUser) continue;
    // Strict < keeps the earlier row on equal distances, so table order breaks ties.
    size_t d = NameDistance(name, rowName);
    if (d < bestDistance) {
      bestDistance = d;
      best = &row;
    }
  }
  if (best && CloseEnough(bestDistance, name))
    return LoadFmt(IDS_HINT_DID_YOU_MEAN, OptionSpelling(*best).c_str());
  return "";
}

// Lists every row for which IsMode holds, joined by ", ", while tracking the nearest command; the
// hint, if any, goes in front of that list.
std::string CommandHint(const std::vector<ModeRow>& modes, std::string_view name) {
  std::string list;
  const ModeRow* best = nullptr;
  size_t bestDistance = SIZE_MAX;
  for (const ModeRow& row : modes) {
    if (!row.IsMode()) continue;
    if (!list.empty()) list += ", ";
    list += row.cmd;
    size_t d = NameDistance(name, row.cmd);
    if (d < bestDistance) {
      bestDistance = d;
      best = &row;
    }
  }
  std::string hint;
  if (best && CloseEnough(bestDistance, name)) {
    hint = LoadFmt(IDS_HINT_DID_YOU_MEAN_CMD, std::string(best->cmd).c_str());
  }
  // The command list is appended even when no name was close enough.
  return hint + LoadFmt(IDS_HINT_COMMANDS, list.c_str());
}

std::string TrailingArgumentReason(const std::vector<std::string>& rest) {
  if (rest.empty()) return "";
  const std::string& first = rest[0];
  auto text = OptionText(first);
  // MatchOption with "to=" takes any text starting with "to=" in any case, so "--to=/dst" followed
  // by another argument chooses this message.
  if (text && MatchOption(*text, "to=") && rest.size() > 1) {
    // "--to=DIR" came, and something after it.
    return LoadFmt(IDS_HINT_AFTER_DEST, first.c_str(), rest[1].c_str());
  }
  // "--to" written without '=' and value.
  if (text && AsciiCaseEq(*text, "to")) {
    return std::string(LoadStr(IDS_HINT_DEST_SPELLING));
  }
  if (text) {
    // Any other option text that was left after the sources.
    return LoadFmt(IDS_HINT_OPTION_AFTER_SRC, first.c_str());
  }
  return LoadFmt(IDS_HINT_UNEXPECTED_ARG, first.c_str());
}

}  // namespace tvc::cmdline
