// Limits of the running process that a copy of deep trees runs into.
#pragma once

#include <cstdint>

namespace tvc::platform {

// Lets the process hold as many open files as the system allows it: the walk of a tree keeps
// one open directory per level and per walker, so a deep tree needs more than the usual
// default of 1024. Raises the soft limit of open descriptors to the hard limit (never lowers
// it). Returns the limit in force afterwards: UINT64_MAX when the system sets none (Windows:
// handles are not limited per process in this way), 0 when it cannot be read. Nothing else
// changes, whatever the result. Call once, early, from the main thread, before other threads
// open files.
uint64_t RaiseOpenFileLimit();

}  // namespace tvc::platform
