// Removing single entries inside an open directory, forced past the plain refusals.
//
// Every removal names its entry by (open directory, name) and uses unlinkat: a symbolic link is
// removed as a link, never followed, and a directory renamed or replaced by a link while the
// deletion runs cannot redirect it to another place. On POSIX an entry is protected by its
// directory, not by its own mode: removing a file needs write and search permission on the
// directory that holds it. So the forced step of a refused removal (FORCE_ATTR) gives that
// directory its owner's write and search bits, once, and only when the directory lies inside
// the tree being removed (DelParent::insideTree); the mode is put back when the directory stays.
//
// These are the building blocks of every deletion: the delete job's walk (engine/deleter.h), the
// removal of destination entries of a sync, and the removal of sources after a move.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/env.h"
#include "engine/force_ops.h"
#include "platform/path_at.h"
#include "support/mutex.h"

namespace tvc {

// A directory whose entries are being removed. Borrows the open directory, which must stay
// open (and at the same address) while the object is used. Shared by the thread that scans the
// directory and the delete workers that remove its files.
class DelParent {
 public:
  // `insideTree`: the directory itself belongs to what is being removed, so its mode may be
  // changed to allow the removal of its entries. False for the directory that holds the root of
  // a deletion (a delete job's source, a sync's destination level), which is never changed.
  DelParent(const platform::Dir* dir, bool insideTree) : dir_(dir), insideTree_(insideTree) {}
  DelParent(const DelParent&) = delete;
  DelParent& operator=(const DelParent&) = delete;

  const platform::Dir& dir() const { return *dir_; }
  bool insideTree() const { return insideTree_; }
  platform::PathAt At(const std::string& name) const { return platform::PathAt(*dir_, name); }

  // Gives the directory its owner's write and search permission, the first time it is asked
  // (later calls report what the first did). False when it may not be changed or the change
  // was refused. Any thread.
  bool MakeWritable(Env* env) EXCLUDES(mu_);
  // Puts back the mode MakeWritable changed. Call it when the directory stays, after every
  // worker is done with its entries. Scanning thread.
  void RestoreMode(Env* env) EXCLUDES(mu_);
  // Remembers a mode that the caller changed on the directory itself (to enter it), so that
  // RestoreMode puts it back too. Scanning thread, before the workers see the object.
  void NoteChangedMode(uint32_t originalMode) EXCLUDES(mu_);

 private:
  const platform::Dir* dir_;
  const bool insideTree_;
  Mutex mu_;
  bool tried_ GUARDED_BY(mu_) = false;
  bool writable_ GUARDED_BY(mu_) = false;
  bool changed_ GUARDED_BY(mu_) = false;
  uint32_t savedMode_ GUARDED_BY(mu_) = 0;
};

// Removes the file, symbolic link or special file `name` of `parent` (never a link's target).
// With FORCE_ATTR a refusal (EACCES, EPERM) makes `parent` writable when it may be changed and
// tries once more. The error of the last attempt on failure.
Status ForceRemoveFileAt(Env* env, DelParent& parent, const std::string& name, uint32_t force);

// Removes the empty directory `name` of `parent`.
//  FORCE_ATTR        a refusal makes `parent` writable (as above) and tries once more;
//  FORCE_WAIT_EMPTY  a directory that is not empty yet is watched for entries leaving it and
//                    removed as soon as it is empty: after each change it is tried again (at
//                    most 10 changes); a quiet period of 100 ms, or the 10th change, ends the
//                    wait with one last attempt. Entries that other threads are still deleting,
//                    or that a network file system keeps until another program closes them,
//                    are waited for this way without a fixed sleep.
// `abort` (may be null) ends the wait early. The error of the last attempt on failure.
Status ForceRemoveDirectoryAt(Env* env, DelParent& parent, const std::string& name, uint32_t force,
                              const std::atomic<bool>* abort = nullptr);

// The same for a file or link named by its whole path (the path's own components may be links;
// the last one is never followed). `insideTree` says whether its parent may be made writable.
Status ForceRemoveFile(Env* env, const std::string& path, uint32_t force, bool insideTree);

// The same for a directory named by its whole path (the path's own components may be links;
// the last one is never followed). `insideTree` says whether its parent may be made writable.
Status ForceRemoveDirectory(Env* env, const std::string& path, uint32_t force, bool insideTree,
                            const std::atomic<bool>* abort = nullptr);

// Whether a removal failed because the directory still has entries.
bool IsDirNotEmpty(const Status& s);

}  // namespace tvc
