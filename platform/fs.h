// Simple file-system operations on whole paths. The engine's descriptor-based I/O lives in
// platform/file.h; these are for configuration, logs and path utilities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tvc::platform {

bool PathExists(const std::string& path);   // follows symbolic links
bool IsDirectory(const std::string& path);  // follows symbolic links
// Creates one directory (mode 0777 & ~umask). Fails with the system error; an existing
// directory fails with the "exists" error.
Status MakeDirectory(const std::string& path);
// Creates `path` and every missing parent; succeeds when the directory exists afterwards.
Status MakeDirectories(const std::string& path);
Status RemoveFile(const std::string& path);
// Renames, replacing an existing target (POSIX rename semantics).
Status RenameFile(const std::string& from, const std::string& to);
// Appends `data` to the file at `path`, creating it (mode 0644 & ~umask) when missing. With
// createNew the call fails with the "exists" error when the file is already there (used to
// claim a fresh name). Several processes may append to one file: each call writes at the end.
Status AppendToFile(const std::string& path, std::string_view data, bool createNew = false);

// Whether the system's file names differ by letter case (POSIX: yes; Windows: no). Path lists
// of the program de-duplicate accordingly.
bool FileNamesCaseSensitive();

// Whether "\" separates path components as "/" does (Windows: yes; POSIX: no, "\" is an
// ordinary byte of a name). Include and exclude patterns follow the same rule.
bool BackslashSeparatesPaths();

// Absolute form of `path` relative to the current directory, lexically normalised ("." and
// ".." components resolved without following links, repeated separators collapsed). A trailing
// separator of the input is kept. Fails only when the current directory is unknown.
Result<std::string> AbsolutePath(const std::string& path);

}  // namespace tvc::platform
