// How the host system writes paths, for the few places of portable code that take a path apart
// or put one together: the separator the program writes, which characters separate, and how
// long the root of an absolute path is.
//
// Paths inside the program are in the host's own form: "/home/a/b" on POSIX, "C:\a\b" or
// "\\server\share\a" on Windows (the long-path prefix is added only where the Windows back-end
// hands a path to the system, and never shown).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvc::platform {

#if defined(_WIN32)
inline constexpr char kPathSep = '\\';
#else
inline constexpr char kPathSep = '/';
#endif

// Whether an argument that starts with "/" is an option ("/cmd=diff"), as is the custom on
// Windows, where absolute paths start with a drive or "\\". Never on POSIX, where "/" starts
// every absolute path; options are written "--name" there (and may be on Windows too).
inline constexpr bool kSlashOptions = kPathSep == '\\';

// Whether `c` separates components: "/" on POSIX; "\" and "/" on Windows.
constexpr bool IsPathSep(char c) {
  return c == '/' || (kPathSep == '\\' && c == '\\');
}

// Length of the root at the start of an absolute path, 0 for a relative one. POSIX: 1 for a
// leading "/". Windows: 3 for "C:\" (2 for a bare "C:"), and for a network path the length of
// "\\server\share" plus its following separator when there is one; a "\\?\" or "\\?\UNC\"
// prefix counts as part of the root.
size_t PathRootLength(std::string_view path);

// Whether `path` is a root and nothing more ("/", "C:\", "\\server\share").
inline bool IsRootPath(std::string_view path) {
  return !path.empty() && PathRootLength(path) == path.size();
}

// `path` without its final separators, but never shorter than its root ("/" stays "/", "C:\"
// stays "C:\").
inline std::string StripTrailingSeps(std::string path) {
  size_t keep = PathRootLength(path);
  while (path.size() > keep && path.size() > 1 && IsPathSep(path.back())) path.pop_back();
  return path;
}

// `path` with exactly one final separator unless it already ends in one.
inline std::string WithTrailingSep(std::string path) {
  if (path.empty() || !IsPathSep(path.back())) path += kPathSep;
  return path;
}

// `dir` + one separator + `name` (no second separator when dir ends in one; an empty dir gives
// the name).
inline std::string AppendPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !IsPathSep(out.back())) out += kPathSep;
  out += name;
  return out;
}

// Whether `text` holds a separator, that is names a directory and not only a file.
inline bool HasDirPart(std::string_view text) {
  for (char c : text)
    if (IsPathSep(c)) return true;
  return false;
}

}  // namespace tvc::platform
