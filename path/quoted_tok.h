// In-place tokeniser for path lists and command strings.
#pragma once

namespace tvc {

// Splits a NUL-terminated UTF-8 string into tokens in place, like strtok_r.
//
// Pass the string on the first call and null afterwards; `savePos` carries the position
// between calls (null once the string is used up). Separators and blanks (U+0020) before a
// token are skipped. Outside double quotes a character of `seps` ends the token; inside
// quotes it is ordinary. The quote characters are dropped when `removeQuote` is set, kept
// otherwise. Trailing blanks (not tabs) of a token are stripped. A token of only quotes
// yields an empty string. With an empty `seps` the whole rest is returned unchanged.
// Returns the token (pointing into the string, NUL-terminated there) or null at the end.
//
// `seps` must contain ASCII characters only, so a separator never matches a byte inside a
// multi-byte character.
char* QuotedTok(char* str, const char* seps, char** savePos, bool removeQuote);

}  // namespace tvc
