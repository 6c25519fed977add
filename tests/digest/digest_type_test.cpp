#include "digest/digest_type.h"

#include <gtest/gtest.h>

#include <string>

namespace tvc {
namespace {

// Every algorithm's stored value, digest size and three labels, exactly as records, log lines
// and the settings list show them.
TEST(DigestType, TableOfAlgorithms) {
  struct Row {
    int32_t value;
    DigestType type;
    int size;
    const char *lower, *upper, *display;
  } rows[] = {
      {0, DigestType::NONE, 0, "none", "NONE", ""},
      {1, DigestType::SHA1, 20, "sha1", "SHA1", "SHA-1"},
      {2, DigestType::MD5, 16, "md5", "MD5", "MD5"},
      {3, DigestType::SHA256, 32, "sha256", "SHA256", "SHA-256"},
      {4, DigestType::XXHASH, 8, "xxhash", "XXHASH", "xxHash"},
      {5, DigestType::XXH3, 16, "xxh3", "XXH3", "xxHash3(128bit)"},
      {6, DigestType::SHA512, 64, "sha512", "SHA512", "SHA-512"},
      {7, DigestType::SHA3_256, 32, "sha3_256", "SHA3_256", "SHA3-256"},
      {8, DigestType::SHA3_512, 64, "sha3_512", "SHA3_512", "SHA3-512"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.lower);
    EXPECT_EQ(static_cast<int32_t>(r.type), r.value);
    EXPECT_EQ(GetDigestSize(r.type), r.size);
    EXPECT_EQ(DigestName(r.type), r.lower);
    EXPECT_EQ(DigestNameUpper(r.type), r.upper);
    EXPECT_EQ(DigestDisplayName(r.type), r.display);
    EXPECT_LE(r.size, kMaxDigestSize);
    // Each real algorithm is found again by its lower-case label.
    EXPECT_EQ(DigestTypeFromName(r.lower), r.value == 0 ? DigestType::NONE : r.type);
  }
}

// Values outside 1..8 behave as NONE: no size, label "none", no display name.
TEST(DigestType, UnknownValuesBehaveAsNone) {
  for (int32_t raw : {-1, 9, 100, INT32_MIN}) {
    auto type = static_cast<DigestType>(raw);
    EXPECT_FALSE(IsDigestType(type)) << raw;
    EXPECT_EQ(GetDigestSize(type), 0) << raw;
    EXPECT_EQ(DigestName(type), "none") << raw;
    EXPECT_EQ(DigestNameUpper(type), "NONE") << raw;
    EXPECT_EQ(DigestDisplayName(type), "") << raw;
  }
}

// Names are matched exactly: upper case, prefixes, display names and "none" are no algorithm.
TEST(DigestType, NameLookupIsExact) {
  for (const char* name : {"XXH3", "xxh", "xxh3 ", "sha3-256", "SHA-256", "none", ""})
    EXPECT_EQ(DigestTypeFromName(name), DigestType::NONE) << name;
}

// The "hash_mode3" setting's numbering maps onto the algorithms; 4 is unused.
TEST(DigestType, HashModeSetting) {
  struct {
    int mode;
    DigestType type;
  } rows[] = {{0, DigestType::MD5},    {1, DigestType::SHA1},     {2, DigestType::SHA256},
              {3, DigestType::SHA512}, {4, DigestType::NONE},     {5, DigestType::XXHASH},
              {6, DigestType::XXH3},   {7, DigestType::SHA3_256}, {8, DigestType::SHA3_512},
              {-1, DigestType::NONE},  {9, DigestType::NONE}};
  for (const auto& r : rows) EXPECT_EQ(DigestTypeFromHashMode(r.mode), r.type) << r.mode;
}

}  // namespace
}  // namespace tvc
