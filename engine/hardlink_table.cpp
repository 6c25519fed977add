// TLinkHashTbl: registration by the reader, lookups and countdown by the writer.
#include "engine/hardlink_table.h"

#include "support/hash.h"

namespace tvc {

bool TLinkHashTbl::IsSameVal(const THashObjT* obj, const void* key) const {
  return static_cast<const LinkObj*>(obj)->key == *static_cast<const LinkKey*>(key);
}

// dev fills bytes 0–7 and ino bytes 8–15, lowest byte first, so a key hashes the same on any host
// byte order: dev 0x0102 starts 02 01 00.
uint32_t TLinkHashTbl::KeyHash(const LinkKey& key) {
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(key.dev >> (8 * i));
    bytes[8 + i] = static_cast<unsigned char>(key.ino >> (8 * i));
  }
  return MakeHash(bytes, sizeof bytes);
}

int TLinkHashTbl::RegisterLink(const LinkKey& key, uint64_t nlink, std::string_view relPath) {
  // No buckets means the table was never initialised or was emptied, so links are not being
  // restored and every file is copied as a single name.
  if (nlink < 2 || HashNum() < 1) return LINK_SINGLE;
  uint32_t hash = KeyHash(key);
  if (Search(&key, hash) != nullptr) return LINK_FURTHER;
  auto* obj = new LinkObj;
  obj->key = key;
  obj->linkCount = nlink;
  obj->path.assign(relPath);
  Register(obj, hash);
  return LINK_FIRST;
}

const LinkObj* TLinkHashTbl::Find(const LinkKey& key) const {
  return static_cast<const LinkObj*>(Search(&key, KeyHash(key)));
}

bool TLinkHashTbl::TakeLink(const LinkKey& key, std::string* relPath) {
  auto* obj = static_cast<LinkObj*>(Search(&key, KeyHash(key)));
  if (obj == nullptr) return false;
  *relPath = obj->path;
  // The path is copied out before the record can be freed. With nlink 3 the count goes from 3 to 2
  // (record kept), then from 2 to 1, so the record goes after the second further name.
  if (--obj->linkCount < 2) {
    UnRegister(obj);
    delete obj;
  }
  return true;
}

}  // namespace tvc
