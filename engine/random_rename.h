// Random renames of wipe-delete: before an entry is removed, its name is replaced by random
// characters of the same length, so that the directory no longer tells what was there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/env.h"
#include "engine/remove_at.h"

namespace tvc {

// A random name of `length` characters from "0-9A-Za-z@$" (6 bits of generator output each,
// at most ten per 64-bit value). When `like` contains a '.', a '.' stands at the same distance
// from the end as its last one, so "report.pdf" keeps a three-character extension position:
// 10 characters with '.' at index 6.
std::string RandomNameLike(const std::string& like, size_t length,
                           const std::function<uint64_t()>& next);

// Renames the entry `name` of `parent` to a random name of the same length that is not taken
// (never replacing an entry); after 128 taken names at one length the name grows by one
// character, up to 255. True with the new name in *newName; false when the name is 256
// characters or more, or the file system refuses the rename (the entry keeps its name).
bool RandomRename(Env* env, DelParent& parent, const std::string& name, std::string* newName);

}  // namespace tvc
