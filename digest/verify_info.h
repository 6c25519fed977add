// The verification record kept with a verified file: when it was verified, the file's time and
// size, and its digest. It is one line of ASCII text without line end or NUL, for example
//
//   {done=20240501-134502(0x1da9bcdc4034300), ftime=20240430-090000(0x1da9adcc8036800),
//    size=5, xxh3=99aa06d3014798d86001c324468d497f}
//
// (one line in the file, broken here for width; times shown in the local zone, here UTC). After a
// failed verification the status is "error" and the digest item is "<name>(src=<expected>,
// dst=<found>)". On Linux the record is the extended attribute "user.tv_verify"; on Windows the
// named stream ":tv_verify".
//
// This file only turns records into text and back; reading and writing the attribute, and
// keeping the file's last-write time while doing so, is the engine's part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "digest/digest_type.h"
#include "platform/time.h"

namespace tvc {

// Where the record lives: the attribute name in the platform's extended-attribute interface
// (the Windows back-end maps the "user." name space onto named streams).
inline constexpr std::string_view kVerifyInfoAttr = "user.tv_verify";
// Readers look at no more than this many bytes; a longer record is refused.
inline constexpr size_t kVerifyInfoMaxRead = 512;

enum class VerifyInfoStatus { kDone, kError };

// Everything a record says, as the writer knows it. Times are FILETIME (UTC); the calendar
// fields are the same moments in the local time zone, which the record shows beside them.
struct VerifyInfoFields {
  VerifyInfoStatus status = VerifyInfoStatus::kDone;
  int64_t writeTime = 0;  // when the record was made
  platform::CalendarTime writeLocal;
  int64_t ftime = 0;  // the file's last-write time (the source's, as copied)
  platform::CalendarTime ftimeLocal;
  int64_t size = 0;
  DigestType type = DigestType::NONE;
  const uint8_t* expected = nullptr;  // the digest the file must have (kDone: its digest)
  const uint8_t* found = nullptr;     // kError only: the digest read back
};

// The record text of `f`. REQUIRES: expected (and, for kError, found) point to
// GetDigestSize(f.type) bytes. Every record of a real algorithm fits in kVerifyInfoMaxRead.
std::string FormatVerifyInfo(const VerifyInfoFields& f);

// The record of a verification that ends now: the writing time is the current time, and both
// times are shown in the local time zone.
std::string MakeVerifyInfo(VerifyInfoStatus status, int64_t ftime, int64_t size, DigestType type,
                           const uint8_t* expected, const uint8_t* found);

// What a reader takes from a record.
struct VerifyInfo {
  int64_t doneTime = 0;  // 0 when the record has no "done=" item (an "error" record)
  int64_t ftime = 0;
  int64_t size = 0;
  DigestType type = DigestType::NONE;  // NONE when no digest item was found
  uint8_t digest[kMaxDigestSize] = {};
};

// Parses a record. True when it is well formed and holds a digest of a known algorithm
// ("xxh3=", "xxhash=", "md5=", "sha1=", "sha256=", "sha512=", "sha3_256=", "sha3_512="). False
// for a text that is longer than kVerifyInfoMaxRead, not enclosed in braces, has a "done=" or
// "ftime=" item without "(0x<1 to 16 hex digits>)" at its end, a "size=" that is not a decimal
// number, a digest of the wrong length or with a non-hex digit, an item given twice, or no
// digest item at all (an "error" record has none: it cannot vouch for the file). Items of
// other names are skipped. *out is filled as far as the parse got.
bool ParseVerifyInfo(std::string_view text, VerifyInfo* out);

// True when `info` is an XXH3 record of an empty file holding sixteen zero bytes: the value an
// earlier record format stored for empty files. Readers accept it as a match for an empty file.
bool IsLegacyEmptyXxh3(const VerifyInfo& info);

}  // namespace tvc
