// Date and size limits of a job: the parsers of the user's texts and the test of a file.
//
// Dates are FILETIME values (100 ns since 1601-01-01 UTC); sizes are bytes. The limits apply
// to files only, never to directories.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tvc {

// Texts longer than this are refused: every valid date or size fits easily, and cutting a
// longer text could change its meaning.
inline constexpr size_t kMaxFilterTextLen = 127;

// Local calendar time to FILETIME; false when the calendar time does not exist.
using LocalToFileTime = std::function<bool(int year, int month, int day, int hour, int minute,
                                           int second, int64_t* fileTime)>;

// A date text as FILETIME, or -1 when the text is invalid.
//  - Relative: "+" or "-", decimal digits, one unit letter: W weeks, D days, h hours,
//    m minutes, s seconds (letter case matters: "-1d" is invalid). The result is now plus
//    the signed amount ("-1D" is exactly 24 hours ago).
//  - Absolute: digits with the separators blank, "-", "/" and ":"; a run of digits followed
//    by a separator has an even length. The digits, joined, read as YYYYMMDDhhmmss,
//    YYYYMMDDhhmm, YYYYMMDDhh or YYYYMMDD (by the value of the number) in local time. Parts
//    not given are 0 for a start date; for an end date (isEnd) the missing hour, minute and
//    second are 23, 59 and 59, and the moment is the last millisecond of that second
//    (.999), so "--to_date=20240131" takes the whole day.
// A calendar date that does not exist (month 13, February 30, hour 24) is invalid.
int64_t ParseDateTime(std::string_view text, bool isEnd);
// The same with the current time and the local-time conversion given (for tests).
int64_t ParseDateTimeAt(std::string_view text, bool isEnd, int64_t now,
                        const LocalToFileTime& localToFileTime);

// A size text in bytes: -1 for an empty text or one of blanks (no limit), -2 when invalid.
// A non-negative integer (decimal; "0x" prefix hexadecimal, a leading "0" octal), then
// nothing or blanks (bytes) or one unit letter in either case: K (2^10), M (2^20), G (2^30),
// T (2^40), optionally followed by blanks. "1.5M", "1KB" and a value that does not fit a
// signed 64-bit byte count are invalid.
int64_t ParseSize(std::string_view text);

// The four limits; the defaults mean "no limit".
struct DateSizeLimits {
  int64_t fromDate = 0;  // a file written earlier is refused
  int64_t toDate = 0;    // a file written later is refused (0: no limit)
  int64_t minSize = -1;  // a smaller file is refused
  int64_t maxSize = -1;  // a larger file is refused (-1: no limit)

  bool hasDate() const { return fromDate != 0 || toDate != 0; }
  bool hasSize() const { return minSize != -1 || maxSize != -1; }
  // Whether a file with this last-write time and size lies outside the limits.
  bool Refuses(int64_t lastWriteTime, int64_t size) const {
    if (lastWriteTime < fromDate) return true;
    if (toDate != 0 && lastWriteTime > toDate) return true;
    if (size < minSize) return true;
    return maxSize != -1 && size > maxSize;
  }
};

}  // namespace tvc
