// The text of one per-file record of the listing buffer (the file log).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "digest/digest_type.h"

namespace tvc {

// The digest shown in a record: " xxh3=<hex>" inside the angle brackets (the algorithm's name
// in upper case with FL_DIGEST_UPPER).
struct RecordDigest {
  DigestType type = DigestType::NONE;
  const uint8_t* bytes = nullptr;  // GetDigestSize(type) bytes
};

// One record with its CR LF: "+ /dst/a.txt   <20231114-221320 1,234>" for a written file
// (local time, size with thousands separators), "+ /dst/dir/" for a created directory,
// " ->" after a link, "-" in front of a deletion, and so on by the FL_* bits of `kind`. A
// negative time or size is left out; links and hard links never show a size or digest.
// `digest` (when given) follows the size; `note` (when not empty) follows the whole record,
// after a blank. FL_ERRMSG records are the text itself.
std::string FormatFileRecord(const std::string& path, uint32_t kind, int64_t lastWrite,
                             int64_t fileSize, const RecordDigest* digest = nullptr,
                             std::string_view note = {});

}  // namespace tvc
