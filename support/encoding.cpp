/*
 * Converts text between UTF-8, UTF-16 and Latin-1 by decoding one code point at a time and
 * encoding it again. DecodeOne and DecodeOne16 turn each well-formed sequence into a code point,
 * and each bad byte or unpaired surrogate into U+FFFD. Both report how many units they consumed,
 * and every caller uses that count as its loop step. PutU8 and PutU16 write the code point, and
 * U8Units and U16Units size it, so the bounded forms can check the room left before writing.
 * Utf8CutLength reuses DecodeOne to find a cut point between whole characters.
 */
#include "support/encoding.h"

namespace tvc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; sets *len to the bytes consumed (1 for an invalid byte,
// which decodes to U+FFFD).
char32_t DecodeOne(std::string_view s, size_t i, size_t* len) {
  // Reads a byte as unsigned so the lead-byte ranges compare as 0x00-0xFF, not as negative chars.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  *len = 1;
  if (c < 0x80) return c;
  size_t need;
  char32_t cp, min;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. Lead bytes
  // above 0xF4 would exceed U+10FFFF. Stray continuation bytes 0x80-0xBF fall to the else branch.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  // The last continuation byte sits at i + need, so that index must be below s.size(). For
  // example, a lone 0xE2 at the last index (need 2) yields U+FFFD with len 1.
  if (i + need >= s.size()) return kReplacement;  // cut by the end
  for (size_t k = 1; k <= need; ++k) {
    // A byte that is not a continuation aborts with len still 1, so the caller decodes that byte
    // afresh as a possible lead byte.
    if ((b(i + k) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. ED A0 80 decodes to
  // 0xD800, an encoded surrogate.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  *len = need + 1;
  return cp;
}

// Decodes one code point at s[i]; unpaired surrogates decode to U+FFFD.
char32_t DecodeOne16(std::u16string_view s, size_t i, size_t* len) {
  char16_t c = s[i];
  *len = 1;
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    *len = 2;
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  // A low surrogate first, a high surrogate at the end, or a high surrogate before a non-low unit
  // consumes one unit.
  return kReplacement;
}

size_t U8Units(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}
size_t U16Units(char32_t cp) {
  return cp < 0x10000 ? 1 : 2;
}

void PutU8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void PutU16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
  } else {
    // Reverses the pairing: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D and 0xDC00 +
    // 0x200.
    out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
}

}  // namespace

std::u16string U8toW(std::string_view utf8) {
  std::u16string r;
  // Each UTF-8 byte yields at most one UTF-16 unit (a four-byte sequence yields two), so the input
  // size is an upper bound.
  r.reserve(utf8.size());
  for (size_t i = 0, len; i < utf8.size(); i += len) {
    char16_t u[2];
    char32_t cp = DecodeOne(utf8, i, &len);
    PutU16(cp, u);
    r.append(u, U16Units(cp));
  }
  return r;
}

std::string WtoU8(std::u16string_view utf16) {
  std::string r;
  // Only a starting guess: one UTF-16 unit can need up to three UTF-8 bytes, so the string may
  // still grow.
  r.reserve(utf16.size());
  for (size_t i = 0, len; i < utf16.size(); i += len) {
    char u[4];
    char32_t cp = DecodeOne16(utf16, i, &len);
    PutU8(cp, u);
    r.append(u, U8Units(cp));
  }
  return r;
}

size_t U16Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t i = 0, len; i < utf8.size(); i += len) n += U16Units(DecodeOne(utf8, i, &len));
  return n;
}

int U8toW(std::string_view utf8, char16_t* buf, int size) {
  // Sizing query: U16Length plus one unit for the terminator.
  if (!buf || size <= 0) return static_cast<int>(U16Length(utf8) + 1);
  // One unit is held back for the terminator. With size 1, only the terminator is written and 0 is
  // returned.
  size_t room = static_cast<size_t>(size) - 1, out = 0;
  for (size_t i = 0, len; i < utf8.size(); i += len) {
    char32_t cp = DecodeOne(utf8, i, &len);
    if (out + U16Units(cp) > room) break;  // a pair never gets split
    PutU16(cp, buf + out);
    out += U16Units(cp);
  }
  buf[out] = 0;
  return static_cast<int>(out);
}

int WtoU8(std::u16string_view utf16, char* buf, int size) {
  if (!buf || size <= 0) {
    size_t n = 0;
    for (size_t i = 0, len; i < utf16.size(); i += len) n += U8Units(DecodeOne16(utf16, i, &len));
    return static_cast<int>(n + 1);
  }
  size_t room = static_cast<size_t>(size) - 1, out = 0;
  for (size_t i = 0, len; i < utf16.size(); i += len) {
    char32_t cp = DecodeOne16(utf16, i, &len);
    if (out + U8Units(cp) > room) break;
    PutU8(cp, buf + out);
    out += U8Units(cp);
  }
  buf[out] = 0;
  return static_cast<int>(out);
}

std::string Latin1toU8(std::string_view latin1) {
  std::string r;
  r.reserve(latin1.size());
  for (char ch : latin1) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      r.push_back(ch);
    } else {
      // Bytes 0x80-0xFF become two-byte sequences: 0xE9 gives 0xC3 0xA9.
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

bool IsUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != '\0') {
    auto c = static_cast<unsigned char>(text[i++]);
    // The lead byte sets how many continuation bytes follow. Bytes 0xF8 and above map to 4, which
    // means reject.
    size_t follow = c < 0x80 ? 0 : c <= 0xDF ? 1 : c <= 0xEF ? 2 : c <= 0xF7 ? 3 : 4;
    if (follow == 4) return false;
    for (size_t k = 0; k < follow; ++k, ++i) {
      // The end of the view and a zero byte both cut the sequence.
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

size_t Utf8CutLength(std::string_view text, size_t len) {
  if (len >= text.size()) return text.size();
  // Walk whole characters from the start of the longest suffix that can matter: a sequence is
  // at most 4 bytes, so begin at a position that is not a continuation byte.
  size_t start = len >= 3 ? len - 3 : 0;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t pos = start;
  while (pos < len) {
    size_t clen;
    DecodeOne(text, pos, &clen);
    // A character that would end past len is left out. For example, a three-byte character at 8
    // with len 10 gives 8.
    if (pos + clen > len) break;
    pos += clen;
  }
  return pos;
}

}  // namespace tvc
