#include "engine/sync_delete.h"

#include <cstring>

namespace tvc {

std::vector<char> PackSyncDelete(const FileStat& st, int32_t srcIdx, std::string_view relDir) {
  const size_t head = static_cast<size_t>(st.minSize);
  std::vector<char> out(head + sizeof(SyncDeleteTrailer) + relDir.size());
  std::memcpy(out.data(), &st, head);
  SyncDeleteTrailer t{srcIdx, static_cast<int32_t>(relDir.size())};
  std::memcpy(out.data() + head, &t, sizeof t);
  if (!relDir.empty()) std::memcpy(out.data() + head + sizeof t, relDir.data(), relDir.size());
  return out;
}

bool UnpackSyncDelete(ReqHeader* h, int32_t* srcIdx, std::string* relDir) {
  const char* payload = reinterpret_cast<const char*>(h->stat());
  const char* end = h->end();
  const FileStat* st = h->stat();
  if (st->minSize <= 0 || payload + st->minSize + sizeof(SyncDeleteTrailer) > end) return false;
  SyncDeleteTrailer t;
  std::memcpy(&t, payload + st->minSize, sizeof t);
  const char* text = payload + st->minSize + sizeof t;
  if (t.relDirLen < 0 || text + t.relDirLen > end) return false;
  *srcIdx = t.srcIdx;
  relDir->assign(text, static_cast<size_t>(t.relDirLen));
  return true;
}

}  // namespace tvc
