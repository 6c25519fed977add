// Number formats of the statistics texts: grouped integers and reals, MiB amounts, rates and
// durations. Pure functions; every result is a new string.
#pragma once

#include <cstdint>
#include <string>

namespace tvc {

// Decimal digits with ',' between groups of three from the right ("1,234,567").
std::string FormatInt(int64_t v);
// "%.*f" with `decimals` decimals and ',' grouping in the integer part ("1,234.5").
std::string FormatReal(double v, int decimals);
// A byte count in MiB: one decimal below 10 MiB ("1.0"), whole MiB (truncated) from 10 MiB on.
std::string FormatMiB(int64_t bytes);
// A rate: two decimals below 10, one below 1000, none from 1000 on.
std::string FormatRate(double v);
// Whole seconds as "mm:ss", or "hh:mm:ss" from one hour on (hours are not limited to 24).
std::string FormatSeconds(int64_t seconds);
// Milliseconds: FormatSeconds of the whole seconds above 59999 ms, else "%.1f sec".
std::string FormatMillis(int64_t ms);

}  // namespace tvc
