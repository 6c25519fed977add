/*
 * Formats printf-style text and numbers into owned strings, and copies them into caller buffers.
 * VFmt formats into a stack buffer and formats a second time only when the text does not fit. Fmt,
 * vsnprintfz, CommaNum and CommaDouble all build on VFmt. CopyBounded applies the buffer rule by
 * cutting at a UTF-8 boundary through Utf8CutLength. GroupDigits reworks the decimal text, and the
 * hex helpers convert bytes to and from two characters per byte.
 */
#include "support/format.h"

#include <cstdio>
#include <cstring>

#include "support/encoding.h"

namespace tvc {
namespace {

// Copies text into buf[size] under the bounded-buffer rule; returns the length written.
int CopyBounded(std::string_view text, char* buf, int size) {
  // Callers pass size >= 1, so size - 1 leaves room for the terminator.
  size_t n = Utf8CutLength(text, static_cast<size_t>(size) - 1);
  memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

// Inserts "," between groups of three digits in the first run of digits after an optional
// sign. Texts such as "inf" or "nan" have no such run and stay unchanged.
std::string GroupDigits(std::string s) {
  size_t begin = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  size_t end = begin;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  // Walks back from the end of the digit run three digits at a time. "1234567" gets commas at 4,
  // then at 1, giving "1,234,567". "-1234" gets one comma at 2, giving "-1,234".
  for (size_t pos = end; pos > begin + 3;) {
    pos -= 3;
    s.insert(pos, 1, ',');
  }
  return s;
}

}  // namespace

int vsnprintfz(char* buf, int size, const char* fmt, va_list ap) {
  if (!buf || size <= 0) {
    // Only measures: vsnprintf with a null buffer and size 0 returns the full length. A formatting
    // error reports 0.
    int n = vsnprintf(nullptr, 0, fmt, ap);
    return n < 0 ? 0 : n;
  }
  // The text is formatted in full and then cut, so the returned length can be below the full
  // length.
  std::string text = VFmt(fmt, ap);
  return CopyBounded(text, buf, size);
}

int snprintfz(char* buf, int size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintfz(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

std::string VFmt(const char* fmt, va_list ap) {
  char small[512];
  va_list again;
  // The first vsnprintf consumes ap, so a copy is kept for a possible second pass.
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    return {};
  }
  // n excludes the terminator. For example, 600 characters do not fit in 512 and take the second
  // pass.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<size_t>(n));
  }
  std::string r(static_cast<size_t>(n), '\0');
  // r.size() + 1 lets vsnprintf write its terminator into the string's own terminator slot.
  vsnprintf(r.data(), r.size() + 1, fmt, again);
  va_end(again);
  return r;
}

std::string Fmt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string r = VFmt(fmt, ap);
  va_end(ap);
  return r;
}

int bin2hexstr(const void* data, size_t count, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  auto p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 0xF];
  }
  out[2 * count] = '\0';
  return static_cast<int>(2 * count);
}

std::string bin2hexstr(const void* data, size_t count) {
  std::string r(2 * count, '\0');
  bin2hexstr(data, count, r.data());  // writes the terminator into the string's own slot
  return r;
}

int hexstr2bin(std::string_view text, void* out, int cap) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    return -1;
  };
  auto p = static_cast<unsigned char*>(out);
  int n = 0;
  // Stops when cap bytes are written or fewer than two characters remain, so an odd trailing
  // character is ignored.
  for (size_t i = 0; n < cap && i + 1 < text.size(); i += 2) {
    if (text[i] == '\0' || text[i + 1] == '\0') break;
    int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    // Letters past f give digits above 15. For example, "zz" is 35 * 16 + 35 = 595, which is
    // stored as 595 & 0xFF = 83.
    p[n++] = static_cast<unsigned char>((hi * 16 + lo) & 0xFF);
  }
  return n;
}

std::string CommaNum(int64_t v) {
  return GroupDigits(Fmt("%lld", static_cast<long long>(v)));
}

int CommaNum(int64_t v, char* out, int size) {
  std::string s = CommaNum(v);
  // The sizing query returns the length without the terminator, as snprintfz does.
  if (!out || size <= 0) return static_cast<int>(s.size());
  return CopyBounded(s, out, size);
}

std::string CommaDouble(double v, int decimals) {
  return GroupDigits(Fmt("%.*f", decimals, v));
}

int CommaDouble(double v, int decimals, char* out, int size) {
  std::string s = CommaDouble(v, decimals);
  if (!out || size <= 0) return static_cast<int>(s.size());
  return CopyBounded(s, out, size);
}

}  // namespace tvc
