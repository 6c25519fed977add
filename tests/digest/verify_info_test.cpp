#include "digest/verify_info.h"

#include <gtest/gtest.h>

#include <string>

#include "digest/digest.h"
#include "platform/time.h"
#include "support/format.h"

namespace tvc {
namespace {

constexpr DigestType kAllTypes[] = {DigestType::SHA1,     DigestType::MD5,     DigestType::SHA256,
                                    DigestType::XXHASH,   DigestType::XXH3,    DigestType::SHA512,
                                    DigestType::SHA3_256, DigestType::SHA3_512};

// 2024-05-01 13:45:02 and 2024-04-30 09:00:00 as FILETIME, with made-up local calendars (the
// formatter prints what it is given; the zone conversion is the caller's).
constexpr int64_t kWriteTime = 133590447020000000;
constexpr int64_t kFileTime = 133589412000000000;
constexpr platform::CalendarTime kWriteLocal{2024, 5, 1, 15, 45, 2, 0};
constexpr platform::CalendarTime kFileLocal{2024, 4, 30, 11, 0, 0, 0};

// A digest of `type` whose bytes count up from `first`.
std::string Bytes(DigestType type, uint8_t first) {
  std::string s(GetDigestSize(type), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(first + i);
  return s;
}
const uint8_t* U8(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

VerifyInfoFields Fields(VerifyInfoStatus status, DigestType type, const std::string& expected,
                        const std::string& found, int64_t size = 5) {
  VerifyInfoFields f;
  f.status = status;
  f.writeTime = kWriteTime;
  f.writeLocal = kWriteLocal;
  f.ftime = kFileTime;
  f.ftimeLocal = kFileLocal;
  f.size = size;
  f.type = type;
  f.expected = U8(expected);
  f.found = U8(found);
  return f;
}

// A verified 5-byte file with XXH3: status "done", the time items, size=5 and "xxh3=" with 32
// lower-case hex digits, byte for byte.
TEST(VerifyInfo, DoneRecordText) {
  uint8_t digest[16];
  TDigest::GetEmptyVal(DigestType::XXH3, digest);
  std::string d(reinterpret_cast<char*>(digest), 16);
  EXPECT_EQ(FormatVerifyInfo(Fields(VerifyInfoStatus::kDone, DigestType::XXH3, d, "")),
            "{done=20240501-154502(0x1da9bcdc4034300), ftime=20240430-110000(0x1da9adcc8036800), "
            "size=5, xxh3=99aa06d3014798d86001c324468d497f}");
}

// After a mismatch the record has status "error" and ends with "(src=", the expected digest,
// ", dst=", the digest found, ")" and "}".
TEST(VerifyInfo, ErrorRecordText) {
  std::string src = Bytes(DigestType::XXHASH, 0xa0), dst = Bytes(DigestType::XXHASH, 0x01);
  EXPECT_EQ(FormatVerifyInfo(Fields(VerifyInfoStatus::kError, DigestType::XXHASH, src, dst)),
            "{error=20240501-154502(0x1da9bcdc4034300), ftime=20240430-110000(0x1da9adcc8036800), "
            "size=5, xxhash(src=a0a1a2a3a4a5a6a7, dst=0102030405060708)}");
}

// Every algorithm's "done" record parses back to its times, size, algorithm and digest.
TEST(VerifyInfo, RoundTripEveryAlgorithm) {
  for (DigestType type : kAllTypes) {
    SCOPED_TRACE(std::string(DigestName(type)));
    std::string d = Bytes(type, 0xc3);
    std::string text =
        FormatVerifyInfo(Fields(VerifyInfoStatus::kDone, type, d, "", 1234567890123LL));
    VerifyInfo info;
    ASSERT_TRUE(ParseVerifyInfo(text, &info)) << text;
    EXPECT_EQ(info.type, type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.digest), d.size()), d);
    EXPECT_EQ(info.size, 1234567890123LL);
    EXPECT_EQ(info.doneTime, kWriteTime);
    EXPECT_EQ(info.ftime, kFileTime);
  }
}

// The longest records (SHA3-512, error with both digests, largest size and times) stay within
// what readers accept, and an "error" record is refused: it holds no digest to vouch for the file.
TEST(VerifyInfo, LongestRecordsFitAndErrorRecordsAreRefused) {
  std::string a = Bytes(DigestType::SHA3_512, 0), b = Bytes(DigestType::SHA3_512, 7);
  VerifyInfoFields f = Fields(VerifyInfoStatus::kError, DigestType::SHA3_512, a, b, INT64_MAX);
  f.writeTime = f.ftime = -1;  // prints as 16 hex digits
  f.writeLocal = f.ftimeLocal = {30828, 12, 31, 23, 59, 59, 0};
  std::string error = FormatVerifyInfo(f);
  EXPECT_LE(error.size(), kVerifyInfoMaxRead);
  VerifyInfo info;
  EXPECT_FALSE(ParseVerifyInfo(error, &info)) << error;
  EXPECT_EQ(info.type, DigestType::NONE);

  f.status = VerifyInfoStatus::kDone;
  std::string done = FormatVerifyInfo(f);
  ASSERT_TRUE(ParseVerifyInfo(done, &info)) << done;
  EXPECT_EQ(info.ftime, -1);
  EXPECT_EQ(info.size, INT64_MAX);
}

// MakeVerifyInfo stamps the record with the current time and shows the file's time in the
// local zone; the record parses back to the values given.
TEST(VerifyInfo, MakeStampsTheCurrentTime) {
  std::string d = Bytes(DigestType::SHA256, 9);
  int64_t before = platform::NowFileTime();
  std::string text =
      MakeVerifyInfo(VerifyInfoStatus::kDone, kFileTime, 42, DigestType::SHA256, U8(d), nullptr);
  int64_t after = platform::NowFileTime();
  VerifyInfo info;
  ASSERT_TRUE(ParseVerifyInfo(text, &info)) << text;
  EXPECT_GE(info.doneTime, before);
  EXPECT_LE(info.doneTime, after);
  platform::CalendarTime local = platform::LocalCalendar(kFileTime);
  EXPECT_NE(text.find(Fmt(", ftime=%04d%02d%02d-%02d%02d%02d(0x", local.year, local.month,
                          local.day, local.hour, local.minute, local.second)),
            std::string::npos)
      << text;
  EXPECT_EQ(info.size, 42);
}

const char kGood[] =
    "{done=20240501-154502(0x1da9bcdc4034300), ftime=20240430-110000(0x1da9adcc8036800), "
    "size=5, xxhash=a0a1a2a3a4a5a6a7}";

// Forms that readers accept besides the writer's own.
TEST(VerifyInfo, AcceptedVariants) {
  struct {
    const char* what;
    std::string text;
    DigestType type;
  } cases[] = {
      // The writer's own text.
      {"as written", kGood, DigestType::XXHASH},
      // MD5 records are written for MD5 jobs, so they must be readable too.
      {"md5", "{done=x(0x1), ftime=x(0x2), size=0, md5=d41d8cd98f00b204e9800998ecf8427e}",
       DigestType::MD5},
      // Upper-case hex is the same digest.
      {"upper-case hex", "{size=5, xxhash=A0A1A2A3A4A5A6A7}", DigestType::XXHASH},
      // Items need no blank after the comma; unknown items are skipped.
      {"no blanks, extra item", "{size=5,note=hello,xxhash=a0a1a2a3a4a5a6a7}", DigestType::XXHASH},
      // Only the digest item is required.
      {"digest only", "{xxhash=a0a1a2a3a4a5a6a7}", DigestType::XXHASH},
      // Exactly the largest length a reader takes.
      {"512 bytes", "{xxhash=a0a1a2a3a4a5a6a7, pad=" + std::string(512 - 31, 'p') + "}",
       DigestType::XXHASH},
  };
  for (const auto& c : cases) {
    VerifyInfo info;
    EXPECT_TRUE(ParseVerifyInfo(c.text, &info)) << c.what;
    EXPECT_EQ(info.type, c.type) << c.what;
  }
  VerifyInfo info;
  ASSERT_TRUE(ParseVerifyInfo(kGood, &info));
  EXPECT_EQ(bin2hexstr(info.digest, 8), "a0a1a2a3a4a5a6a7");
}

// Every malformed form is refused.
TEST(VerifyInfo, MalformedRecordsAreRefused) {
  const std::string good = kGood;
  struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty text", ""},
      {"braces only", "{}"},
      {"no opening brace", good.substr(1)},
      {"no closing brace", good.substr(0, good.size() - 1)},
      {"trailing NUL", good + std::string(1, '\0')},
      {"trailing line end", good + "\n"},
      {"longer than 512 bytes",
       "{xxhash=a0a1a2a3a4a5a6a7, pad=" + std::string(512 - 30, 'p') + "}"},
      {"done without 0x", "{done=20240501-154502(1da9), xxhash=a0a1a2a3a4a5a6a7}"},
      {"ftime with a bad hex digit", "{ftime=x(0x1dg), xxhash=a0a1a2a3a4a5a6a7}"},
      {"ftime without closing parenthesis", "{ftime=x(0x1d, xxhash=a0a1a2a3a4a5a6a7}"},
      {"ftime with no digits", "{ftime=x(0x), xxhash=a0a1a2a3a4a5a6a7}"},
      {"ftime with 17 hex digits", "{ftime=x(0x10000000000000000), xxhash=a0a1a2a3a4a5a6a7}"},
      {"negative size", "{size=-5, xxhash=a0a1a2a3a4a5a6a7}"},
      {"size with letters", "{size=5k, xxhash=a0a1a2a3a4a5a6a7}"},
      {"empty size", "{size=, xxhash=a0a1a2a3a4a5a6a7}"},
      {"size beyond 64 bits", "{size=99999999999999999999, xxhash=a0a1a2a3a4a5a6a7}"},
      {"digest one byte short", "{xxhash=a0a1a2a3a4a5a6}"},
      {"digest one byte long", "{xxhash=a0a1a2a3a4a5a6a7a8}"},
      {"digest with an odd digit count", "{xxhash=a0a1a2a3a4a5a6a}"},
      {"digest with a non-hex digit", "{xxhash=a0a1a2a3a4a5a6az}"},
      {"digest with a trailing blank", "{xxhash=a0a1a2a3a4a5a6a7 }"},
      {"two digests", "{xxhash=a0a1a2a3a4a5a6a7, xxhash=0000000000000000}"},
      {"two sizes", "{size=5, size=6, xxhash=a0a1a2a3a4a5a6a7}"},
      {"no digest item", "{done=x(0x1), ftime=x(0x2), size=5}"},
      {"digest of no algorithm", "{done=x(0x1), size=0, none=}"},
      {"upper-case algorithm name", "{XXHASH=a0a1a2a3a4a5a6a7}"},
  };
  for (const auto& c : cases) {
    VerifyInfo info;
    EXPECT_FALSE(ParseVerifyInfo(c.text, &info)) << c.what;
  }
}

// The compatibility value: sixteen zero bytes in an XXH3 record of an empty file, and nothing
// else.
TEST(VerifyInfo, LegacyEmptyXxh3) {
  struct {
    const char* what;
    const char* text;
    bool legacy;
  } cases[] = {
      {"zeros, empty file", "{size=0, xxh3=00000000000000000000000000000000}", true},
      {"zeros, non-empty file", "{size=1, xxh3=00000000000000000000000000000000}", false},
      {"real empty digest", "{size=0, xxh3=99aa06d3014798d86001c324468d497f}", false},
      {"zeros of another algorithm", "{size=0, md5=00000000000000000000000000000000}", false},
  };
  for (const auto& c : cases) {
    VerifyInfo info;
    ASSERT_TRUE(ParseVerifyInfo(c.text, &info)) << c.what;
    EXPECT_EQ(IsLegacyEmptyXxh3(info), c.legacy) << c.what;
  }
}

}  // namespace
}  // namespace tvc
