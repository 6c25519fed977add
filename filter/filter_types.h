// Values shared by the filters and the code that calls them: the results of a filter check,
// the filter-mode bits and the texts of the filters' errors.
#pragma once

#include <cstdint>

namespace tvc {

// Result of a filter check for one listed entry. For a directory the result is also the
// context its own entries are checked in.
inline constexpr int32_t FILTER_REFUSED = 1;   // leave the entry out (count it)
inline constexpr int32_t FILTER_ACCEPTED = 2;  // take the entry; for a directory, its contents
// A directory that is not selected itself but may lead to a selected one: enter it, refuse
// its files, check its subdirectories again.
inline constexpr int32_t FILTER_ENTER = 3;
// Internal inconsistency of the caller's walk (a file above the source directory). The entry
// is refused and the caller reports kDepthErrorText with the record's depth flag as fatal.
inline constexpr int32_t FILTER_DEPTH_ERROR = 0;

// Filter-mode bits: which kinds of filters the job has.
inline constexpr uint32_t FILTER_FILE_INCLUDE = 0x1;
inline constexpr uint32_t FILTER_FILE_EXCLUDE = 0x2;
inline constexpr uint32_t FILTER_DIR_INCLUDE = 0x4;
inline constexpr uint32_t FILTER_DIR_EXCLUDE = 0x8;
inline constexpr uint32_t FILTER_DATE = 0x10;
inline constexpr uint32_t FILTER_SIZE = 0x20;
inline constexpr uint32_t FILTER_PATH_MASK = 0xf;  // the four pattern kinds

// printf format of the depth inconsistency, with the record's depth flag.
inline constexpr const char* kDepthErrorFormat = "Depth Error(%d)";

}  // namespace tvc
