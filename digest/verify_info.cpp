/*
 * Builds and reads the text record of one verification: a brace-enclosed, comma-separated list of
 * a done or error time item, the file's ftime, its size and a "<name>=<hex>" digest. Each time
 * item shows local calendar fields for reading and the raw 64-bit time in hex, and only the hex is
 * parsed back. ParseVerifyInfo splits the record at commas, hands each item to ParseItem by its
 * prefix, uses seen bits to reject a repeated item and succeeds only when a digest item was found.
 */
#include "digest/verify_info.h"

#include <cstring>

#include "support/format.h"

namespace tvc {
namespace {

// "YYYYMMDD-hhmmss(0x<hex>)", the shape of both time items.
std::string TimeItem(const platform::CalendarTime& c, int64_t fileTime) {
  return Fmt("%04d%02d%02d-%02d%02d%02d(0x%llx)", c.year, c.month, c.day, c.hour, c.minute,
             c.second, static_cast<unsigned long long>(fileTime));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The FILETIME of a time item: the hex digits after the first "0x", which must be followed by
// ")" and the end of the item.
bool ParseTimeItem(std::string_view item, int64_t* out) {
  size_t at = item.find("0x");
  if (at == std::string_view::npos) return false;
  std::string_view digits = item.substr(at + 2);
  // Between two and seventeen characters ending in ")" leaves one to sixteen hex digits, which fit
  // 64 bits; "(0x1a)" yields 26.
  if (digits.size() < 2 || digits.size() > 17 || digits.back() != ')') return false;
  digits.remove_suffix(1);
  uint64_t v = 0;
  for (char c : digits) {
    int d = HexValue(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *out = static_cast<int64_t>(v);
  return true;
}

bool ParseSize(std::string_view digits, int64_t* out) {
  if (digits.empty() || digits.size() > 19) return false;  // 19 digits always fit in int64
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// Exactly two hex digits per digest byte.
bool ParseDigest(std::string_view hex, DigestType type, uint8_t* out) {
  // The hex must be exactly twice the algorithm's size, e.g. 32 characters for MD5.
  if (hex.size() != 2 * static_cast<size_t>(GetDigestSize(type))) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// The algorithm of a digest item "<name>=<hex>", or NONE; *hex gets the text after "=".
DigestType DigestItem(std::string_view item, std::string_view* hex) {
  size_t eq = item.find('=');
  if (eq == std::string_view::npos) return DigestType::NONE;
  *hex = item.substr(eq + 1);
  return DigestTypeFromName(item.substr(0, eq));
}

// Which items a record had, so that none is accepted twice.
enum Seen : unsigned { kSeenDone = 1, kSeenFtime = 2, kSeenSize = 4, kSeenDigest = 8 };

bool Mark(unsigned* seen, unsigned bit) {
  if (*seen & bit) return false;
  *seen |= bit;
  return true;
}

// One item with its leading spaces removed. False when the item is malformed.
bool ParseItem(std::string_view item, VerifyInfo* out, unsigned* seen) {
  // Each known item is marked before it is parsed, so a second "done=", "ftime=" or "size=" fails
  // the record.
  if (item.starts_with("done="))
    return Mark(seen, kSeenDone) && ParseTimeItem(item.substr(5), &out->doneTime);
  if (item.starts_with("ftime="))
    return Mark(seen, kSeenFtime) && ParseTimeItem(item.substr(6), &out->ftime);
  if (item.starts_with("size="))
    return Mark(seen, kSeenSize) && ParseSize(item.substr(5), &out->size);
  std::string_view hex;
  DigestType type = DigestItem(item, &hex);
  // Unknown names land here, including the "error=" item and the "sha1(src" and "dst=" pieces of
  // an error record's tail, so an error record never has a digest item and does not parse.
  if (type == DigestType::NONE) return true;  // an item of another kind: skipped
  if (!Mark(seen, kSeenDigest) || !ParseDigest(hex, type, out->digest)) return false;
  out->type = type;
  return true;
}

}  // namespace

std::string FormatVerifyInfo(const VerifyInfoFields& f) {
  const size_t n = static_cast<size_t>(GetDigestSize(f.type));
  // A done record holds the one expected digest; any other status shows both source and
  // destination digests.
  const bool done = f.status == VerifyInfoStatus::kDone;
  std::string name(DigestName(f.type));
  std::string tail =
      done ? "=" + bin2hexstr(f.expected, n)
           : "(src=" + bin2hexstr(f.expected, n) + ", dst=" + bin2hexstr(f.found, n) + ")";
  return Fmt("{%s=%s, ftime=%s, size=%lld, %s%s}", done ? "done" : "error",
             TimeItem(f.writeLocal, f.writeTime).c_str(), TimeItem(f.ftimeLocal, f.ftime).c_str(),
             static_cast<long long>(f.size), name.c_str(), tail.c_str());
}

std::string MakeVerifyInfo(VerifyInfoStatus status, int64_t ftime, int64_t size, DigestType type,
                           const uint8_t* expected, const uint8_t* found) {
  VerifyInfoFields f;
  f.status = status;
  f.writeTime = platform::NowFileTime();
  f.writeLocal = platform::LocalCalendar(f.writeTime);
  f.ftime = ftime;
  f.ftimeLocal = platform::LocalCalendar(ftime);
  f.size = size;
  f.type = type;
  f.expected = expected;
  f.found = found;
  return FormatVerifyInfo(f);
}

bool ParseVerifyInfo(std::string_view text, VerifyInfo* out) {
  *out = VerifyInfo{};
  if (text.size() < 2 || text.size() > kVerifyInfoMaxRead || text.front() != '{' ||
      text.back() != '}')
    return false;
  std::string_view rest = text.substr(1, text.size() - 2);
  unsigned seen = 0;
  for (;;) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // Only leading spaces are removed, matching the ", " that FormatVerifyInfo writes between
    // items.
    item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
    if (!ParseItem(item, out, &seen)) return false;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Time and size items are optional; only a digest item is required.
  return (seen & kSeenDigest) != 0;
}

// True only for an XXH3 record of a zero-byte file whose 16 digest bytes are all zero.
bool IsLegacyEmptyXxh3(const VerifyInfo& info) {
  if (info.type != DigestType::XXH3 || info.size != 0) return false;
  static const uint8_t kZero[16] = {};
  return memcmp(info.digest, kZero, sizeof kZero) == 0;
}

}  // namespace tvc
