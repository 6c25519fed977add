/*
 * Chooses a deletion walk's mode and whether it may remove a directory it has handled. Mode 3, or
 * an entry inside that the filter kept, keeps the directory.
 */
#include "filter/delete_filter.h"

#include "filter/filter_types.h"

namespace tvc {

int DeleteDirMode(bool isDeleteJob, uint32_t filterMode) {
  return isDeleteJob && (filterMode & FILTER_DIR_INCLUDE) ? 3 : 2;
}

bool MayRemoveDirectory(int delMode, bool keptInside, bool isDeleteJob, bool delDirWithFilter,
                        uint32_t filterMode) {
  if (delMode == 3 || keptInside) return false;
  const bool onlyFileIncludes =
      (filterMode & (FILTER_FILE_INCLUDE | FILTER_DIR_INCLUDE)) == FILTER_FILE_INCLUDE;
  // Example: a delete job with file include patterns only, and without deldir_with_filter, keeps
  // its directories.
  return !(isDeleteJob && filterMode != 0 && !delDirWithFilter && onlyFileIncludes);
}

}  // namespace tvc
