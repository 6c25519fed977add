// A text form of a composed job, for diagnostics and tests: with TVC_DUMP_JOB=1 in the
// environment, StartJob prints it to standard output instead of handing the job to the
// engine (a dry run that ends with status 0). One "key=value" line per field, CR LF line ends; the
// format may grow but existing keys keep their meaning.
#pragma once

#include <string>

#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"
#include "engine/info.h"
#include "filter/path_filter.h"
#include "path/path_array.h"

namespace tvc {

std::string DumpJob(const cmdline::JobForm& form, const cmdline::OptionFields& opts,
                    const cmdline::ModeRow& row, const Info& info, const PathArray& include,
                    const PathArray& exclude, const PathFilter& filter);

// Whether TVC_DUMP_JOB=1 is set.
bool DumpJobRequested();

}  // namespace tvc
