// One job split across several machines ("--part=K/N"): every machine runs the same command
// line with its own K, and each works only on the entries whose share is K.
//
// The share of an entry is a hash of its path relative to the source directory (the UTF-8
// bytes as the source spells them, '/' between the components, no leading or trailing '/'),
// so that every machine, whatever the order of its listings and whatever its platform, puts
// an entry into the same share. The hash is XXH3-64 with seed 0; share = hash mod N, plus 1.
// Changing it would make parts of one job that run different versions disagree: the unit
// test pins the shares of a few paths.
//
// Who does what (docs/scale-out.md says it for the user):
//  - a file, a link and any other non-directory entry: the part of its share alone (copy,
//    sync removal, move removal);
//  - a directory: every part enters it; a part makes it at the destination when it copies
//    something into it, or when it owns the directory's own name (so that empty directories
//    are made once); the directory's times are set by each part that made or filled it,
//    after its own entries, so the last one leaves the source's times;
//  - a directory to be removed (a sync's destination-only directory, a moved source
//    directory): every part that has something below it tries to remove it after its own
//    entries; one that is not empty yet is left to the others without an error, and the
//    part whose try finds it empty removes and counts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvc {

struct JobPart {
  int32_t index = 1;  // K, 1..count
  int32_t count = 1;  // N; 1 is the whole job
  // Whether the job is split at all (one part of one is the whole job).
  bool split() const { return count > 1; }
};

// XXH3-64 (seed 0) of `relPath`, where `sep` is the separator the path uses; it is hashed as
// if written with '/'.
uint64_t PartHash(std::string_view relPath, char sep = '/');
// The share (1..count) of the entry at `relPath`; 1 when count is below 2.
int32_t PartOf(std::string_view relPath, int32_t count, char sep = '/');
// Whether `part` works on the entry at `relPath`.
bool InPart(const JobPart& part, std::string_view relPath, char sep = '/');

// Reads "K/N" (decimal, 1 <= K <= N, N at most kMaxPartCount). False when the text is not one.
inline constexpr int32_t kMaxPartCount = 1000000;
bool ParsePartText(std::string_view text, JobPart* out);
// "K/N".
std::string PartText(const JobPart& part);

}  // namespace tvc
