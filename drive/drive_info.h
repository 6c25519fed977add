// The "--drive_info PATH..." diagnostic: how the program sees the drives behind paths.
#pragma once

#include <string>
#include <vector>

namespace tvc {

// Prints for each path its mount point, file system, drive slot, id (hex), attributes and
// group mask to standard output, using the shared run table for slot numbers as a copy job
// would. Returns 0 when every path was identified, -1 otherwise.
int RunDriveInfo(const std::vector<std::string>& paths);
// The same with the job settings that change drive grouping.
int RunDriveInfo(const std::vector<std::string>& paths, int netDrvMode, const std::string& driveMap,
                 const std::string& raidMap);

}  // namespace tvc
