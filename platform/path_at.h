// Naming an entry: a whole path, or a name relative to an open directory.
//
// Every operation on entries takes a PathAt, so that a caller can walk a tree through open
// directories (the *at() calls on POSIX, a root handle on Windows) instead of resolving the
// whole path again for each entry: shorter paths, no path length limit, and a directory that is
// renamed meanwhile cannot redirect the walk. A plain string converts implicitly, so callers
// that hold whole paths simply pass them.
#pragma once

#include <string>

#include "platform/native_handle.h"
#include "platform/status.h"

namespace tvc::platform {

class Dir;

// Borrows the directory and the name: both must outlive the call that receives it.
//
// A name inside a directory is one component: it never contains a separator, so that nothing
// but the open directory decides where the entry is. An empty name with a directory names that
// directory itself (Itself): its listing, its metadata, its mode and times.
struct PathAt {
  PathAt(const std::string& path) : name(path.c_str()) {}  // NOLINT: implicit by design
  PathAt(const char* path) : name(path) {}                 // NOLINT: implicit by design
  PathAt(const Dir& in, const std::string& entry) : dir(&in), name(entry.c_str()) {}
  PathAt(const Dir& in, const char* entry) : dir(&in), name(entry) {}
  static PathAt Itself(const Dir& in) { return PathAt(in, ""); }

  bool isItself() const { return dir != nullptr && name[0] == '\0'; }

  const Dir* dir = nullptr;  // null: `name` is a whole path (relative ones from the cwd)
  const char* name;
};

// An open directory that names are resolved against. Move-only; closing releases the handle.
// Safe to use from several threads at once (the handle itself is never changed while open).
class Dir final {
 public:
  Dir() = default;
  ~Dir();
  Dir(Dir&& o) noexcept;
  Dir& operator=(Dir&& o) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // Opens the directory at `path` for resolving names in it (not for listing changes: a
  // listing opens its own handle). Follows a symbolic link in the last component only when
  // `followLinks`. Fails with the system error (ENOTDIR, ENOENT, ELOOP for a link that is not
  // followed, ...) and leaves nothing open.
  static Result<Dir> Open(const PathAt& path, bool followLinks);

  bool valid() const { return handle_ != kInvalidHandle; }
  // The handle, for the platform back-end; still owned by this object.
  NativeHandle native() const { return handle_; }
  // Releases the handle; closing again does nothing.
  void Close();

 private:
  explicit Dir(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kInvalidHandle;
};

}  // namespace tvc::platform
