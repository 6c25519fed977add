// Forced operations on destination entries that resist the plain calls: a read-only file, a
// directory without write permission for its owner, a name already taken by a link. Each
// escalation happens only after the plain call failed, and never touches anything but the entry
// and its directory (callers pass destination entries only).
#pragma once

#include <cstdint>
#include <string>

#include "engine/env.h"
#include "platform/file.h"

namespace tvc {

// Force bits.
inline constexpr uint32_t FORCE_RESET_ACL = 0x1;   // reset the access list to inherited only
inline constexpr uint32_t FORCE_GRANT_USER = 0x2;  // grant the current user full access
inline constexpr uint32_t FORCE_WAIT_EMPTY = 0x4;  // directories: wait for the tree to empty
inline constexpr uint32_t FORCE_ATTR = 0x100;      // clear the read-only state and retry

// Each operation names its entry by `name` inside the open directory `dir`, which is what a
// walk through directory handles uses: nothing on the way to the entry is resolved again, and
// a link there is never followed.

// Removes the file, link, FIFO, socket or device `name` (never a directory, never a link's
// target). With FORCE_ATTR a refusal makes `dir` writable for its owner for one more try, and
// gives it back its mode afterwards.
Status ForceDeleteFile(Env* env, const platform::Dir& dir, const std::string& name, uint32_t force);
// Makes `name` the symbolic link -> `target`. A link that already points there is left as it
// is; a link elsewhere, a file, FIFO, socket or device is removed (FORCE_ATTR) and the link
// made anew; a directory is never removed for it (fails as kIsDirectory).
Status PlaceSymlink(Env* env, const platform::Dir& dir, const std::string& name,
                    const std::string& target);

}  // namespace tvc
