// Composition of the engine's job record from the job form, the run options and the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"
#include "config/config_settings.h"
#include "config/config_store.h"
#include "engine/info.h"
#include "filter/path_filter.h"
#include "path/path_array.h"

namespace tvc {

// Start flags of StartJob.
inline constexpr int START_LISTING = 2;       // a listing request (decide and record only)
inline constexpr int START_COMMAND_LINE = 4;  // started from the command line

// Fills every field of the job record for the mode row `row` (which must be a real mode).
// Sizes given in MiB become bytes (× 2^20), sizes in KiB × 1024; a byte count that would not
// fit its 32-bit field is held at the largest whole MiB that fits, never wrapped. The filter
// limits stay "no limit" (ComposeFilters parses them from the form's filter texts).
Info ComposeInfo(const cmdline::JobForm& form, const cmdline::OptionFields& opts,
                 const cmdline::ModeRow& row, const ConfigSettings& cfg, int startFlags,
                 NotifyTarget* notify);

// The filters of the form, when filterEnabled is set: the include and exclude texts split at
// ';' into the two lists; with the extended filter active, the date and size texts parsed
// into the record's four limits; then every pattern compiled into `filter` (with the letter
// case and separators of this system, JobPatternOptions). False when a text is malformed:
// *message is the text to report ("Illegal date format. ...", "Illegal size format. ...", or
// "Bad or Too long windcard string : PATTERN") and *title its title ("Error" in run mode 0,
// else empty); the job must not start. Without filterEnabled nothing is set and the filter
// stays empty.
bool ComposeFilters(const cmdline::JobForm& form, int runMode, Info* info, PathArray* include,
                    PathArray* exclude, PathFilter* filter, std::string* message,
                    std::string* title);

// The history entries of a started job's filter texts (include, exclude, from and to date,
// minimum and maximum size); empty texts are left out.
std::vector<HistoryAdd> FilterHistory(const cmdline::JobForm& form);

// Every history entry of a started job: its sources joined by "; " (del_history for a delete
// job, src_history otherwise), its destination (dst_history, when it has one), and, when
// the job form's filters are on, the filter texts of FilterHistory.
std::vector<HistoryAdd> JobHistory(const cmdline::JobForm& form, bool deleteJob,
                                   const std::vector<std::string>& sources,
                                   const std::string& dest);

// The decimal number of MiB at the start of a buffer-size text, in bytes (0 when there is no
// number; see ComposeInfo for the upper bound).
uint32_t BufSizeBytes(std::string_view text);

}  // namespace tvc
