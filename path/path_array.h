// PathArray: an ordered list of paths or path patterns without duplicates.
//
// Holds the source paths of a job, its destination, include and exclude filters and paths
// read from list files. Entries keep their insertion order; a path whose compare key equals
// an existing entry's replaces that entry's text in place instead of being appended (unless
// ALLOW_SAME). The compare key is the path, without a final "\" or "/" under TRIM_TRAIL_SEP,
// upper-cased unless PathCaseSensitive() (path/path_case.h) is on when the entry is built.
// A hash index of 10000 buckets keeps duplicate lookups at one bucket walk, so lists of
// hundreds of thousands of paths register in near-linear time.
//
// Text is UTF-8; lengths are in bytes. Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/hash_table.h"

namespace tvc {

// The hash index is a private base: the entry list and the index must change together, so
// the table's own Register/UnInit/Reset are not offered to callers.
class PathArray : private THashTblT {
 public:
  static constexpr uint32_t ALLOW_SAME = 0x1;       // duplicates stay separate entries
  static constexpr uint32_t TRIM_TRAIL_SEP = 0x2;   // a final "\" or "/" is not part of the key
  static constexpr uint32_t NO_REMOVE_QUOTE = 0x4;  // list parsing keeps double quotes
  static constexpr int kHashBuckets = 10000;

  class PathObj : public THashObjT {
   public:
    // Builds the entry and its compare key from `path` under the current case switch.
    PathObj(std::string_view path, bool trimTrailSep);
    // Copies every field except the chain links (the copy is not filed anywhere).
    PathObj(const PathObj& other);
    // Takes every value field of `other`; links and position stay.
    void TakeValues(const PathObj& other);

    std::string path;       // the text as registered (the latest duplicate's text)
    int len = 0;            // bytes in path
    std::string upperPath;  // compare key
    int upperLen = 0;       // bytes in upperPath
    bool isDirStr = false;  // path ends with "\" or "/"
    uint32_t hashId = 0;    // MakeHash over the bytes of upperPath
    bool trimTrailSep = false;
  };

  explicit PathArray(uint32_t flags = 0);
  PathArray(const PathArray& other);
  // Drops all own entries, takes the other's flags and deep-copies its entries in order.
  PathArray& operator=(const PathArray& other);
  ~PathArray() override;

  bool IsSameVal(const THashObjT* obj, const void* key) const override;

  // Deletes all entries (last first); the array is empty afterwards.
  void Init();

  // 1 when a new entry was appended; 0 for a null or empty path and for a duplicate (whose
  // text then replaces the existing entry's text, keeping its position).
  int RegisterPath(const char* path);
  int RegisterPath(std::string_view path);
  // Splits `list` with QuotedTok at the characters of `seps` (ASCII) and registers every
  // item; double quotes are removed unless NO_REMOVE_QUOTE. Returns the number appended.
  int RegisterMultiPath(std::string_view list, const char* seps);

  // Writes all entries joined by `sep` into buf (bufLen bytes with the terminator). An entry
  // containing any character of `escChars` is enclosed in double quotes. With `endSep` the
  // separator follows the last entry too. Returns the bytes written without the terminator,
  // or -1 when the buffer is too small; then the entries that fitted are left, terminated
  // (nothing is written when bufLen < 1).
  int GetMultiPath(char* buf, int bufLen, const char* sep, const char* escChars, bool endSep) const;
  // The same text as a string (never too small).
  std::string GetMultiPath(const char* sep, const char* escChars, bool endSep) const;
  // Bytes GetMultiPath needs, terminator included.
  int GetMultiPathLen(const char* sep, const char* escChars, bool endSep) const;

  int Num() const { return num; }
  // Text of entry `idx`; null when idx is out of range. Valid until the entry is replaced
  // by a duplicate registration or deleted.
  const char* Path(int idx) const;
  // Length of entry `idx` in bytes; 0 when idx is out of range.
  int PathLen(int idx) const;
  // Text of entry `idx` as a view; empty when idx is out of range.
  std::string_view PathView(int idx) const;
  // Whether entry `idx` ends with "\" or "/"; false when out of range.
  bool IsDirStr(int idx) const;
  uint32_t Flags() const { return flags; }
  // Entries filed in the index (equals Num()).
  using THashTblT::GetRegisterNum;

  // Reorders the entries by ascending compare key (byte order, which for UTF-8 is code
  // point order); entries with equal keys keep their relative order.
  void Sort();

 private:
  using THashTblT::Init;  // the bucket-count form; only the constructor uses it
  bool InRange(int idx) const { return idx >= 0 && idx < num; }
  bool QuotedFor(const PathObj& obj, const char* escChars) const;
  void CopyEntriesFrom(const PathArray& other);

  uint32_t flags = 0;
  // Entries in insertion order. The vector grows geometrically, so appending stays amortised
  // constant even for very long lists.
  std::vector<PathObj*> pathArray;
  int num = 0;
};

}  // namespace tvc
