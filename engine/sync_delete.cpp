/*
 * Packs and unpacks the REQ_DELETE payload: the first minSize bytes of the FileStat, then the
 * trailer, then the relDir bytes and the partRel bytes, with no terminators. Unpacking bounds
 * every length against the request's end before any copy.
 */
#include "engine/sync_delete.h"

#include <cstring>

namespace tvc {

std::vector<char> PackSyncDelete(const FileStat& st, int32_t srcIdx, std::string_view relDir,
                                 std::string_view partRel) {
  const size_t head = static_cast<size_t>(st.minSize);
  std::vector<char> out(head + sizeof(SyncDeleteTrailer) + relDir.size() + partRel.size());
  // Only minSize bytes of the record are copied, not sizeof(FileStat).
  std::memcpy(out.data(), &st, head);
  SyncDeleteTrailer t{srcIdx, static_cast<int32_t>(relDir.size()),
                      static_cast<int32_t>(partRel.size())};
  char* at = out.data() + head;
  // Packing copies the trailer with memcpy, and unpacking reads it the same way, since after
  // minSize bytes it may sit unaligned.
  std::memcpy(at, &t, sizeof t);
  at += sizeof t;
  if (!relDir.empty()) std::memcpy(at, relDir.data(), relDir.size());
  at += relDir.size();
  if (!partRel.empty()) std::memcpy(at, partRel.data(), partRel.size());
  return out;
}

bool UnpackSyncDelete(ReqHeader* h, int32_t* srcIdx, std::string* relDir, std::string* partRel) {
  const char* payload = reinterpret_cast<const char*>(h->stat());
  const char* end = h->end();
  const FileStat* st = h->stat();
  if (st->minSize <= 0 || payload + st->minSize + sizeof(SyncDeleteTrailer) > end) return false;
  SyncDeleteTrailer t;
  std::memcpy(&t, payload + st->minSize, sizeof t);
  const char* text = payload + st->minSize + sizeof t;
  // The length checks use subtraction from `end` so that a huge length cannot overflow a pointer
  // sum.
  if (t.relDirLen < 0 || t.partRelLen < 0 || t.relDirLen > end - text ||
      t.partRelLen > end - text - t.relDirLen)
    return false;
  *srcIdx = t.srcIdx;
  relDir->assign(text, static_cast<size_t>(t.relDirLen));
  if (partRel) partRel->assign(text + t.relDirLen, static_cast<size_t>(t.partRelLen));
  return true;
}

}  // namespace tvc
