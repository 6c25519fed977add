// TLinkHashTbl: the hard-link table of a job. It remembers, for every multiply linked source
// file whose first name has been met, where that first name went, so that every further name
// of the same file becomes a hard link to the first copy instead of a second copy.
//
// The reader registers each multiply linked file it is about to copy or that it skips because
// the destination already holds it (a copy from an earlier run is as good a link target as one
// made now); the writer takes the first name's path when it creates a further name. A record
// stays until as many further names were linked as the file had names besides the first, so a
// file whose other names lie outside the copied tree keeps its record (and its in-tree names
// stay linked to each other) until the table is emptied.
//
// Thread-compatible, like the hash table it is built on: the reader and the writer use one
// table, so every call must be made under one lock that both take (the engine's request lock
// serves). Nothing here blocks or calls out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/hash_table.h"

namespace tvc {

// A file's identity: device and inode number (volume serial and file index on Windows).
struct LinkKey {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const LinkKey&) const = default;
};

// Results of RegisterLink. LINK_OPEN_FAILED is the caller's: the identity of the file could
// not be read, and the file is copied as if it had one name.
inline constexpr int LINK_OPEN_FAILED = 0;
inline constexpr int LINK_SINGLE = 1;   // one name only: copy normally
inline constexpr int LINK_FURTHER = 2;  // an earlier name is registered: send REQ_HARDLINK
inline constexpr int LINK_FIRST = 3;    // registered now as the first name: copy normally

// One multiply linked file whose first name has been seen.
class LinkObj final : public THashObjT {
 public:
  LinkKey key;
  uint64_t linkCount = 0;  // names still expected, the first included; starts at the link count
  std::string path;        // the first name, relative to the root it was registered under
};

class TLinkHashTbl final : public THashTblT {
 public:
  TLinkHashTbl() { isDeleteObj = true; }

  bool IsSameVal(const THashObjT* obj, const void* key) const override;
  // The bucket hash of a key: MakeHash over the key's 16 bytes, little-endian.
  static uint32_t KeyHash(const LinkKey& key);

  // The reader's registration of a file with identity `key`, `nlink` names and the path
  // `relPath` of the name being handled: LINK_SINGLE when nlink is below 2 or the table has
  // no buckets (links are not being restored), LINK_FURTHER when the file is registered
  // already (nothing changes), else LINK_FIRST after registering it under `relPath`.
  int RegisterLink(const LinkKey& key, uint64_t nlink, std::string_view relPath);
  // The record of `key`, or null.
  const LinkObj* Find(const LinkKey& key) const;
  // The writer's lookup for a further name of `key`: copies the first name's path to
  // *relPath and counts the name; the record is removed when fewer than two names remain
  // expected. False, with *relPath untouched, when there is no record (the design's
  // "HardLinkInfo is gone" case: more names than the file had when first seen).
  bool TakeLink(const LinkKey& key, std::string* relPath);
};

}  // namespace tvc
