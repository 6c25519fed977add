/*
 * These functions fold only ASCII letters and compare or copy bytes otherwise unchanged; TrimChars
 * returns a view into its argument, so that argument's storage must outlive the result.
 */
#include "support/strings.h"

namespace tvc {

// Compares only the common prefix first; when that prefix is equal, the shorter string sorts
// first. For example, "AB" against "abc" gives -1.
int AsciiCaseCmp(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // The cast to unsigned makes bytes from 0x80 up, such as UTF-8 lead bytes, sort after all
    // ASCII bytes.
    auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool AsciiCaseStartsWith(std::string_view s, std::string_view prefix) {
  // The size test comes first, so a prefix longer than s gives false without comparing.
  return s.size() >= prefix.size() && AsciiCaseCmp(s.substr(0, prefix.size()), prefix) == 0;
}

std::string AsciiToLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

// If every byte of s is in chars, the result is empty. For example, "  ab\n" gives b=2, e=3 and
// returns "ab".
std::string_view TrimChars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::string EscapeControlChars(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Each control byte grows the output by three characters. For example, 0x1B gives the hex
    // digits 1 and B.
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tvc
