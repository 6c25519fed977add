// The nine input histories: sections "<kind>_history", keys "0".."max_history - 1".
#include <algorithm>

#include "config/config_store.h"
#include "support/encoding.h"
#include "support/strings.h"

namespace tvc {

// The position of each name is the index of its history kind in histories.
const char* const kHistorySections[HIST_NUM] = {
    "src_history",      "dst_history",    "del_history",     "include_history", "exclude_history",
    "fromdate_history", "todate_history", "minsize_history", "maxsize_history"};

void ConfigStore::ReadHistories() {
  for (int h = 0; h < HIST_NUM; ++h) {
    SetSection(kHistorySections[h]);
    // Each list is resized to exactly maxHistory entries before reading, whatever the file holds.
    histories[h].assign(static_cast<size_t>(maxHistory), std::string());
    for (int i = 0; i < maxHistory; ++i) histories[h][i] = GetStr(std::to_string(i));
    // Entries left over from a larger max_history.
    for (int i = maxHistory; i < maxHistory + 30; ++i) {
      // Deletes the keys from maxHistory upward, stopping at the first one DelKey does not remove,
      // and at most 30 keys.
      if (!DelKey(std::to_string(i))) break;
    }
  }
}

void ConfigStore::WriteHistories() {
  for (int h = 0; h < HIST_NUM; ++h) {
    SetSection(kHistorySections[h]);
    // Writes no more than maxHistory entries even if a list is longer.
    for (int i = 0; i < maxHistory && i < static_cast<int>(histories[h].size()); ++i)
      SetStr(std::to_string(i), histories[h][i]);
  }
}

// Returns false when any item was refused, but still adds the valid ones.
bool ConfigStore::AddHistory(std::span<const HistoryAdd> items) {
  bool ok = true;
  for (const HistoryAdd& item : items) {
    const std::string& text = item.text;
    // Refused: an index outside the nine lists, empty text, text longer than kMaxHistoryChars
    // UTF-16 units, or text containing a line break.
    if (item.list < 0 || item.list >= HIST_NUM || text.empty() ||
        U16Length(text) > kMaxHistoryChars || text.find_first_of("\r\n") != std::string::npos) {
      ok = false;
      continue;
    }
    std::vector<std::string>& list = histories[item.list];
    if (list.empty()) continue;  // max_history 0 keeps nothing
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const std::string& e) { return AsciiCaseEq(e, text); });
    // Already first: nothing changes.
    if (it == list.begin()) continue;
    if (it != list.end()) {
      // The stored entry moves to the front with its old spelling kept: [a, b, c] with "C" becomes
      // [c, a, b].
      std::rotate(list.begin(), it, it + 1);
    } else {
      // A new entry drops the last one, so the list keeps its length of maxHistory.
      list.pop_back();
      list.insert(list.begin(), text);
    }
  }
  return ok;
}

}  // namespace tvc
