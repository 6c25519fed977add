/*
 * Copies a stored job record into the job form and option fields as if the user had selected it,
 * or deselects it when the form already holds the same title.
 */
#include "cmdline/stored_job.h"

#include "path/path_array.h"
#include "support/strings.h"

namespace tvc::cmdline {

JobLoad LoadStoredJob(const JobRecord& job, const std::vector<ModeRow>& modes,
                      bool extendFilterSetting, JobForm* form, OptionFields* opts) {
  int mode = FindMode(modes, job.cmd);
  // The mode lookup comes first, so an unknown command leaves the form untouched.
  if (mode < 0) return JobLoad::kNoMode;
  // Selecting the job that is already selected (title compared in any ASCII case) works as a
  // toggle: only the title is cleared and no other field changes.
  if (!form->jobTitle.empty() && AsciiCaseEq(form->jobTitle, job.title)) {
    form->jobTitle.clear();
    return JobLoad::kUnselected;
  }
  form->jobTitle = job.title;
  form->modeIndex = mode;
  form->estimate = job.estimateMode != 0;
  form->verify = job.verify != 0;
  form->nonstop = job.ignoreErr != 0;
  form->wipeDelete = job.overwriteDel != 0;
  form->acl = job.acl != 0;
  form->stream = job.stream != 0;
  form->filterEnabled = job.filter != 0;

  // The stored sources go through a PathArray to be split at ';'; the result is joined with CR LF
  // for the text field and copied one by one into the list.
  PathArray sources;
  sources.RegisterMultiPath(job.src, ";");
  form->sourceText = sources.Num() > 0 ? sources.GetMultiPath("\r\n", "", true) : std::string();
  form->sources.clear();
  for (int k = 0; k < sources.Num(); ++k) form->sources.emplace_back(sources.Path(k));
  form->destText = job.dst;
  form->includeText = job.include;
  form->excludeText = job.exclude;
  form->fromDateText = job.fromDate;
  form->toDateText = job.toDate;
  form->minSizeText = job.minSize;
  form->maxSizeText = job.maxSize;
  opts->diskMode = job.diskMode;

  bool dateOrSize =
      !job.fromDate.empty() || !job.toDate.empty() || !job.minSize.empty() || !job.maxSize.empty();
  // Example: filter on and minSize "1M" gives true; with filter off only extendFilterSetting
  // decides.
  form->extendedFilter = (job.filter != 0 && dateOrSize) || extendFilterSetting;
  return JobLoad::kLoaded;
}

}  // namespace tvc::cmdline
