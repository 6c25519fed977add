// Operations on entries named by path: existence, directories, removal, renaming, links and
// the metadata of an entry. One function per operation, used by the engine and by the
// configuration, logs and path utilities alike. Descriptor-based file I/O, metadata reads and
// listings live in platform/file.h.
//
// Entries are named by PathAt: a whole path, or a name inside an open directory. Every call is
// safe from any thread. Each returns the system error on failure and changes nothing then (a
// failed call of MakeDirectories may leave some of the parents it created).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/path_at.h"
#include "platform/status.h"

namespace tvc::platform {

bool PathExists(const std::string& path);   // follows symbolic links
bool IsDirectory(const std::string& path);  // follows symbolic links
// Creates one directory with the permission bits `mode` (less the umask). An existing entry
// fails with the "exists" error.
Status MakeDirectory(const PathAt& path, uint32_t mode = 0777);
// Creates `path` and every missing parent (POSIX: with `mode`, less the umask; the program's own
// state, configuration and lock directories are made 0700, so that job paths in them are no
// other user's to read); succeeds when the directory exists afterwards. An existing directory
// keeps its mode.
Status MakeDirectories(const std::string& path, uint32_t mode = 0777);
// Removes an empty directory.
Status RemoveDir(const PathAt& path);
// Forces the directory's entries (the names made, renamed or removed in it) to the device, so
// that they survive a crash or a power loss, as syncing a file does for its data. A directory
// given by a whole path is followed through a link. Fails with the "not supported" error where
// the file system keeps no such request (its names are then as durable as it makes them).
Status SyncDirectory(const PathAt& path);
// Removes a file or a symbolic link (never a link's target; on Windows a directory link too).
Status RemoveFile(const PathAt& path);
// Renames a file or directory, replacing an existing target file (POSIX rename semantics).
Status RenameFile(const PathAt& from, const PathAt& to);
// Renames a file, link or directory to a name that must not exist yet: fails with the "exists"
// error and changes nothing when `to` is taken. Where the file system cannot refuse atomically
// (no RENAME_NOREPLACE), the target is checked first and then renamed, so a name created by
// another process in that instant can still be replaced.
Status RenameNoReplace(const PathAt& from, const PathAt& to);
// The target text of a symbolic link, however long.
Result<std::string> ReadSymlink(const PathAt& path);
// Creates a symbolic link at `linkPath` that points at `target` (which need not exist).
// `directory` says that the link stands for a directory: POSIX links have no kind, Windows
// links do, and a directory link is also made there when the target resolves to a directory
// now. Windows: made without the symbolic-link privilege where the system allows that
// (developer mode); refused with the privilege error otherwise.
Status CreateSymlink(const std::string& target, const PathAt& linkPath, bool directory = false);
// Times of the entry itself (a symbolic link's own times when it is one), FILETIME scale; a
// negative value leaves that time unchanged.
Status SetPathTimes(const PathAt& path, int64_t lastAccessTime, int64_t lastWriteTime);
// Permission bits (07777) of the entry itself. A symbolic link has none of its own: success.
Status SetPathMode(const PathAt& path, uint32_t mode);
// Owner and group of the entry itself (a link, not its target).
Status SetPathOwner(const PathAt& path, uint32_t uid, uint32_t gid);
// Appends `data` to the file at `path`, creating it (mode 0600) when missing. With createNew
// the call fails with the "exists" error when the file is already there (used to claim a fresh
// name). Several processes may append to one file: each call writes at the end. The program's
// logs go through here: on POSIX a link at the name is never followed, and anything but a
// regular file of the running user with one name is refused (Err::kNotOwnFile).
Status AppendToFile(const std::string& path, std::string_view data, bool createNew = false);

// Creates `linkPath` as a further name of the existing entry `existing` (a hard link). A
// symbolic link at `existing` is linked itself, never followed. Fails with the system error
// and creates nothing when `linkPath` exists already ("exists"), the two lie on different
// volumes, the entry has as many names as its file system allows, or the file system has no
// hard links at all.
// Either may be named inside an open directory, so that no link in the path can redirect it.
// (Not "CreateHardLink": <windows.h> makes that name a macro, which would rename the Windows
// definition and leave this declaration without one.)
Status MakeHardLink(const PathAt& existing, const PathAt& linkPath);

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
