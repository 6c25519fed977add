#include "digest/digest.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <openssl/err.h>  // the POSIX build's digests come from libcrypto
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/format.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

constexpr DigestType kAllTypes[] = {DigestType::SHA1,     DigestType::MD5,     DigestType::SHA256,
                                    DigestType::XXHASH,   DigestType::XXH3,    DigestType::SHA512,
                                    DigestType::SHA3_256, DigestType::SHA3_512};

// The algorithms this system offers: all eight, except SHA-3 where the Windows build's CNG
// lacks it (Windows before 11 24H2, and Wine); what is left out is said once.
std::vector<DigestType> TypesHere() {
  std::vector<DigestType> types;
  for (DigestType t : kAllTypes) {
#if defined(_WIN32)
    bool sha3 = t == DigestType::SHA3_256 || t == DigestType::SHA3_512;
    if (sha3 && !TDigest().Init(t)) {
      static bool said = false;
      if (!said) std::printf("[ SKIPPED  ] SHA-3: not offered by this system's CNG\n");
      said = true;
      continue;
    }
#endif
    types.push_back(t);
  }
  return types;
}

bool OfferedHere(DigestType t) {
  for (DigestType h : TypesHere())
    if (h == t) return true;
  return false;
}

// The 1 MiB pattern of the known-answer table: byte i is i % 251 (251 is prime, so the
// pattern does not repeat at any power-of-two block size).
std::string Pattern1MiB() {
  std::string s(1 << 20, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

struct KnownAnswer {
  DigestType type;
  const char* empty;    // ""
  const char* abc;      // "abc"
  const char* pattern;  // Pattern1MiB()
};

// Published values for the empty message and "abc" (FIPS 180-4 and FIPS 202 examples,
// RFC 1321, the xxHash reference). The 1 MiB pattern values were computed when this test was
// written, outside the code under test: the pattern was written to a file by
//   python3 -c "import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(1<<20)))"
// and hashed with OpenSSL 3.0 (`openssl dgst -sha1|-md5|-sha256|-sha512|-sha3-256|-sha3-512`)
// and xxhsum 0.8.1 (`xxhsum -H1` for XXH64, `xxhsum -H2` for XXH128).
const KnownAnswer kKnownAnswers[] = {
    {DigestType::SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "a9993e364706816aba3e25717850c26c9cd0d89d", "c2fc4cb20f1301a6b0dd211c19e69a13925dbe40"},
    {DigestType::MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
     "8f293a2f6c19b345152f7a49bb4c643c"},
    {DigestType::SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "631b84027d6b9e52b539c4e8373622d23032dfadc64d60af87339c9037e4f769"},
    {DigestType::XXHASH, "ef46db3751d8e999", "44bc2cf5ad770999", "89ac0399c4464a31"},
    {DigestType::XXH3, "99aa06d3014798d86001c324468d497f", "06b05ab6733a618578af5f94892f3950",
     "53738d98098cabba6e0d7ac36b8c10ff"},
    {DigestType::SHA512,
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "67dad569eefc986a3b2424f5516d5a0284bb53d7b52d75f5ed881a6830a95765"
     "ccc82bc48752fb693422579f11dc9a400561ec1885af9eeef703dbbd312d4fd0"},
    {DigestType::SHA3_256, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a",
     "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532",
     "eec77e4d80484c04a505e6203c3822c67e13ce186fec1ea01e56961dcd7261ca"},
    {DigestType::SHA3_512,
     "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
     "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26",
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
     "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0",
     "d4f59cf8ca6f21828cd4310889c984f2ad2fec66fb953c3999e8c00903c8cbbd"
     "5fd12a4779b775822ff8ef28bbc796af9af4a1d4ab49d43d1b2bdd9e86461371"},
};

// The hex text of the value of `d` after feeding `data` in pieces of at most `piece` bytes;
// "(failed)" when an operation failed.
std::string DigestHex(TDigest& d, const std::string& data, size_t piece) {
  for (size_t off = 0; off < data.size(); off += piece) {
    size_t n = std::min(piece, data.size() - off);
    if (!d.Update(data.data() + off, n)) return "(update failed)";
  }
  uint8_t v[kMaxDigestSize];
  if (!d.GetVal(v)) return "(getval failed)";
  return bin2hexstr(v, static_cast<size_t>(d.GetDigestSize()));
}

std::string Hash(DigestType type, const std::string& data, size_t piece = SIZE_MAX) {
  TDigest d;
  if (!d.Init(type)) return "(init failed)";
  return DigestHex(d, data, piece);
}

// Every algorithm gives the published value for the empty message, "abc" and the 1 MiB
// pattern, with the xxHash values in canonical (big-endian) byte order.
TEST(TDigest, KnownAnswers) {
  const std::string pattern = Pattern1MiB();
  for (const auto& k : kKnownAnswers) {
    SCOPED_TRACE(std::string(DigestName(k.type)));
    if (!OfferedHere(k.type)) continue;
    EXPECT_EQ(Hash(k.type, ""), k.empty);
    EXPECT_EQ(Hash(k.type, "abc"), k.abc);
    EXPECT_EQ(Hash(k.type, pattern), k.pattern);
  }
}

// Feeding in pieces of any size (one byte, odd sizes across the algorithms' block and stripe
// boundaries, pieces larger than a block) gives the same value as one Update.
TEST(TDigest, PiecesGiveTheSameValue) {
  const std::string pattern = Pattern1MiB();
  for (const auto& k : kKnownAnswers) {
    if (!OfferedHere(k.type)) continue;
    SCOPED_TRACE(std::string(DigestName(k.type)));
    EXPECT_EQ(Hash(k.type, "abc", 1), k.abc);
    for (size_t piece : {3, 64, 4095, 65537}) EXPECT_EQ(Hash(k.type, pattern, piece), k.pattern);
  }
}

// GetVal right after Init gives the empty-message digest, equal to GetEmptyVal, which needs no
// library call; NONE writes nothing.
TEST(TDigest, EmptyValueMatchesGetEmptyVal) {
  for (const auto& k : kKnownAnswers) {
    if (!OfferedHere(k.type)) continue;
    SCOPED_TRACE(std::string(DigestName(k.type)));
    TDigest d(k.type);
    uint8_t fromLib[kMaxDigestSize], stored[kMaxDigestSize];
    ASSERT_TRUE(d.GetVal(fromLib));
    d.GetEmptyVal(stored);
    EXPECT_EQ(bin2hexstr(stored, d.GetDigestSize()), k.empty);
    EXPECT_EQ(bin2hexstr(fromLib, d.GetDigestSize()), k.empty);
  }
  uint8_t untouched[4] = {1, 2, 3, 4};
  TDigest::GetEmptyVal(DigestType::NONE, untouched);
  EXPECT_EQ(bin2hexstr(untouched, 4), "01020304");
}

// A second GetVal without Reset fails and writes nothing; after Reset the next value covers
// only the data fed since.
TEST(TDigest, ValueIsTakenOncePerMessage) {
  for (DigestType type : TypesHere()) {
    SCOPED_TRACE(std::string(DigestName(type)));
    TDigest d(type);
    ASSERT_TRUE(d.Update("xyz", 3));
    uint8_t v[kMaxDigestSize];
    ASSERT_TRUE(d.GetVal(v));
    uint8_t again[kMaxDigestSize];
    memset(again, 0x5a, sizeof again);
    EXPECT_FALSE(d.GetVal(again));
    EXPECT_EQ(again[0], 0x5a);
    EXPECT_EQ(again[kMaxDigestSize - 1], 0x5a);
    // Feeding a finished message is refused too: its bytes would belong to no value.
    EXPECT_FALSE(d.Update("abc", 3));
    ASSERT_TRUE(d.Reset());
    EXPECT_EQ(DigestHex(d, "abc", 3), Hash(type, "abc"));
  }
}

// Reset with nothing fed since the start changes nothing; after Update it discards what was fed.
TEST(TDigest, ResetRestartsOnlyWhenNeeded) {
  TDigest d(DigestType::SHA256);
  ASSERT_TRUE(d.Reset());
  ASSERT_TRUE(d.Reset());
  ASSERT_TRUE(d.Update("garbage", 7));
  ASSERT_TRUE(d.Reset());
  EXPECT_EQ(DigestHex(d, "abc", 1), Hash(DigestType::SHA256, "abc"));
}

// Types outside 1..8 fail Init, have size 0 and the label "none", and every later operation
// fails until a good Init; the object is usable again afterwards.
TEST(TDigest, UnknownTypesAreRefused) {
  for (int32_t raw : {0, 9, -1, 255}) {
    SCOPED_TRACE(raw);
    auto type = static_cast<DigestType>(raw);
    TDigest d;
    EXPECT_FALSE(d.Init(type));
    EXPECT_EQ(d.GetDigestSize(), 0);
    EXPECT_EQ(TDigest::GetDigestSize(type), 0);
    EXPECT_EQ(DigestName(type), "none");
    EXPECT_FALSE(d.Update("abc", 3));
    EXPECT_FALSE(d.Reset());
    uint8_t v[kMaxDigestSize];
    EXPECT_FALSE(d.GetVal(v));
    ASSERT_TRUE(d.Init(DigestType::MD5));
    EXPECT_EQ(DigestHex(d, "abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  }
  // A fresh object has no algorithm: nothing can be fed or taken.
  TDigest fresh;
  EXPECT_EQ(fresh.GetType(), DigestType::NONE);
  EXPECT_FALSE(fresh.Update("", 0));
}

// Changing the type with Init replaces the state: values after each switch are those of the
// new algorithm (XXH3 -> SHA-256 gives 32 bytes), also when switching back.
TEST(TDigest, InitWithAnotherTypeSwitchesAlgorithm) {
  TDigest d(DigestType::XXH3);
  ASSERT_TRUE(d.Update("partial", 7));
  ASSERT_TRUE(d.Init(DigestType::SHA256));
  EXPECT_EQ(d.GetType(), DigestType::SHA256);
  EXPECT_EQ(d.GetDigestSize(), 32);
  EXPECT_EQ(DigestHex(d, "abc", 3), Hash(DigestType::SHA256, "abc"));
  ASSERT_TRUE(d.Init(DigestType::SHA512));
  EXPECT_EQ(DigestHex(d, "abc", 2), Hash(DigestType::SHA512, "abc"));
  ASSERT_TRUE(d.Init(DigestType::XXH3));
  EXPECT_EQ(DigestHex(d, "abc", 1), "06b05ab6733a618578af5f94892f3950");
  // Init with the same type in the middle of a message starts over.
  ASSERT_TRUE(d.Reset());
  ASSERT_TRUE(d.Update("partial", 7));
  ASSERT_TRUE(d.Init(DigestType::XXH3));
  EXPECT_EQ(DigestHex(d, "abc", 3), "06b05ab6733a618578af5f94892f3950");
}

// One object digests many messages in a row, as the engine does per file.
TEST(TDigest, ReusedAcrossMessages) {
  for (const auto& k : kKnownAnswers) {
    if (!OfferedHere(k.type)) continue;
    SCOPED_TRACE(std::string(DigestName(k.type)));
    TDigest d(k.type);
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(d.Reset());
      EXPECT_EQ(DigestHex(d, "abc", 2), k.abc);
      ASSERT_TRUE(d.Reset());
      EXPECT_EQ(DigestHex(d, "", 1), k.empty);
    }
  }
}

// A moved-to object carries on with the message; the moved-from one has no algorithm.
TEST(TDigest, MoveKeepsTheRunningMessage) {
  TDigest a(DigestType::SHA1);
  ASSERT_TRUE(a.Update("ab", 2));
  TDigest b(std::move(a));
  EXPECT_EQ(a.GetType(), DigestType::NONE);  // NOLINT(bugprone-use-after-move): defined state
  EXPECT_FALSE(a.Update("c", 1));
  EXPECT_EQ(DigestHex(b, "c", 1), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Several threads starting their first XXH3 digest at once all get the right value: the
// library's dispatch table is filled once, before any of them uses it.
TEST(TDigest, ConcurrentFirstUseOfXxh3) {
  const std::string pattern = Pattern1MiB();
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = Hash(DigestType::XXH3, pattern, 65536); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "53738d98098cabba6e0d7ac36b8c10ff");
}

#if !defined(_WIN32)
// When libcrypto cannot provide an algorithm (a configuration that loads no digest provider),
// Init fails, nothing can be fed or taken, and libcrypto's error queue is left empty; the
// xxHash algorithms, which do not depend on it, still work. Runs in a fresh process, because
// libcrypto reads its configuration once, at its first use.
TEST(TDigestDeathTest, CryptoLibraryWithoutDigests) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir dir;
  testing::WriteFile(dir / "openssl.cnf",
                     "openssl_conf = openssl_init\n"
                     "[openssl_init]\nproviders = provider_sect\n"
                     "[provider_sect]\nbase = base_sect\n"
                     "[base_sect]\nactivate = 1\n");
  const std::string conf = dir / "openssl.cnf";
  EXPECT_EXIT(
      {
        setenv("OPENSSL_CONF", conf.c_str(), 1);
        TDigest d;
        uint8_t v[kMaxDigestSize];
        bool refused = !d.Init(DigestType::SHA256) && !d.Update("abc", 3) && !d.GetVal(v) &&
                       !d.Reset() && ERR_peek_error() == 0;
        bool xxh3 = d.Init(DigestType::XXH3) && DigestHex(d, "abc", 3) == kKnownAnswers[4].abc;
        exit(refused && xxh3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif  // !_WIN32

}  // namespace
}  // namespace tvc
