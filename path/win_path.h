// Pure functions on Windows-form paths, kept as UTF-8 strings.
//
// A Windows-form full path is a drive path "C:\dir\file" or a network path
// "\\server\share\dir", optionally behind the long-path prefix "\\?\" (drive form) or
// "\\?\UNC" (network form: "\\?\UNC\server\share\..."). Only "\" separates components here.
// The Windows backend uses these on its native paths; they are plain string work, so they
// are built and tested on every platform. They never touch the file system: GetParentDirW
// expects an already full path. Creating directories, probing writability and the virtual
// store are platform work (see path/posix_path.h for the POSIX forms).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvc {

// Length of the long-path prefix at the start of `path`: 7 for "\\?\UNC\" (UNC compared
// without regard to case), 4 for any other "\\?\", else 0.
size_t LongPathPrefixLen(std::string_view path);

// Root of a full path: "C:\" for drive paths, "\\server\share\" for network paths (a final
// "\" is added when the path ends before it), with the long-path prefix kept when present.
// A path shorter than its drive root yields what there is ("C:" -> "C:").
std::string GetRootDirW(std::string_view path);

// Writes `dir` + exactly one "\" + `name` into buf (dir may be buf itself). A dir ending in
// "\" gets no second one; an empty dir gives just the name; "/" is not a separator here.
// A final incomplete UTF-8 sequence of dir is dropped. Of the name at most
// max - (length so far) - 1 bytes are appended, cut at a character boundary; nothing when
// no room is left. Returns the resulting length in bytes.
size_t MakePathW(std::string& buf, std::string_view dir, std::string_view name, size_t max);
// The unbounded form.
std::string MakePathW(std::string_view dir, std::string_view name);

// Parent of a full path: "C:\a\b" -> "C:\a", "C:\dir" -> "C:\" (the drive root keeps its
// "\"). False, with `out` set to the path itself, when the path has no last component (it
// ends with "\" or has no "\") or is a root (a network "\\server\share" has no parent).
bool GetParentDirW(std::string_view path, std::string& out);

// Writes `src` with the long-path prefix into dst (dst may be the string src views):
// "C:\x" -> "\\?\C:\x" returns 4; "\\server\share" -> "\\?\UNC\server\share" returns 7;
// a path that already has a prefix is copied unchanged and 0 returned. Never truncates:
// a shortened path would name another file.
int AddLongPathPrefix(std::string_view src, std::string& dst);

// Inverse of AddLongPathPrefix: "\\?\UNC\server\share" -> "\\server\share" returns 7,
// "\\?\C:\x" -> "C:\x" returns 4, no prefix -> copy and 0. The network form is recognised
// by "UNC" followed by "\" or the end, so short or other prefixed paths are never read
// past their end.
int RemoveLongPathPrefix(std::string_view src, std::string& dst);

}  // namespace tvc
