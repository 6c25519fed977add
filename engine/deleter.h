// Deleter: removes files and whole directory trees, depth first, through directory handles.
//
// A tree is walked with one open directory per level and *at() calls (openat with O_NOFOLLOW |
// O_DIRECTORY, metadata without following links, unlinkat), so that
//   - nothing is ever followed: a symbolic link (to a file or to a directory, inside or outside
//     the tree) is removed as a link, its target is never entered, emptied or wiped;
//   - a file system mounted inside the tree is never entered (its mount point is reported as a
//     directory that cannot be removed);
//   - trees deeper than PATH_MAX are removed: at most kMaxOpenLevels directories are held open,
//     the others are closed and opened again through their child's ".." on the way back up,
//     checked to be the same directory (device and inode) as before;
//   - a directory renamed or replaced while the walk runs cannot redirect it.
// A directory's files go first (handed to the delete workers, or wiped one after another), then
// its subdirectories, then the directory itself, and only when nothing inside it was kept back
// by the filter and the filter's rules allow it (filter/delete_filter.h). Entries that resist
// (read-only directories as non-root, a directory without search permission) are forced as
// engine/remove_at.h says; directories that stay get their mode back.
//
// Counters: deleteFiles, deleteTrans, deleteDirs for what went; dErrFiles, dErrTrans, dErrDirs
// for what could not be removed; delTreeSkips for entries the filter kept; writeFiles and
// writeTrans for wipe overwrites; wErrFiles for a failed overwrite (the file is kept). With a
// file log, one record per removed entry ("- path   <time size>").
//
// Users: the delete job (DeleteSource, on the delete thread); a sync's removal of destination
// entries without a source (DeleteEntry, on the thread that writes); the removal of sources
// after a move (ForceRemoveFileAt / ForceRemoveDirectoryAt of engine/remove_at.h directly).
// docs/engine.md describes the calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/delete_queue.h"
#include "engine/remove_at.h"
#include "engine/speed_control.h"
#include "engine/wipe.h"
#include "filter/filter_path_stack.h"
#include "filter/part_share.h"
#include "filter/path_filter.h"
#include "platform/file.h"

namespace tvc {

class Tarvo;

// Where a deletion walk stands in the filter: the walker's stack, positioned inside the
// directory whose entries are checked next, and that directory's filter result (the context
// of its entries). A walk without a filter passes none.
struct FilterWalk {
  FilterPathStack* stack = nullptr;
  int32_t context = FILTER_ACCEPTED;
  // A split job's destination-only directory (filter/part_share.h): only the non-directory
  // entries of this part's share go, every directory is tried after them, and one that other
  // parts' entries still fill (or that another part removed already) is left without an
  // error. `partRel` is the walk's top directory relative to the source directory.
  JobPart part;
  std::string partRel;
  size_t partPathLen = 0;  // set by the walk: its top directory's display path with the '/'
};

class Deleter {
 public:
  // Directories held open by one walk at most (the others are opened again on the way back).
  static constexpr size_t kMaxOpenLevels = 64;

  explicit Deleter(Tarvo* engine);
  ~Deleter();
  Deleter(const Deleter&) = delete;
  Deleter& operator=(const Deleter&) = delete;

  // ---- The engine.

  // Job start (controller thread). `filter` is the job's filter (null: none). With wipe, lays
  // the patterns out in buf[0, size). Starts the delete workers when `workers` is set. False
  // with the reason reported.
  bool StartJob(PathFilter* filter, bool workers, char* wipeBuf, int64_t wipeBufSize,
                int64_t sectorSize);
  // Lets the workers finish and ends them (the job's last thread, before the end notification).
  void StopWorkers();
  // After every thread ended.
  void EndJob();
  void WakeAll();

  // ---- The delete thread.

  // Deletes source `idx` of a delete job: the file, link or directory at `path` with everything
  // below it, or only the contents of a directory on which a file system is mounted. Runs the
  // filter's per-source registration. False when something could not be removed.
  bool DeleteSource(int idx, const std::string& path);

  // ---- The thread that scans (the delete thread, or the writer of a sync).

  // Removes the entry `e` of `parent`, whose display path is `parentPath` (ending in '/'): a
  // file, link or special file directly; a directory with everything below it. `walk` (may be
  // null) places the walk in the filter: its stack inside `e`, its context e's filter result;
  // the caller has checked `e` itself. *kept (may be null) tells whether a directory stayed
  // because the filter kept something inside it (its own parents must then stay too). False
  // when something could not be removed or the job stops.
  bool DeleteEntry(DelParent& parent, const std::string& parentPath, const platform::DirEntry& e,
                   FilterWalk* walk, bool* kept);
  // Wipe: the volume the entries to be deleted lie on (see Wiper::SetVolume).
  void SetWipeVolume(int64_t sectorSize, int64_t nbMinSize, bool directIo) {
    wiper_.SetVolume(sectorSize, nbMinSize, directIo);
  }

  // ---- Any deleting thread (the scanner, or a worker).

  // One file, link or special file: overwritten first in a wipe (regular files only), then
  // renamed at random (wipe), then removed; counted and recorded.
  bool DeleteFileProc(DelParent& parent, const std::string& path, size_t nameOff,
                      const platform::FileMeta& meta);

 private:
  struct Level;
  // kLeft: a split job's directory that is not this part's to finish (still holding entries
  // of other parts, or removed by one of them already).
  enum class DirOutcome { kRemoved, kKept, kFailed, kLeft };

  bool Walk(DelParent& top, const std::string& topPath, const platform::DirEntry& root,
            FilterWalk* walk, bool removeRoot, bool* kept);
  std::unique_ptr<Level> OpenLevel(DelParent& parent, const std::string& path,
                                   const platform::DirEntry& e, int32_t context,
                                   bool shared = false);
  bool OthersShare(const FilterWalk* walk, const std::string& dirPath,
                   const platform::DirEntry& e) const;
  void ScanLevel(Level* L, const std::string& dirPath, FilterWalk* walk);
  bool ReopenParent(Level* parent, const Level& child, const std::string& shown);
  void LimitOpenLevels(std::vector<std::unique_ptr<Level>>* levels);
  int32_t Check(FilterWalk* walk, const platform::DirEntry& e, int32_t context) const;
  DirOutcome RemoveDirEntry(DelParent& parent, const std::string& path, const platform::DirEntry& e,
                            bool keptInside, bool errorsInside, bool shared = false);
  bool IsWipe() const { return wipe_; }
  bool Aborted() const;

  Tarvo* const engine_;
  DeleteQueue queue_;
  SpeedRecord speed_;  // the scanning thread's
  Wiper wiper_;
  // The job's options, set by StartJob and only read while the job runs.
  PathFilter* filter_ = nullptr;  // the job's; null when it has none
  bool wipe_ = false;
  bool isDeleteJob_ = false;
  int delMode_ = 2;
  // Waiting for a directory to empty is given up for the rest of the job the first time it did
  // not help (the entries did not go away).
  std::atomic<bool> waitBit_{true};
};

}  // namespace tvc
