// Loading a stored job ("--job=TITLE") into the job form.
#pragma once

#include <vector>

#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"
#include "config/job_record.h"

namespace tvc::cmdline {

enum class JobLoad {
  kLoaded,      // the form now holds the job
  kUnselected,  // the form already held this job: only its title was cleared
  kNoMode,      // the job's command names no row of `modes`: nothing changed
};

// Puts `job` into the form the way a user would select it: the mode row of its command, its
// switches, its sources (split at ';', quotes removed, one per line), destination and filter
// texts, and its disk mode. The date and size filters are active when the job enables its
// filters and holds at least one of those texts; otherwise they follow `extendFilterSetting`
// (the setting "extend_filter").
JobLoad LoadStoredJob(const JobRecord& job, const std::vector<ModeRow>& modes,
                      bool extendFilterSetting, JobForm* form, OptionFields* opts);

}  // namespace tvc::cmdline
