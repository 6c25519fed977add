// Captured blocks of extended data: the form in which an entry's security data, extended
// attributes and alternate streams travel from the reader to the writer.
//
// Every block starts with the 20-byte stream header of the Windows backup format (stream id
// u32, attributes u32, payload size u64, name size u32), followed by the name and the payload.
// The Windows back-end stores the system's own payloads under that header. The payloads
// declared here are the POSIX back-end's: owner, group, mode and POSIX ACLs in a security
// block; named extended attributes outside "user." in an EA block; one "user." attribute in a
// stream block. docs/extdata.md gives every layout byte for byte.
//
// All of this is pure code: no system calls, safe from any thread. Encoders refuse what the
// decoders would refuse, so every encoded block decodes to what was encoded. Decoders are
// strict: a block that is truncated, longer than its header says, of the wrong kind, or whose
// content breaks a rule stated here is refused, and the output is then left empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvc::platform {

// Stream ids (the values of the Windows backup stream ids).
inline constexpr uint32_t EXTBLOCK_EA = 2;        // extended attributes
inline constexpr uint32_t EXTBLOCK_SECURITY = 3;  // owner, group, mode, ACLs
inline constexpr uint32_t EXTBLOCK_STREAM = 4;    // one alternate stream: name and value
// Stream attribute of a security block (the Windows "contains security" value); the other
// blocks carry 0.
inline constexpr uint32_t EXTBLOCK_ATTR_SECURITY = 2;

inline constexpr size_t kExtHeaderSize = 20;
// A block must stay below 4 GiB, as the capture of the design requires.
inline constexpr uint64_t kMaxExtBlockSize = 0xFFFFFFFFu;

// Linux limits that blocks respect: the longest attribute name (with its name space), the
// largest attribute value, and the most ACL entries one attribute value can hold.
inline constexpr size_t kMaxXattrNameBytes = 255;
inline constexpr size_t kMaxXattrValueBytes = 65536;
inline constexpr size_t kMaxAclEntries = 8191;

struct ExtStreamHeader {
  uint32_t streamId = 0;
  uint32_t attributes = 0;
  uint64_t size = 0;      // payload bytes (after the name)
  uint32_t nameSize = 0;  // name bytes (right after the header)
};

// Appends the 20 header bytes (little-endian) to *out.
void AppendExtHeader(const ExtStreamHeader& header, std::string* out);
// Splits a whole block into header, name and payload. False unless the block holds at least
// a header and exactly header + nameSize + size bytes.
bool SplitExtBlock(std::string_view block, ExtStreamHeader* header, std::string_view* name,
                   std::string_view* payload);

// ---- security block (EXTBLOCK_SECURITY)

// ACL entry tags and permission bits (the values of the Linux ACL attribute format). Names of
// our own, because <sys/acl.h> defines the usual ones as macros.
inline constexpr uint16_t ACLTAG_USER_OBJ = 0x01;
inline constexpr uint16_t ACLTAG_USER = 0x02;
inline constexpr uint16_t ACLTAG_GROUP_OBJ = 0x04;
inline constexpr uint16_t ACLTAG_GROUP = 0x08;
inline constexpr uint16_t ACLTAG_MASK = 0x10;
inline constexpr uint16_t ACLTAG_OTHER = 0x20;
inline constexpr uint16_t ACLPERM_READ = 4, ACLPERM_WRITE = 2, ACLPERM_EXECUTE = 1;
// Qualifier of the entries that name nobody (owner, owning group, mask, other).
inline constexpr uint32_t ACL_NO_ID = 0xFFFFFFFF;

struct AclEntry {
  uint16_t tag = 0;
  uint16_t perm = 0;
  uint32_t id = ACL_NO_ID;  // uid for ACLTAG_USER, gid for ACLTAG_GROUP
  bool operator==(const AclEntry&) const = default;
};

// Whether `entries` form a valid ACL in canonical order: sorted by tag, then by id, no entry
// twice; exactly one owner, owning-group and other entry; a mask when a named user or group
// appears (at most one mask in any case); permissions within rwx; ids only on named entries.
// An empty list is not an ACL (false).
bool AclValid(const std::vector<AclEntry>& entries);

// Security data of a file or directory (for a symbolic link: owner and group, mode 0).
struct SecurityInfo {
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;                 // permission, set-id and sticky bits (07777)
  std::vector<AclEntry> accessAcl;   // empty: the mode says everything
  std::vector<AclEntry> defaultAcl;  // directories only; empty: none
  bool operator==(const SecurityInfo&) const = default;
};

// False (and *block untouched) when the mode has bits outside 07777, or an ACL that is not
// empty is not AclValid or has more than kMaxAclEntries entries.
bool EncodeSecurityBlock(const SecurityInfo& info, std::string* block);
bool DecodeSecurityBlock(std::string_view block, SecurityInfo* info);

// ---- extended attributes

// Which set a Linux attribute name belongs to. Streams are the "user." attributes except the
// verification record "user.tv_verify" (verification owns it); extended attributes (EA) are
// the names of every other name space except the ACL attributes, which travel in the security
// block. A name without a name space, or a bare prefix, belongs to no set.
enum class XattrSet { kNone, kEa, kStream };
XattrSet ClassifyXattrName(std::string_view name);

// A name can be used at all: 1 to kMaxXattrNameBytes bytes, no NUL byte.
bool XattrNameUsable(std::string_view name);

// The "user." prefix of stream attributes: the stream "foo" is the attribute "user.foo".
inline constexpr std::string_view kStreamXattrPrefix = "user.";

struct XattrEntry {
  std::string name;  // the full name, with its name space ("trusted.x")
  std::string value;
  bool operator==(const XattrEntry&) const = default;
};
using XattrList = std::vector<XattrEntry>;

// EA block (EXTBLOCK_EA): every name is usable and of the EA set, no name twice, every value
// at most kMaxXattrValueBytes; the whole block below kMaxExtBlockSize. The list may be empty
// (the entry has no EA, so stale ones at the destination go).
bool EncodeEaBlock(const XattrList& list, std::string* block);
bool DecodeEaBlock(std::string_view block, XattrList* list);

// Stream block (EXTBLOCK_STREAM): the stream name (without "user.") is the header's name;
// "user." + name must be a usable stream attribute name, the value at most
// kMaxXattrValueBytes.
bool EncodeStreamBlock(std::string_view streamName, std::string_view value, std::string* block);
bool DecodeStreamBlock(std::string_view block, std::string* streamName, std::string* value);

}  // namespace tvc::platform
