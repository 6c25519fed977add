// The filter's part in deleting: which directories a deletion walk may remove.
//
// A deletion walk (the sources of a delete job, or a destination-only directory of a sync)
// checks every entry with PathFilter::FilterCheck in the context of its parent directory,
// exactly like the copy walk; an entry it refuses is left alone and counted (delTreeSkips
// inside a deleted tree, filterDelSkips for a destination-only entry of a sync level). A
// directory is removed only after its contents were handled, and only when the rules below
// allow it, so a filter never removes what it keeps.
#pragma once

#include <cstdint>

namespace tvc {

// The delete mode of a walk: 3 in a delete job whose filter has directory include patterns
// (then no directory is removed, only the files of the selected directories), else 2.
int DeleteDirMode(bool isDeleteJob, uint32_t filterMode);

// Whether a deletion walk may remove a directory whose contents it has handled.
//  delMode            the walk's mode (DeleteDirMode)
//  keptInside         an entry inside it (at any depth) was refused by the filter
//  isDeleteJob        a delete job (not a sync)
//  delDirWithFilter   the job's DELDIR_WITH_FILTER flag ("deldir_with_filter")
//  filterMode         the job's filter-mode bits
// A delete job with file include patterns and no directory include patterns removes only
// the selected files and keeps the directories, unless "deldir_with_filter" is set.
bool MayRemoveDirectory(int delMode, bool keptInside, bool isDeleteJob, bool delDirWithFilter,
                        uint32_t filterMode);

}  // namespace tvc
