/*
 * Keeps path entries in two structures that must change together: a vector of owned PathObj
 * pointers in insertion order, and the inherited hash index that files the same objects by hashId,
 * so a duplicate compare key can be found in one bucket. Each add (RegisterPath, CopyEntriesFrom)
 * pushes into the vector and registers in the index, and Init unregisters and deletes each entry
 * before clearing. GetMultiPath joins the entries with optional quoting, and GetMultiPathLen
 * computes exactly the size the string form of GetMultiPath allocates.
 */
#include "path/path_array.h"

#include <algorithm>
#include <cstring>

#include "path/path_case.h"
#include "path/quoted_tok.h"
#include "support/hash.h"

namespace tvc {
namespace {

// Both characters count as separators here, whatever the syntax setting.
bool IsSepChar(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

PathArray::PathObj::PathObj(std::string_view p, bool trim)
    : path(p), len(static_cast<int>(p.size())), trimTrailSep(trim) {
  // An empty path keeps an empty key and a zero hashId; RegisterPath rejects empty text before
  // building an entry.
  if (p.empty()) return;  // an entry without key; never registered
  std::string_view key = p;
  if (IsSepChar(p.back())) {
    isDirStr = true;
    // Only the key loses the separator: path keeps it and isDirStr is set either way.
    // Case-insensitive, "docs/" gets the key "DOCS".
    if (trimTrailSep) key.remove_suffix(1);
  }
  // The case switch is read now; changing it later does not re-key existing entries.
  upperPath = PathCaseSensitive() ? std::string(key) : UpperCaseUtf8(key);
  upperLen = static_cast<int>(upperPath.size());
  hashId = MakeHash(upperPath.data(), upperPath.size());
}

// The base is default-constructed so the copy starts with no chain links of its own.
PathArray::PathObj::PathObj(const PathObj& other) : THashObjT() {
  TakeValues(other);
}

void PathArray::PathObj::TakeValues(const PathObj& other) {
  path = other.path;
  len = other.len;
  upperPath = other.upperPath;
  upperLen = other.upperLen;
  isDirStr = other.isDirStr;
  hashId = other.hashId;
  trimTrailSep = other.trimTrailSep;
}

PathArray::PathArray(uint32_t f) : flags(f) {
  isDeleteObj = true;
  THashTblT::Init(kHashBuckets);
}

PathArray::PathArray(const PathArray& other) : PathArray(other.flags) {
  CopyEntriesFrom(other);
}

PathArray& PathArray::operator=(const PathArray& other) {
  // Without this guard, Init would delete the very entries about to be copied.
  if (this == &other) return *this;
  Init();
  flags = other.flags;
  CopyEntriesFrom(other);
  return *this;
}

PathArray::~PathArray() {
  Init();
}

void PathArray::CopyEntriesFrom(const PathArray& other) {
  pathArray.reserve(other.pathArray.size());
  for (const PathObj* src : other.pathArray) {
    auto* copy = new PathObj(*src);
    pathArray.push_back(copy);
    // Copies keep the source order, and no duplicate check is made, so copying an ALLOW_SAME array
    // keeps its duplicates.
    Register(copy, copy->hashId);
  }
  num = static_cast<int>(pathArray.size());
}

bool PathArray::IsSameVal(const THashObjT* obj, const void* key) const {
  const auto* a = static_cast<const PathObj*>(obj);
  const auto* b = static_cast<const PathObj*>(key);
  // hashId serves as a cheap first test; entries are equal only when their full keys match too.
  return a->hashId == b->hashId && a->upperPath == b->upperPath;
}

void PathArray::Init() {
  while (!pathArray.empty()) {
    PathObj* obj = pathArray.back();
    pathArray.pop_back();
    // Each entry leaves the index before it is deleted, so no bucket keeps a freed pointer.
    UnRegister(obj);
    delete obj;
  }
  pathArray.shrink_to_fit();
  num = 0;
}

int PathArray::RegisterPath(const char* p) {
  if (p == nullptr) return 0;
  return RegisterPath(std::string_view(p));
}

int PathArray::RegisterPath(std::string_view p) {
  if (p.empty()) return 0;
  auto* obj = new PathObj(p, (flags & TRIM_TRAIL_SEP) != 0);
  // The new object doubles as the search key. Case-insensitive, registering "a/b" and then "A/B"
  // leaves one entry with the text "A/B", and the second call returns 0.
  if ((flags & ALLOW_SAME) == 0) {
    if (auto* found = static_cast<PathObj*>(Search(obj, obj->hashId))) {
      // The found entry keeps its position and its index slot, and its key is unchanged because
      // equal keys were required.
      found->TakeValues(*obj);
      delete obj;
      return 0;
    }
  }
  pathArray.push_back(obj);
  num = static_cast<int>(pathArray.size());
  Register(obj, obj->hashId);
  return 1;
}

int PathArray::RegisterMultiPath(std::string_view list, const char* seps) {
  // QuotedTok writes terminators into its input, so it works on a copy.
  std::string copy(list);  // QuotedTok works in place
  bool removeQuote = (flags & NO_REMOVE_QUOTE) == 0;
  int added = 0;
  char* save = nullptr;
  for (char* tok = QuotedTok(copy.data(), seps, &save, removeQuote); tok != nullptr;
       tok = QuotedTok(nullptr, seps, &save, removeQuote)) {
    added += RegisterPath(tok);
  }
  return added;
}

bool PathArray::QuotedFor(const PathObj& obj, const char* escChars) const {
  // A null or empty escChars never quotes an entry.
  return escChars != nullptr && *escChars != '\0' &&
         obj.path.find_first_of(escChars) != std::string::npos;
}

int PathArray::GetMultiPath(char* buf, int bufLen, const char* sep, const char* escChars,
                            bool endSep) const {
  if (buf == nullptr || bufLen < 1) return -1;
  if (sep == nullptr) sep = "";
  int sepLen = static_cast<int>(std::strlen(sep));
  // Room for the end separator is set aside before any entry is placed.
  int usable = endSep ? bufLen - sepLen : bufLen;
  int written = 0;
  for (int i = 0; i < num; ++i) {
    const PathObj& obj = *pathArray[i];
    bool quoted = QuotedFor(obj, escChars);
    // Example: at i = 1 with sep ";", the entry "a b" and escChars " ", needed = 1 + 2 + 3 + 1 =
    // 7, where the 1 at the end is the terminator.
    int needed = (i > 0 ? sepLen : 0) + (quoted ? 2 : 0) + obj.len + 1;
    // On failure the entries already written stay in buf, terminated.
    if (usable - written < needed) {
      buf[written] = '\0';
      return -1;
    }
    if (i > 0) std::memcpy(buf + written, sep, sepLen), written += sepLen;
    if (quoted) buf[written++] = '"';
    std::memcpy(buf + written, obj.path.data(), obj.len);
    written += obj.len;
    if (quoted) buf[written++] = '"';
  }
  // Room for the terminator is only guaranteed by the loop when there was an entry; an
  // empty array with the end separator still needs sepLen + 1 bytes.
  if (usable - written < 1) {
    buf[written] = '\0';
    return -1;
  }
  if (endSep) std::memcpy(buf + written, sep, sepLen), written += sepLen;
  buf[written] = '\0';
  return written;
}

std::string PathArray::GetMultiPath(const char* sep, const char* escChars, bool endSep) const {
  // The size from GetMultiPathLen includes the terminator; the resize to the returned count drops
  // that extra byte.
  std::string out(static_cast<size_t>(GetMultiPathLen(sep, escChars, endSep)), '\0');
  int n = GetMultiPath(out.data(), static_cast<int>(out.size()), sep, escChars, endSep);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

int PathArray::GetMultiPathLen(const char* sep, const char* escChars, bool endSep) const {
  if (sep == nullptr) sep = "";
  int sepLen = static_cast<int>(std::strlen(sep));
  // Example: entries "a" and "b" with sep ";" and endSep give 1 + 1 + 2 + 1 = 5, that is "a;b;"
  // plus the terminator.
  int total = endSep ? sepLen : 0;
  for (int i = 0; i < num; ++i) {
    const PathObj& obj = *pathArray[i];
    total += (i > 0 ? sepLen : 0) + obj.len + (QuotedFor(obj, escChars) ? 2 : 0);
  }
  return total + 1;
}

const char* PathArray::Path(int idx) const {
  // InRange checks against num, so negative indices return null as well.
  return InRange(idx) ? pathArray[idx]->path.c_str() : nullptr;
}

int PathArray::PathLen(int idx) const {
  return InRange(idx) ? pathArray[idx]->len : 0;
}

std::string_view PathArray::PathView(int idx) const {
  return InRange(idx) ? std::string_view(pathArray[idx]->path) : std::string_view();
}

bool PathArray::IsDirStr(int idx) const {
  return InRange(idx) && pathArray[idx]->isDirStr;
}

void PathArray::Sort() {
  // Only the vector order changes; the index files entries by hash and does not need updating.
  std::stable_sort(pathArray.begin(), pathArray.end(),
                   [](const PathObj* a, const PathObj* b) { return a->upperPath < b->upperPath; });
}

}  // namespace tvc
