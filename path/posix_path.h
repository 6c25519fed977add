// Path helpers for the paths the engine walks, in the host's form: on POSIX "/" separates
// components and "\" is an ordinary byte; in the Windows build both separate, "\" is the one
// written and a drive or share root ("C:\", "\\server\share") counts as "/" does here. The
// examples below are the POSIX forms.
//
// Unlike the Windows-form helpers of path/win_path.h (for Windows paths met on any host),
// these follow the system the program runs on. The pure string functions never touch the file
// system and accept any bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace tvc {

// `dir` + exactly one "/" + `name`: separators at the end of dir and at the start of name
// are merged ("/a/" + "b" -> "/a/b", "/" + "b" -> "/b"). An empty dir gives the name.
std::string JoinPath(std::string_view dir, std::string_view name);

// Parent of `path`: "/a/b" -> "/a", "/a" -> "/", "a/b" -> "a"; trailing and repeated
// separators are ignored ("/a/b/" -> "/a"). False, with `out` set to the path itself, for
// "/" and for a single relative component ("a") or an empty path.
bool ParentDir(std::string_view path, std::string& out);

// The last component of `path`, trailing separators ignored: "/a/b/" -> "b", "a" -> "a";
// "/" for the root, "" for an empty path.
std::string BaseName(std::string_view path);

// Whether `path` ends with "/".
bool HasTrailingSep(std::string_view path);
// `path` without its final separators; "/" (or "//") stays "/".
std::string StripTrailingSep(std::string_view path);
// `path` with exactly the separators it has, plus one "/" when it does not end in one; an
// empty path stays empty.
std::string WithTrailingSep(std::string_view path);

// Creates `dir` and every missing parent. Succeeds when the directory exists afterwards.
Status ForceCreateDir(const std::string& dir);

// Whether a new file can be created in `dir`: creates an empty probe file "quarn-<16 hex
// digits>" with a random name there and removes it again. A directory that exists but does
// not take new files, a missing directory and a non-directory all give false.
bool IsDirWritable(const std::string& dir);

}  // namespace tvc
