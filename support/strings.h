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

// `s` with every control byte (below 0x20, and 0x7f) written as "\xHH" (two upper-case hex
// digits): line feed "\x0A", carriage return "\x0D", escape "\x1B". Every other byte, a
// backslash included, stays as it is. Paths go through this before they reach a text log or
// the console, so that a file name can neither start a line of its own nor send terminal
// controls; the JSON result keeps names exact instead.
std::string EscapeControlChars(std::string_view s);

// Removes the given characters from both ends (default: blank, tab, CR, LF).
std::string_view TrimChars(std::string_view s, std::string_view chars = " \t\r\n");

}  // namespace tvc
