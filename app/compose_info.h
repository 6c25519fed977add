// Composition of the engine's job record from the job form, the run options and the settings.
#pragma once

#include <cstdint>
#include <string_view>

#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"
#include "config/config_settings.h"
#include "engine/info.h"

namespace tvc {

// Start flags of StartJob.
inline constexpr int START_LISTING = 2;       // a listing request (decide and record only)
inline constexpr int START_COMMAND_LINE = 4;  // started from the command line

// Fills every field of the job record for the mode row `row` (which must be a real mode).
// Sizes given in MiB become bytes (× 2^20), sizes in KiB × 1024; a byte count that would not
// fit its 32-bit field is held at the largest whole MiB that fits, never wrapped. The filter
// limits stay "no limit" (they are parsed later from the form's filter texts).
Info ComposeInfo(const cmdline::JobForm& form, const cmdline::OptionFields& opts,
                 const cmdline::ModeRow& row, const ConfigSettings& cfg, int startFlags,
                 NotifyTarget* notify);

// The decimal number of MiB at the start of a buffer-size text, in bytes (0 when there is no
// number; see ComposeInfo for the upper bound).
uint32_t BufSizeBytes(std::string_view text);

}  // namespace tvc
