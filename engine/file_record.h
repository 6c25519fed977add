// The text of one per-file record of the listing buffer (the file log).
#pragma once

#include <cstdint>
#include <string>

namespace tvc {

// One record with its CR LF: "+ /dst/a.txt   <20231114-221320 1,234>" for a written file
// (local time, size with thousands separators), "+ /dst/dir/" for a created directory,
// " ->" after a link, "-" in front of a deletion, and so on by the FL_* bits of `kind`. A
// negative time or size is left out; links and hard links never show a size. FL_ERRMSG
// records are the text itself.
std::string FormatFileRecord(const std::string& path, uint32_t kind, int64_t lastWrite,
                             int64_t fileSize);

}  // namespace tvc
