/*
 * Assigns each entry of a split job to a share by hashing its relative path, and reads and writes
 * the "K/N" text. The hash always sees '/' between components, whatever separator the path uses,
 * so the same path spelled with another separator lands in the same share.
 */
#include "filter/part_share.h"

#include <xxhash.h>

#include <charconv>

namespace tvc {

uint64_t PartHash(std::string_view relPath, char sep) {
  if (sep == '/' || relPath.find(sep) == std::string_view::npos)
    return XXH3_64bits(relPath.data(), relPath.size());
  // Only a path that contains another separator is copied and rewritten before hashing; other
  // paths are hashed in place.
  std::string slashed(relPath);
  for (char& c : slashed)
    if (c == sep) c = '/';
  return XXH3_64bits(slashed.data(), slashed.size());
}

int32_t PartOf(std::string_view relPath, int32_t count, char sep) {
  if (count < 2) return 1;
  return static_cast<int32_t>(PartHash(relPath, sep) % static_cast<uint64_t>(count)) + 1;
}

bool InPart(const JobPart& part, std::string_view relPath, char sep) {
  return !part.split() || PartOf(relPath, part.count, sep) == part.index;
}

namespace {

bool ReadNumber(std::string_view text, int32_t* out) {
  // At most nine digits keeps the value within int32_t. The digit test also refuses a '-' that
  // from_chars would accept.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

bool ParsePartText(std::string_view text, JobPart* out) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  int32_t k = 0, n = 0;
  if (!ReadNumber(text.substr(0, slash), &k) || !ReadNumber(text.substr(slash + 1), &n))
    return false;
  // Example: "3/2" and "0/4" are refused, while "2/4" gives index 2 and count 4.
  if (n < 1 || n > kMaxPartCount || k < 1 || k > n) return false;
  out->index = k;
  out->count = n;
  return true;
}

std::string PartText(const JobPart& part) {
  return std::to_string(part.index) + "/" + std::to_string(part.count);
}

}  // namespace tvc
