// Formatting helpers on which message building rests.
//
// All results are UTF-8. Formatting returns values: a result belongs to its caller and lives
// as long as the caller keeps it (there is no shared pool of result strings that later calls
// recycle). Bounded forms follow one rule: they always terminate, never split a UTF-8
// character, and report how much text is in the buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvc {

// printf-style formatting into buf[size]. Returns the length of the text in the buffer: the
// full length when it fit, else the truncated length (cut at a character boundary). With a
// null buffer or size <= 0 nothing is written and the length of the full text is returned.
[[gnu::format(printf, 3, 4)]] int snprintfz(char* buf, int size, const char* fmt, ...);
int vsnprintfz(char* buf, int size, const char* fmt, va_list ap);

// printf-style formatting into a new string of exactly the needed length (no size limit).
[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* fmt, ...);
std::string VFmt(const char* fmt, va_list ap);

// Two lower-case hex digits per byte, terminated; returns 2 * count. `out` must hold
// 2 * count + 1 bytes.
int bin2hexstr(const void* data, size_t count, char* out);
std::string bin2hexstr(const void* data, size_t count);

// Decodes pairs of characters into bytes, high digit first, and returns the bytes written.
// Stops at the end of the text (or a zero byte), at a final single character, or when `cap`
// bytes are written. Digits are 0-9; letters of either case count 10 + their distance from
// "a" (letters past "f" are not rejected, the byte is taken modulo 256); any other character
// stops the decoding.
int hexstr2bin(std::string_view text, void* out, int cap);

// Decimal text of v with "," between groups of three digits ("1,234,567", "-1,234", "0").
std::string CommaNum(int64_t v);
// Bounded form (snprintfz rules). 28 bytes always suffice.
int CommaNum(int64_t v, char* out, int size);

// Fixed-point text ("%.*f") with the integer part grouped like CommaNum ("1,234.5").
std::string CommaDouble(double v, int decimals);
int CommaDouble(double v, int decimals, char* out, int size);

}  // namespace tvc
