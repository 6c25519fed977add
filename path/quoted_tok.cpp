/*
 * Splits a string in place: each call skips leading blanks and separators, copies the token over
 * itself while tracking quote state, terminates it, and records where the next call resumes.
 */
#include "path/quoted_tok.h"

#include <cstring>

namespace tvc {

char* QuotedTok(char* str, const char* seps, char** savePos, bool removeQuote) {
  char* pos = str != nullptr ? str : *savePos;
  *savePos = pos;
  if (pos == nullptr) return nullptr;
  if (seps == nullptr || *seps == '\0') {
    *savePos = nullptr;
    return pos;
  }
  // NUL is excluded because strchr would otherwise match the terminator of any seps string.
  auto isSep = [seps](char c) { return c != '\0' && std::strchr(seps, c) != nullptr; };
  while (*pos == ' ' || isSep(*pos)) ++pos;
  if (*pos == '\0') {
    *savePos = nullptr;
    return nullptr;
  }
  char* start = pos;
  // Once a quote is dropped, write lags read, so the bytes after it shift left in place.
  char* write = pos;
  char* read = pos;
  bool inQuote = false;
  bool endedBySep = false;
  for (; *read != '\0'; ++read) {
    char c = *read;
    if (!inQuote && isSep(c)) {
      endedBySep = true;
      break;
    }
    if (c == '"') {
      inQuote = !inQuote;
      if (removeQuote) continue;
    }
    *write++ = c;
  }
  *savePos = endedBySep ? read + 1 : nullptr;
  *write = '\0';
  while (write > start && write[-1] == ' ') *--write = '\0';
  return start;
}

}  // namespace tvc
