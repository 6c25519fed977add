// Captured blocks: header, security, EA and stream payloads (pure code, portable).
#include "platform/ext_block.h"

#include <algorithm>

namespace tvc::platform {
namespace {

// Numbers are written low byte first: PutU16(0x1234) appends 0x34 then 0x12, the order in which
// Reader::Number puts them back together.
void PutU16(uint16_t v, std::string* out) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}
void PutU32(uint32_t v, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutU64(uint64_t v, std::string* out) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads little-endian numbers and byte runs from a payload; every read checks the bytes left,
// and a failed read leaves the reader failed for good.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool U16(uint16_t* v) { return Number(2, v); }
  bool U32(uint32_t* v) { return Number(4, v); }
  bool U64(uint64_t* v) { return Number(8, v); }
  bool Bytes(size_t n, std::string_view* out) {
    // Comparing the bytes left, rather than at_ + n, cannot overflow because at_ never passes the
    // size; assigning false makes every later read fail as well.
    if (!ok_ || data_.size() - at_ < n) return ok_ = false;
    *out = data_.substr(at_, n);
    at_ += n;
    return true;
  }
  // True only when no read failed and every byte was consumed, so decoders use it to refuse
  // trailing bytes.
  bool AtEnd() const { return ok_ && at_ == data_.size(); }

 private:
  template <typename T>
  bool Number(size_t n, T* v) {
    std::string_view b;
    if (!Bytes(n, &b)) return false;
    T x = 0;
    // Byte i is shifted by 8*i bits; the cast to unsigned char first keeps a byte of 0x80 or more
    // from sign-extending.
    for (size_t i = 0; i < n; ++i) x |= static_cast<T>(static_cast<unsigned char>(b[i])) << (8 * i);
    *v = x;
    return true;
  }
  std::string_view data_;
  size_t at_ = 0;
  bool ok_ = true;
};

constexpr size_t kSecurityFixed = 20;  // uid, gid, mode, two entry counts
// Each ACL entry is tag u16, perm u16 and id u32, as PutAcl writes and ReadAcl reads it.
constexpr size_t kAclEntryBytes = 8;

// Only named user and group entries carry an id; AclValid demands ACL_NO_ID on all the others.
bool Named(uint16_t tag) {
  return tag == ACLTAG_USER || tag == ACLTAG_GROUP;
}

// An empty ACL stands for no ACL and is accepted here, although AclValid alone refuses it.
bool AclUsable(const std::vector<AclEntry>& acl) {
  return acl.empty() || (acl.size() <= kMaxAclEntries && AclValid(acl));
}

void PutAcl(const std::vector<AclEntry>& acl, std::string* out) {
  for (const AclEntry& e : acl) {
    PutU16(e.tag, out);
    PutU16(e.perm, out);
    PutU32(e.id, out);
  }
}

// The caller must already have bounded count by kMaxAclEntries and checked the payload size,
// because the vector is sized before any read.
bool ReadAcl(Reader* r, uint32_t count, std::vector<AclEntry>* acl) {
  acl->resize(count);
  for (AclEntry& e : *acl) {
    if (!r->U16(&e.tag) || !r->U16(&e.perm) || !r->U32(&e.id)) return false;
  }
  return AclUsable(*acl);
}

// Payload size of an EA list, or 0 when it would not fit a block.
uint64_t EaPayloadSize(const XattrList& list) {
  // Starts with the 4-byte count, and each entry adds two 4-byte lengths plus its name and value:
  // one entry "trusted.x" with a 3-byte value gives 4+8+9+3 = 24.
  uint64_t n = 4;
  for (const XattrEntry& e : list) n += 8 + e.name.size() + e.value.size();
  return n;
}

bool NoDuplicateNames(const XattrList& list) {
  // Sorting views of the names puts any duplicates next to each other; the views point into list.
  std::vector<std::string_view> names;
  names.reserve(list.size());
  for (const XattrEntry& e : list) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

bool EaEntryUsable(const XattrEntry& e) {
  return ClassifyXattrName(e.name) == XattrSet::kEa && e.value.size() <= kMaxXattrValueBytes;
}

bool StreamNameUsable(std::string_view streamName) {
  // The check runs on the full attribute name, so an empty stream name (a bare "user.") and
  // "tv_verify" are refused, and the 255-byte limit includes the prefix.
  std::string full(kStreamXattrPrefix);
  full.append(streamName);
  return ClassifyXattrName(full) == XattrSet::kStream;
}

// The header, name and payload of a block of kind `id`, checked against what that kind
// carries; false when anything differs.
bool OpenBlock(std::string_view block, uint32_t id, uint32_t attributes, bool named,
               std::string_view* name, std::string_view* payload) {
  ExtStreamHeader h;
  if (!SplitExtBlock(block, &h, name, payload)) return false;
  // A block that carries a name when its kind has none, or lacks one when its kind needs one, is
  // refused like a wrong id.
  return h.streamId == id && h.attributes == attributes && (h.nameSize != 0) == named;
}

}  // namespace

void AppendExtHeader(const ExtStreamHeader& header, std::string* out) {
  PutU32(header.streamId, out);
  PutU32(header.attributes, out);
  PutU64(header.size, out);
  PutU32(header.nameSize, out);
}

bool SplitExtBlock(std::string_view block, ExtStreamHeader* header, std::string_view* name,
                   std::string_view* payload) {
  Reader r(block);
  ExtStreamHeader h;
  if (!r.U32(&h.streamId) || !r.U32(&h.attributes) || !r.U64(&h.size) || !r.U32(&h.nameSize))
    return false;
  // Compared before adding, so that a huge size cannot wrap the sum.
  uint64_t rest = block.size() - kExtHeaderSize;
  // All four header reads succeeded, so the block holds at least 20 bytes; for a 30-byte block,
  // rest is 10, and a size of 6 needs a nameSize of exactly 4.
  if (h.size > rest || h.nameSize != rest - h.size) return false;
  // The name comes before the payload; both views point into block, so block must outlive them.
  if (!r.Bytes(h.nameSize, name) || !r.Bytes(static_cast<size_t>(h.size), payload)) return false;
  *header = h;
  return true;
}

bool AclValid(const std::vector<AclEntry>& entries) {
  int owners = 0, groups = 0, masks = 0, others = 0;
  bool named = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const AclEntry& e = entries[i];
    // Any permission bit beyond rwx (value 7) makes the ACL invalid.
    if (e.perm & ~(ACLPERM_READ | ACLPERM_WRITE | ACLPERM_EXECUTE)) return false;
    if (Named(e.tag) != (e.id != ACL_NO_ID)) return false;
    if (i > 0) {
      const AclEntry& p = entries[i - 1];
      // The tag values rise 1, 2, 4, 8, 0x10, 0x20, so the canonical order is owner, named users,
      // owning group, named groups, mask, other; an equal tag with an id that is not greater is
      // refused, which also catches two unnamed entries of one tag, since both hold ACL_NO_ID.
      if (e.tag < p.tag || (e.tag == p.tag && e.id <= p.id)) return false;
    }
    switch (e.tag) {
      case ACLTAG_USER_OBJ:
        ++owners;
        break;
      case ACLTAG_GROUP_OBJ:
        ++groups;
        break;
      case ACLTAG_MASK:
        ++masks;
        break;
      case ACLTAG_OTHER:
        ++others;
        break;
      case ACLTAG_USER:
      case ACLTAG_GROUP:
        named = true;
        break;
      default:
        return false;
    }
  }
  // An empty list ends with owners at 0 and so fails here.
  return owners == 1 && groups == 1 && others == 1 && masks <= 1 && (!named || masks == 1);
}

bool EncodeSecurityBlock(const SecurityInfo& info, std::string* block) {
  // All checks come before anything is built, so *block is left as it was on refusal.
  if ((info.mode & ~07777u) != 0 || !AclUsable(info.accessAcl) || !AclUsable(info.defaultAcl))
    return false;
  size_t entries = info.accessAcl.size() + info.defaultAcl.size();
  std::string out;
  out.reserve(kExtHeaderSize + kSecurityFixed + entries * kAclEntryBytes);
  // Security blocks carry no name; the payload is 20 fixed bytes plus 8 per entry, so an access
  // ACL of 3 entries and no default ACL gives 44 payload bytes in a 64-byte block.
  AppendExtHeader(
      {EXTBLOCK_SECURITY, EXTBLOCK_ATTR_SECURITY, kSecurityFixed + entries * kAclEntryBytes, 0},
      &out);
  PutU32(info.uid, &out);
  PutU32(info.gid, &out);
  PutU32(info.mode, &out);
  PutU32(static_cast<uint32_t>(info.accessAcl.size()), &out);
  PutU32(static_cast<uint32_t>(info.defaultAcl.size()), &out);
  PutAcl(info.accessAcl, &out);
  PutAcl(info.defaultAcl, &out);
  *block = std::move(out);
  return true;
}

bool DecodeSecurityBlock(std::string_view block, SecurityInfo* info) {
  *info = SecurityInfo();
  std::string_view name, payload;
  if (!OpenBlock(block, EXTBLOCK_SECURITY, EXTBLOCK_ATTR_SECURITY, false, &name, &payload))
    return false;
  Reader r(payload);
  SecurityInfo s;
  uint32_t accessCount = 0, defaultCount = 0;
  // The chain stops at the first failure; the count limits come before the size check, so the sum
  // stays small, and the exact payload size is confirmed before ReadAcl sizes any vector.
  bool ok = r.U32(&s.uid) && r.U32(&s.gid) && r.U32(&s.mode) && r.U32(&accessCount) &&
            r.U32(&defaultCount) && (s.mode & ~07777u) == 0 && accessCount <= kMaxAclEntries &&
            defaultCount <= kMaxAclEntries &&
            payload.size() == kSecurityFixed + (accessCount + defaultCount) * kAclEntryBytes &&
            ReadAcl(&r, accessCount, &s.accessAcl) && ReadAcl(&r, defaultCount, &s.defaultAcl) &&
            r.AtEnd();
  if (ok) *info = std::move(s);
  return ok;
}

XattrSet ClassifyXattrName(std::string_view name) {
  if (!XattrNameUsable(name)) return XattrSet::kNone;
  size_t dot = name.find('.');
  // A name needs a name space and something after it: "user", ".x" and "user." all belong to no
  // set.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return XattrSet::kNone;
  if (name.substr(0, dot + 1) == kStreamXattrPrefix)
    return name == "user.tv_verify" ? XattrSet::kNone : XattrSet::kStream;
  // The ACL attributes travel in the security block, so they are neither EA nor stream.
  if (name == "system.posix_acl_access" || name == "system.posix_acl_default")
    return XattrSet::kNone;
  return XattrSet::kEa;
}

bool XattrNameUsable(std::string_view name) {
  return !name.empty() && name.size() <= kMaxXattrNameBytes &&
         name.find('\0') == std::string_view::npos;
}

bool EncodeEaBlock(const XattrList& list, std::string* block) {
  uint64_t size = EaPayloadSize(list);
  // The size is uint64_t, so adding the header cannot wrap before the comparison with
  // kMaxExtBlockSize.
  if (size + kExtHeaderSize > kMaxExtBlockSize || list.size() > 0xFFFFFFFFu) return false;
  // Entries are checked before the block is built, so *block stays untouched on refusal.
  if (!std::all_of(list.begin(), list.end(), EaEntryUsable) || !NoDuplicateNames(list))
    return false;
  std::string out;
  out.reserve(static_cast<size_t>(kExtHeaderSize + size));
  // An EA block has no name and attributes 0, which OpenBlock demands when decoding.
  AppendExtHeader({EXTBLOCK_EA, 0, size, 0}, &out);
  PutU32(static_cast<uint32_t>(list.size()), &out);
  for (const XattrEntry& e : list) {
    PutU32(static_cast<uint32_t>(e.name.size()), &out);
    PutU32(static_cast<uint32_t>(e.value.size()), &out);
    out.append(e.name);
    out.append(e.value);
  }
  *block = std::move(out);
  return true;
}

bool DecodeEaBlock(std::string_view block, XattrList* list) {
  list->clear();
  std::string_view name, payload;
  if (!OpenBlock(block, EXTBLOCK_EA, 0, false, &name, &payload)) return false;
  Reader r(payload);
  uint32_t count = 0;
  // Each entry takes at least 9 bytes (two lengths and a name byte): a count beyond that is
  // refused before anything is reserved for it.
  if (!r.U32(&count) || count > payload.size() / 9) return false;
  XattrList out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t nameLen = 0, valueLen = 0;
    std::string_view n, v;
    // The length limits are checked before Bytes, and each entry is classified right after it is
    // copied, so a bad entry stops the loop at once.
    if (!r.U32(&nameLen) || !r.U32(&valueLen) || nameLen > kMaxXattrNameBytes ||
        valueLen > kMaxXattrValueBytes || !r.Bytes(nameLen, &n) || !r.Bytes(valueLen, &v))
      return false;
    out.push_back({std::string(n), std::string(v)});
    if (!EaEntryUsable(out.back())) return false;
  }
  // Trailing bytes after the last entry, or a name given twice, refuse the whole block; *list was
  // cleared at the start and stays empty.
  if (!r.AtEnd() || !NoDuplicateNames(out)) return false;
  *list = std::move(out);
  return true;
}

bool EncodeStreamBlock(std::string_view streamName, std::string_view value, std::string* block) {
  // The stream name fills the header's name field and the value is the payload: stream "foo" with
  // a 5-byte value gives nameSize 3, size 5 and a 28-byte block.
  if (!StreamNameUsable(streamName) || value.size() > kMaxXattrValueBytes) return false;
  std::string out;
  out.reserve(kExtHeaderSize + streamName.size() + value.size());
  AppendExtHeader({EXTBLOCK_STREAM, 0, value.size(), static_cast<uint32_t>(streamName.size())},
                  &out);
  out.append(streamName);
  out.append(value);
  *block = std::move(out);
  return true;
}

bool DecodeStreamBlock(std::string_view block, std::string* streamName, std::string* value) {
  streamName->clear();
  value->clear();
  std::string_view name, payload;
  // Passing named as true makes a block with an empty name fail in OpenBlock before the name
  // itself is checked.
  if (!OpenBlock(block, EXTBLOCK_STREAM, 0, true, &name, &payload) || !StreamNameUsable(name) ||
      payload.size() > kMaxXattrValueBytes)
    return false;
  streamName->assign(name);
  value->assign(payload);
  return true;
}

}  // namespace tvc::platform
