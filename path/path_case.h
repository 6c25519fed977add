// Case rules for path comparison keys.
//
// Path lists compare entries by a key that is upper-cased unless case-sensitive handling is
// switched on. Windows volumes compare names without regard to case; POSIX file systems
// compare bytes, so the engine switches case-sensitive handling on for POSIX jobs.
#pragma once

#include <string>
#include <string_view>

namespace tvc {

// Process-wide switch read whenever a path key is built. Off by default (case-insensitive
// keys). The engine sets it for the duration of a job that asks for case-sensitive names
// (every job on POSIX) and clears it afterwards. It must not change while another thread
// builds path keys.
bool PathCaseSensitive();
void SetPathCaseSensitive(bool on);

// Simple (one code point to one code point) upper-case mapping for ASCII, Latin-1
// Supplement, Latin Extended-A, Greek and Cyrillic; every other code point maps to itself.
// Mappings that would fold a non-ASCII letter onto an ASCII one (dotless i, long s) and the
// micro sign are left out, as Windows name comparison does.
char32_t SimpleUpperCase(char32_t c);

// `text` with every well-formed UTF-8 character mapped by SimpleUpperCase. Bytes that are not
// part of a well-formed sequence pass unchanged: names are bytes and are never rejected.
std::string UpperCaseUtf8(std::string_view text);

}  // namespace tvc
