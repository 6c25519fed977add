// The wildcard language of include and exclude patterns, and its parser.
//
// A pattern is a path below the source directory, written with "/" between components:
//   *      any run of characters inside one component, also none
//   ?      exactly one character that is not a separator
//   [set]  one character of the set: members, ranges "a-z", "\" makes the next character a
//          member ("[\]]"); a leading "!" or "^" negates the set (the negated set matches any
//          one character that is not listed, never the end of the name)
//   other  the character itself (letter case per PatternOptions::caseSensitive)
// A leading separator anchors the pattern at the source directory; without one it matches
// at any depth (against the last components of the path). A trailing separator makes it a
// directory pattern; every other pattern applies to files only. "." components are dropped
// and ".." removes the component before it; a ".." that would climb above the first
// component is an error, as is a pattern with no component left.
//
// Separators and escapes depend on the syntax: in POSIX syntax "/" alone separates and "\"
// escapes the next character everywhere ("\*" is a literal star; a name may contain "\").
// In Windows syntax "/" and "\" both separate, "\" escapes only inside brackets, and a
// pattern beginning with a drive ("C:\") or two separators is an absolute path that the
// filter registration turns into an anchored pattern below the source directory.
//
// Text is UTF-8. A byte that is not part of a well-formed UTF-8 character stands for itself
// as one character (names are bytes on POSIX and are matched as such).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvc {

struct PatternOptions {
  bool caseSensitive = true;   // false: letters compare by their simple upper-case form
  bool windowsSyntax = false;  // see the file comment
};

// Code point given to a byte b that is not part of a well-formed UTF-8 character: above
// every Unicode code point, so such bytes never equal a real character.
inline constexpr char32_t kRawByteBase = 0x110000;

// Decodes the character at text[*i] and advances *i past it (see kRawByteBase).
// REQUIRES: *i < text.size().
char32_t NextWildChar(std::string_view text, size_t* i);

// One element of a pattern component.
struct WildElem {
  enum Kind : unsigned char { kLiteral, kAnyChar, kAnyRun, kSet };
  Kind kind = kLiteral;
  char32_t ch = 0;                                    // kLiteral
  bool negated = false;                               // kSet
  std::vector<std::pair<char32_t, char32_t>> ranges;  // kSet members, each lo..hi inclusive
};
using WildComponent = std::vector<WildElem>;

// One entry of an include or exclude list, classified and parsed.
struct PatternEntry {
  bool anchored = false;  // relative to the source directory, not at any depth
  bool isDir = false;     // applies to directories (else to files)
  bool absolute = false;  // Windows syntax: a full path, resolved per source before use
  std::vector<WildComponent> components;
};

enum class ParseStatus { kOk, kEmpty, kBad };

// Parses one list entry. kEmpty for an empty entry (lists skip it); kBad for an unbalanced
// bracket, an empty or reversed set, a "-" right before "]", a lone "\" at the end, an
// escaped separator, a ".." above the first component, or nothing left once the anchor and
// directory separators are removed. For an absolute entry the components are those after
// the root (so its syntax is checked); the registration resolves it per source.
ParseStatus ParsePatternEntry(std::string_view text, const PatternOptions& opt, PatternEntry* out);

// Windows syntax: whether `text` is an absolute path ("C:\..." or two leading separators).
bool IsAbsolutePattern(std::string_view text, const PatternOptions& opt);

// Turns an absolute pattern into an anchored one below `baseDir` (a directory path ending
// with a separator): "C:\src\docs\" with base "C:\src\" gives "\docs\". The base compares
// with "/" equal to "\" and, unless caseSensitive, without regard to letter case. False when
// the pattern does not lie below the base.
bool AnchorAbsolutePattern(std::string_view text, std::string_view baseDir,
                           const PatternOptions& opt, std::string* anchored);

}  // namespace tvc
