// The request that removes a destination entry of a sync (REQ_DELETE).
//
// The reader decides which destination entries go (those without a source counterpart, and
// those of another kind at a name the source uses); the writer removes them, in the order of
// its other requests, by name inside the destination directory it has open at that level.
// A directory is removed with everything below it, and the filter decides inside it too, so
// the request carries where the entry stands in the filter's view of the source: the source's
// index and the directory's path relative to the source directory. Its payload is the
// entry's listing record (minSize bytes), then SyncDeleteTrailer, then that relative path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_stat.h"
#include "engine/request.h"

namespace tvc {

struct SyncDeleteTrailer {
  int32_t srcIdx;      // the source whose filter record applies
  int32_t relDirLen;   // bytes of the relative path that follow
  int32_t partRelLen;  // bytes of the part path that follow it
};

// The payload for the destination entry `st` (its filterResult is the context of its
// entries), seen from source `srcIdx` in the directory `relDir` ("a/b/", or ""). `partRel`
// is, in a split job, the path of a destination-only directory relative to the source
// directory ("a/b/name"), whose entries are shared out among the parts; empty otherwise.
std::vector<char> PackSyncDelete(const FileStat& st, int32_t srcIdx, std::string_view relDir,
                                 std::string_view partRel = {});

// Reads the trailer of a queued REQ_DELETE. False when the payload does not hold one (a request
// of the test write mode, or a damaged one).
bool UnpackSyncDelete(ReqHeader* h, int32_t* srcIdx, std::string* relDir,
                      std::string* partRel = nullptr);

}  // namespace tvc
