/*
 * Parses the driveMap and raidMap settings. Split scans the characters once, honouring escapes;
 * Parse adds the length limit and the duplicate check that both public parsers share.
 */
#include "drive/drive_map.h"

#include <set>

namespace tvc {
namespace {

// Splits `text` at unescaped characters of `groupSeps` (new group) and `itemSeps` (new item).
// False on a dangling escape, an empty item or an item that is not absolute.
bool Split(const std::string& text, const std::string& groupSeps, const std::string& itemSeps,
           std::vector<std::vector<std::string>>* groups) {
  // Starts with one open group, so a text without group separators gives exactly one group.
  groups->assign(1, {});
  std::string item;
  auto endItem = [&]() {
    // An empty item is how a leading, doubled or trailing separator shows up, so all of them fail
    // here.
    if (item.empty() || item[0] != '/') return false;
    // Normalising before Parse's duplicate check makes "/a/" and "/a" count as the same mount
    // point.
    groups->back().push_back(NormalizeMountPoint(item));
    item.clear();
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) return false;
      item += text[i];
    } else if (groupSeps.find(c) != std::string::npos) {
      if (!endItem()) return false;
      groups->emplace_back();
    } else if (itemSeps.find(c) != std::string::npos) {
      if (!endItem()) return false;
    } else {
      item += c;
    }
  }
  return endItem();
}

bool Parse(const std::string& text, const std::string& groupSeps, const std::string& itemSeps,
           std::vector<std::vector<std::string>>* groups) {
  groups->clear();
  // An empty text is legal and yields no groups.
  if (text.empty()) return true;
  std::vector<std::vector<std::string>> parsed;
  if (text.size() > kMaxDriveMapLen || !Split(text, groupSeps, itemSeps, &parsed)) return false;
  std::set<std::string> seen;
  for (const auto& g : parsed)
    for (const std::string& m : g)
      if (!seen.insert(m).second) return false;
  *groups = std::move(parsed);
  return true;
}

}  // namespace

std::string NormalizeMountPoint(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool ParseDriveMap(const std::string& text, std::vector<std::vector<std::string>>* groups) {
  return Parse(text, ",", "|", groups);
}

bool ParseRaidMap(const std::string& text, std::vector<std::string>* mountPoints) {
  std::vector<std::vector<std::string>> groups;
  mountPoints->clear();
  // No group separators here: the whole text is one group whose items are split at either ',' or
  // '|'.
  if (!Parse(text, "", ",|", &groups)) return false;
  for (auto& g : groups)
    for (auto& m : g) mountPoints->push_back(std::move(m));
  return true;
}

}  // namespace tvc
