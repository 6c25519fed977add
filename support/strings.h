// ASCII helpers on UTF-8 byte strings.
//
// Names in ini files, command names and history entries compare without regard to ASCII
// letter case. Only A-Z/a-z fold; every other byte (including all bytes of multi-byte UTF-8
// characters) compares as it is, so the result never depends on the process locale.
#pragma once

#include <string>
#include <string_view>

namespace tvc {

constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// <0, 0 or >0 like strcmp, after folding ASCII letters to lower case. Bytes compare unsigned.
int AsciiCaseCmp(std::string_view a, std::string_view b);
inline bool AsciiCaseEq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiCaseCmp(a, b) == 0;
}
// True when `s` begins with `prefix`, ASCII letters folded.
bool AsciiCaseStartsWith(std::string_view s, std::string_view prefix);
// Copy of `s` with ASCII letters in lower case.
std::string AsciiToLower(std::string_view s);

// Removes the given characters from both ends (default: blank, tab, CR, LF).
std::string_view TrimChars(std::string_view s, std::string_view chars = " \t\r\n");

}  // namespace tvc
