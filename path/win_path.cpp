#include "path/win_path.h"

namespace tvc {
namespace {

constexpr std::string_view kPrefix = "\\\\?\\";  // \\?\ (4 characters)

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

// Whether text at `pos` starts with "UNC" in any case, followed by "\" or (when `allowEnd`)
// the end of the text.
bool IsUncAt(std::string_view text, size_t pos, bool allowEnd) {
  if (text.size() < pos + 3) return false;
  if (AsciiUpper(text[pos]) != 'U' || AsciiUpper(text[pos + 1]) != 'N' ||
      AsciiUpper(text[pos + 2]) != 'C') {
    return false;
  }
  if (text.size() == pos + 3) return allowEnd;
  return text[pos + 3] == '\\';
}

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the lead byte's sequence, 1 for ASCII and stray bytes.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Length of `text` without a final lead byte whose continuation bytes are missing.
size_t WithoutIncompleteTail(std::string_view text) {
  size_t n = text.size();
  size_t back = 0;
  while (back < 3 && back < n && IsContinuation(static_cast<unsigned char>(text[n - 1 - back])))
    ++back;
  if (back == n) return n;
  size_t lead = n - 1 - back;
  size_t want = SequenceLength(static_cast<unsigned char>(text[lead]));
  return (want > 1 && back + 1 < want) ? lead : n;
}

// Largest cut <= limit that does not split a UTF-8 sequence of `text`.
size_t CutAtBoundary(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t cut = limit;
  size_t steps = 0;
  while (cut > 0 && steps < 3 && IsContinuation(static_cast<unsigned char>(text[cut]))) {
    --cut;
    ++steps;
  }
  // Only back up over a real sequence; stray continuation bytes are single characters.
  if (steps > 0 && SequenceLength(static_cast<unsigned char>(text[cut])) <= steps) return limit;
  return cut;
}

}  // namespace

size_t LongPathPrefixLen(std::string_view path) {
  if (path.substr(0, 4) != kPrefix) return 0;
  return IsUncAt(path, 4, false) ? 7 : 4;
}

std::string GetRootDirW(std::string_view path) {
  size_t i = LongPathPrefixLen(path);
  if (i >= path.size() || path[i] != '\\') {
    return std::string(path.substr(0, i + 3));  // C:\ or \\?\C:\ (shorter when the text is)
  }
  int count = i > 0 ? 1 : 0;  // "\\?\UNC" stands for the first backslash
  for (size_t p = i; p < path.size(); ++p) {
    if (path[p] == '\\' && ++count == 4) return std::string(path.substr(0, p + 1));
  }
  return std::string(path) + '\\';
}

size_t MakePathW(std::string& buf, std::string_view dir, std::string_view name, size_t max) {
  std::string out(dir.substr(0, WithoutIncompleteTail(dir)));  // dir may alias buf
  if (!out.empty() && out.back() != '\\') out += '\\';
  if (max > out.size() + 1) out.append(name.substr(0, CutAtBoundary(name, max - out.size() - 1)));
  buf = std::move(out);
  return buf.size();
}

std::string MakePathW(std::string_view dir, std::string_view name) {
  std::string out;
  MakePathW(out, dir, name, std::string::npos);
  return out;
}

bool GetParentDirW(std::string_view path, std::string& out) {
  size_t slash = path.rfind('\\');
  std::string root = GetRootDirW(path);
  // No last component, or the last component is part of the root (\\server\share).
  if (slash == std::string_view::npos || slash + 1 == path.size() || slash + 1 < root.size()) {
    out = std::string(path);
    return false;
  }
  size_t keep = slash + 1 == root.size() && root.size() >= 3 && root[root.size() - 2] == ':'
                    ? slash + 1  // directly below a drive root: keep its "\"
                    : slash;
  out = std::string(path.substr(0, keep));
  return true;
}

int AddLongPathPrefix(std::string_view src, std::string& dst) {
  if (src.substr(0, 4) == kPrefix) {
    if (dst.data() != src.data() || dst.size() != src.size()) dst = std::string(src);
    return 0;
  }
  std::string out;
  int added;
  if (!src.empty() && src[0] == '\\') {
    out = "\\\\?\\UNC";
    out.append(src.substr(1));
    added = 7;
  } else {
    out = kPrefix;
    out.append(src);
    added = 4;
  }
  dst = std::move(out);
  return added;
}

int RemoveLongPathPrefix(std::string_view src, std::string& dst) {
  if (src.substr(0, 4) != kPrefix) {
    if (dst.data() != src.data() || dst.size() != src.size()) dst = std::string(src);
    return 0;
  }
  std::string out;
  int removed;
  if (IsUncAt(src, 4, true)) {
    out = "\\";
    out.append(src.substr(7));
    removed = 7;
  } else {
    out = std::string(src.substr(4));
    removed = 4;
  }
  dst = std::move(out);
  return removed;
}

}  // namespace tvc
