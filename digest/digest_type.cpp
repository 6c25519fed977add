/*
 * Answers every size and name question from one table indexed by the DigestType value, with Row
 * sending values outside 1..8 to the NONE row; the two reverse lookups map a lower-case label or a
 * hash_mode3 number back to a type.
 */
#include "digest/digest_type.h"

#include <array>

namespace tvc {
namespace {

struct DigestRow {
  DigestType type;
  int size;
  std::string_view lower, upper, display;
};

// Indexed by the DigestType value; row 0 is NONE and answers for every unknown value too.
constexpr std::array<DigestRow, 9> kRows = {{
    {DigestType::NONE, 0, "none", "NONE", ""},
    {DigestType::SHA1, 20, "sha1", "SHA1", "SHA-1"},
    {DigestType::MD5, 16, "md5", "MD5", "MD5"},
    {DigestType::SHA256, 32, "sha256", "SHA256", "SHA-256"},
    {DigestType::XXHASH, 8, "xxhash", "XXHASH", "xxHash"},
    {DigestType::XXH3, 16, "xxh3", "XXH3", "xxHash3(128bit)"},
    {DigestType::SHA512, 64, "sha512", "SHA512", "SHA-512"},
    {DigestType::SHA3_256, 32, "sha3_256", "SHA3_256", "SHA3-256"},
    {DigestType::SHA3_512, 64, "sha3_512", "SHA3_512", "SHA3-512"},
}};

// Checked before indexing, so no stored integer reads past the table.
const DigestRow& Row(DigestType type) {
  return IsDigestType(type) ? kRows[static_cast<size_t>(type)] : kRows[0];
}

}  // namespace

int GetDigestSize(DigestType type) {
  return Row(type).size;
}
std::string_view DigestName(DigestType type) {
  return Row(type).lower;
}
std::string_view DigestNameUpper(DigestType type) {
  return Row(type).upper;
}
std::string_view DigestDisplayName(DigestType type) {
  return Row(type).display;
}

DigestType DigestTypeFromName(std::string_view name) {
  // Starts at row 1, so "none" matches nothing and falls through to the NONE result.
  for (size_t i = 1; i < kRows.size(); ++i)
    if (kRows[i].lower == name) return kRows[i].type;
  return DigestType::NONE;
}

// The setting's numbers differ from DigestType values: 0 gives MD5 (value 2) and 2 gives SHA256
// (value 3); 4 and negatives give NONE.
DigestType DigestTypeFromHashMode(int hashMode) {
  switch (hashMode) {
    case 0:
      return DigestType::MD5;
    case 1:
      return DigestType::SHA1;
    case 2:
      return DigestType::SHA256;
    case 3:
      return DigestType::SHA512;
    case 5:
      return DigestType::XXHASH;
    case 6:
      return DigestType::XXH3;
    case 7:
      return DigestType::SHA3_256;
    case 8:
      return DigestType::SHA3_512;
    default:
      return DigestType::NONE;
  }
}

}  // namespace tvc
