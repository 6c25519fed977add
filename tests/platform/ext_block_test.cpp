#include "platform/ext_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvc::platform {
namespace {

constexpr uint16_t R = ACLPERM_READ, W = ACLPERM_WRITE, X = ACLPERM_EXECUTE;

// An extended access ACL (named user and group, with a mask) and a default ACL.
SecurityInfo FullSecurity() {
  SecurityInfo s;
  s.uid = 1000;
  s.gid = 100;
  s.mode = 07751;
  s.accessAcl = {{ACLTAG_USER_OBJ, R | W | X, ACL_NO_ID},
                 {ACLTAG_USER, R, 65534},
                 {ACLTAG_USER, R | W, 70000},
                 {ACLTAG_GROUP_OBJ, R | X, ACL_NO_ID},
                 {ACLTAG_GROUP, R, 4},
                 {ACLTAG_MASK, R | W | X, ACL_NO_ID},
                 {ACLTAG_OTHER, X, ACL_NO_ID}};
  s.defaultAcl = {{ACLTAG_USER_OBJ, R | W | X, ACL_NO_ID},
                  {ACLTAG_GROUP_OBJ, R, ACL_NO_ID},
                  {ACLTAG_OTHER, 0, ACL_NO_ID}};
  return s;
}

XattrList SampleEa() {
  return {{"trusted.bin", std::string("\0\x01\xff\n", 4)},
          {"security.empty", ""},
          {"system.nfs4_acl", "v"}};
}

std::string Block(uint32_t id, uint32_t attributes, std::string_view name,
                  std::string_view payload) {
  std::string b;
  AppendExtHeader({id, attributes, payload.size(), static_cast<uint32_t>(name.size())}, &b);
  b.append(name);
  b.append(payload);
  return b;
}

// The header is the 20 bytes of the backup format, little-endian, in the documented order.
TEST(ExtBlock, HeaderLayout) {
  std::string b;
  AppendExtHeader({0x04030201, 0x08070605, 0x100F0E0D0C0B0A09, 0x14131211}, &b);
  ASSERT_EQ(b.size(), kExtHeaderSize);
  for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(b[i]), i + 1) << i;
}

// A block splits only when its length is exactly header + name + payload.
TEST(ExtBlock, SplitChecksTheLength) {
  std::string ok = Block(EXTBLOCK_STREAM, 0, "nm", "value");
  ExtStreamHeader h;
  std::string_view name, payload;
  ASSERT_TRUE(SplitExtBlock(ok, &h, &name, &payload));
  EXPECT_EQ(name, "nm");
  EXPECT_EQ(payload, "value");
  EXPECT_EQ(h.size, 5u);
  EXPECT_FALSE(SplitExtBlock(ok + "x", &h, &name, &payload)) << "trailing byte";
  // A size so large that header + name + size wraps 64 bits must not pass.
  std::string huge;
  AppendExtHeader({EXTBLOCK_STREAM, 0, ~uint64_t{0} - 10, 12}, &huge);
  EXPECT_FALSE(SplitExtBlock(huge, &h, &name, &payload));
}

// Security blocks round-trip: the full case, a block without ACLs, and a link's (mode 0).
TEST(ExtBlock, SecurityRoundTrip) {
  SecurityInfo plain;
  plain.uid = 0xFFFFFFFE;
  plain.gid = 7;
  plain.mode = 0644;
  SecurityInfo cases[] = {FullSecurity(), plain, SecurityInfo()};
  for (const SecurityInfo& s : cases) {
    std::string block;
    ASSERT_TRUE(EncodeSecurityBlock(s, &block));
    SecurityInfo back;
    ASSERT_TRUE(DecodeSecurityBlock(block, &back));
    EXPECT_EQ(back, s);
  }
}

// The payload layout byte for byte, as docs/extdata.md gives it.
TEST(ExtBlock, SecurityLayout) {
  SecurityInfo s;
  s.uid = 0x11223344;
  s.gid = 5;
  s.mode = 04755;
  s.defaultAcl = {{ACLTAG_USER_OBJ, 7, ACL_NO_ID},
                  {ACLTAG_GROUP_OBJ, 5, ACL_NO_ID},
                  {ACLTAG_OTHER, 4, ACL_NO_ID}};
  std::string block;
  ASSERT_TRUE(EncodeSecurityBlock(s, &block));
  std::string want("\x03\0\0\0\x02\0\0\0\x2c\0\0\0\0\0\0\0\0\0\0\0", 20);
  want.append("\x44\x33\x22\x11\x05\0\0\0\xed\x09\0\0\0\0\0\0\x03\0\0\0", 20);
  want.append(
      "\x01\0\x07\0\xff\xff\xff\xff\x04\0\x05\0\xff\xff\xff\xff\x20\0\x04\0\xff\xff\xff\xff", 24);
  EXPECT_EQ(block, want);
}

// Every cut of a valid block is refused, whatever byte it ends at.
TEST(ExtBlock, TruncationAtEveryByteIsRefused) {
  std::string security, ea, stream;
  ASSERT_TRUE(EncodeSecurityBlock(FullSecurity(), &security));
  ASSERT_TRUE(EncodeEaBlock(SampleEa(), &ea));
  ASSERT_TRUE(EncodeStreamBlock("name", std::string("v\0v", 3), &stream));
  for (size_t n = 0; n < security.size(); ++n) {
    SecurityInfo s;
    EXPECT_FALSE(DecodeSecurityBlock(std::string_view(security).substr(0, n), &s)) << n;
  }
  for (size_t n = 0; n < ea.size(); ++n) {
    XattrList l;
    EXPECT_FALSE(DecodeEaBlock(std::string_view(ea).substr(0, n), &l)) << n;
  }
  for (size_t n = 0; n < stream.size(); ++n) {
    std::string name, value;
    EXPECT_FALSE(DecodeStreamBlock(std::string_view(stream).substr(0, n), &name, &value)) << n;
  }
}

// A truncated block whose header was fixed up to the shorter length is still refused: the
// security payload's counts, and the EA entries' lengths, must add up too.
TEST(ExtBlock, InnerLengthsMustAddUp) {
  std::string security;
  ASSERT_TRUE(EncodeSecurityBlock(FullSecurity(), &security));
  std::string_view payload = std::string_view(security).substr(kExtHeaderSize);
  for (size_t cut = 1; cut < payload.size(); ++cut) {
    std::string b = Block(EXTBLOCK_SECURITY, EXTBLOCK_ATTR_SECURITY, "",
                          payload.substr(0, payload.size() - cut));
    SecurityInfo s;
    EXPECT_FALSE(DecodeSecurityBlock(b, &s)) << cut;
  }
  std::string ea;
  ASSERT_TRUE(EncodeEaBlock(SampleEa(), &ea));
  std::string_view eaPayload = std::string_view(ea).substr(kExtHeaderSize);
  for (size_t cut = 1; cut < eaPayload.size(); ++cut) {
    std::string b = Block(EXTBLOCK_EA, 0, "", eaPayload.substr(0, eaPayload.size() - cut));
    XattrList l;
    EXPECT_FALSE(DecodeEaBlock(b, &l)) << cut;
  }
}

// Blocks of another kind, attribute or with a name where none belongs are refused.
TEST(ExtBlock, WrongKindIsRefused) {
  std::string security, ea;
  ASSERT_TRUE(EncodeSecurityBlock(FullSecurity(), &security));
  ASSERT_TRUE(EncodeEaBlock(SampleEa(), &ea));
  std::string_view secPayload = std::string_view(security).substr(kExtHeaderSize);
  std::string_view eaPayload = std::string_view(ea).substr(kExtHeaderSize);
  SecurityInfo s;
  XattrList l;
  std::string n, v;
  // an EA block is not a security block, nor the reverse
  EXPECT_FALSE(DecodeSecurityBlock(ea, &s));
  EXPECT_FALSE(DecodeEaBlock(security, &l));
  EXPECT_FALSE(DecodeStreamBlock(ea, &n, &v));
  // the security block's attribute is part of its kind
  EXPECT_FALSE(DecodeSecurityBlock(Block(EXTBLOCK_SECURITY, 0, "", secPayload), &s));
  EXPECT_FALSE(DecodeEaBlock(Block(EXTBLOCK_EA, 2, "", eaPayload), &l));
  // a name in a block that has none
  EXPECT_FALSE(DecodeEaBlock(Block(EXTBLOCK_EA, 0, "x", eaPayload), &l));
  EXPECT_FALSE(DecodeSecurityBlock(Block(EXTBLOCK_SECURITY, 2, "x", secPayload), &s));
  // a stream block without a name
  EXPECT_FALSE(DecodeStreamBlock(Block(EXTBLOCK_STREAM, 0, "", "v"), &n, &v));
}

// ACL rules: each row breaks one and must be refused by AclValid, the encoder and the decoder.
TEST(ExtBlock, InvalidAclsAreRefused) {
  using E = AclEntry;
  const E uo{ACLTAG_USER_OBJ, 6, ACL_NO_ID}, go{ACLTAG_GROUP_OBJ, 4, ACL_NO_ID},
      mk{ACLTAG_MASK, 4, ACL_NO_ID}, ot{ACLTAG_OTHER, 0, ACL_NO_ID};
  struct {
    const char* why;
    std::vector<AclEntry> acl;
  } rows[] = {
      {"no owner entry", {go, ot}},
      {"no other entry", {uo, go}},
      {"owner twice", {uo, uo, go, ot}},
      {"named user without mask", {uo, {ACLTAG_USER, 4, 5}, go, ot}},
      {"mask twice", {uo, go, mk, mk, ot}},
      {"out of order", {go, uo, ot}},
      {"named user twice", {uo, {ACLTAG_USER, 4, 5}, {ACLTAG_USER, 6, 5}, go, mk, ot}},
      {"named users not sorted", {uo, {ACLTAG_USER, 4, 9}, {ACLTAG_USER, 4, 5}, go, mk, ot}},
      {"permission beyond rwx", {{ACLTAG_USER_OBJ, 8, ACL_NO_ID}, go, ot}},
      {"named user without id", {uo, {ACLTAG_USER, 4, ACL_NO_ID}, go, mk, ot}},
      {"owner entry with an id", {{ACLTAG_USER_OBJ, 6, 0}, go, ot}},
      {"unknown tag", {uo, go, {0x40, 0, ACL_NO_ID}, ot}},
  };
  for (const auto& r : rows) {
    EXPECT_FALSE(AclValid(r.acl)) << r.why;
    SecurityInfo s;
    s.accessAcl = r.acl;
    std::string block;
    EXPECT_FALSE(EncodeSecurityBlock(s, &block)) << r.why;
    // Built by hand, as a damaged or forged block would be.
    std::string payload;
    std::string enc;
    SecurityInfo empty;
    ASSERT_TRUE(EncodeSecurityBlock(empty, &enc));
    payload = enc.substr(kExtHeaderSize, 12);
    payload.append(std::string("\0\0\0\0\0\0\0\0", 8));
    payload[12] = static_cast<char>(r.acl.size());
    for (const AclEntry& e : r.acl) {
      for (int i = 0; i < 2; ++i) payload.push_back(static_cast<char>(e.tag >> (8 * i)));
      for (int i = 0; i < 2; ++i) payload.push_back(static_cast<char>(e.perm >> (8 * i)));
      for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>(e.id >> (8 * i)));
    }
    SecurityInfo back;
    EXPECT_FALSE(
        DecodeSecurityBlock(Block(EXTBLOCK_SECURITY, EXTBLOCK_ATTR_SECURITY, "", payload), &back))
        << r.why;
  }
  // The smallest valid ACLs pass: three entries, and four with a mask but no named entry.
  EXPECT_TRUE(AclValid({uo, go, ot}));
  EXPECT_TRUE(AclValid({uo, go, mk, ot}));
}

// Modes beyond 07777 (a file type) are refused.
TEST(ExtBlock, ModeBeyondPermissionBitsIsRefused) {
  SecurityInfo s;
  s.mode = 0100644;
  std::string block;
  EXPECT_FALSE(EncodeSecurityBlock(s, &block));
}

// EA lists round-trip with binary and empty values, the empty list, and the largest value.
TEST(ExtBlock, EaRoundTrip) {
  XattrList largest = {{"trusted.big", std::string(kMaxXattrValueBytes, '\xA5')}};
  XattrList longName = {{"trusted." + std::string(kMaxXattrNameBytes - 8, 'n'), "v"}};
  XattrList cases[] = {SampleEa(), {}, largest, longName};
  for (const XattrList& list : cases) {
    std::string block;
    ASSERT_TRUE(EncodeEaBlock(list, &block));
    XattrList back{{"trusted.stale", "x"}};
    ASSERT_TRUE(DecodeEaBlock(block, &back));
    EXPECT_EQ(back, list);
  }
}

// An EA block holds only EA-set names, each once, within the kernel's limits.
TEST(ExtBlock, EaContentRules) {
  struct {
    const char* why;
    XattrList list;
  } rows[] = {
      {"stream attribute", {{"user.x", "1"}}},
      {"verification record", {{"user.tv_verify", "1"}}},
      {"ACL attribute", {{"system.posix_acl_access", "1"}}},
      {"name without name space", {{"plain", "1"}}},
      {"name twice", {{"trusted.a", "1"}, {"trusted.a", "2"}}},
      {"value too large", {{"trusted.a", std::string(kMaxXattrValueBytes + 1, 'v')}}},
      {"name too long", {{"trusted." + std::string(kMaxXattrNameBytes - 7, 'n'), "v"}}},
      {"NUL in a name", {{std::string("trusted.a\0b", 11), "v"}}},
  };
  for (const auto& r : rows) {
    std::string block;
    EXPECT_FALSE(EncodeEaBlock(r.list, &block)) << r.why;
    // The same list forged past the encoder: one entry per list element.
    std::string payload;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(r.list.size()));
    for (const XattrEntry& e : r.list) {
      put32(static_cast<uint32_t>(e.name.size()));
      put32(static_cast<uint32_t>(e.value.size()));
      payload += e.name + e.value;
    }
    XattrList back;
    EXPECT_FALSE(DecodeEaBlock(Block(EXTBLOCK_EA, 0, "", payload), &back)) << r.why;
    EXPECT_TRUE(back.empty()) << r.why;
  }
}

// An entry count larger than the payload could ever hold is refused without reserving memory
// for it.
TEST(ExtBlock, HugeEaCountIsRefused) {
  std::string payload("\xff\xff\xff\xff", 4);
  XattrList back;
  EXPECT_FALSE(DecodeEaBlock(Block(EXTBLOCK_EA, 0, "", payload), &back));
}

// Stream blocks round-trip; the name is the attribute name without "user.".
TEST(ExtBlock, StreamRoundTrip) {
  struct {
    std::string name, value;
  } rows[] = {
      {"comment", std::string("\0bin\xff", 5)},
      {"empty", ""},
      {"big", std::string(kMaxXattrValueBytes, 'b')},
      {std::string(kMaxXattrNameBytes - kStreamXattrPrefix.size(), 's'), "v"},
  };
  for (const auto& r : rows) {
    std::string block;
    ASSERT_TRUE(EncodeStreamBlock(r.name, r.value, &block)) << r.name;
    std::string name, value;
    ASSERT_TRUE(DecodeStreamBlock(block, &name, &value));
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(value, r.value);
  }
}

// The verification record, empty or overlong names and oversized values are no streams.
TEST(ExtBlock, StreamContentRules) {
  std::string longName(kMaxXattrNameBytes - kStreamXattrPrefix.size() + 1, 's');
  struct {
    const char* why;
    std::string name, value;
  } rows[] = {
      {"verification record", "tv_verify", "x"},
      {"empty name", "", "x"},
      {"name too long", longName, "x"},
      {"NUL in the name", std::string("a\0b", 3), "x"},
      {"value too large", "v", std::string(kMaxXattrValueBytes + 1, 'v')},
  };
  for (const auto& r : rows) {
    std::string block;
    EXPECT_FALSE(EncodeStreamBlock(r.name, r.value, &block)) << r.why;
    std::string name = "stale", value = "stale";
    EXPECT_FALSE(DecodeStreamBlock(Block(EXTBLOCK_STREAM, 0, r.name, r.value), &name, &value))
        << r.why;
    EXPECT_EQ(name, "") << r.why;
  }
}

// Names fall into the sets the options copy.
TEST(ExtBlock, ClassifyXattrNames) {
  struct {
    std::string name;
    XattrSet set;
  } rows[] = {
      {"user.comment", XattrSet::kStream},
      {"user.tv_verify", XattrSet::kNone},
      {"user.tv_verify2", XattrSet::kStream},
      {"user.", XattrSet::kNone},
      {"trusted.overlay.opaque", XattrSet::kEa},
      {"security.capability", XattrSet::kEa},
      {"security.selinux", XattrSet::kEa},
      {"system.nfs4_acl", XattrSet::kEa},
      {"system.posix_acl_access", XattrSet::kNone},
      {"system.posix_acl_default", XattrSet::kNone},
      {"btrfs.compression", XattrSet::kEa},
      {"noprefix", XattrSet::kNone},
      {".x", XattrSet::kNone},
      {"", XattrSet::kNone},
  };
  for (const auto& r : rows) EXPECT_EQ(ClassifyXattrName(r.name), r.set) << r.name;
}

}  // namespace
}  // namespace tvc::platform
