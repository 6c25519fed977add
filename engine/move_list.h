// MoveList: the sources of a move job, in the order the reader read them, each with what is
// known about its copy. A source is removed only when its copy is known to be good (written
// and forced to the disk, or found identical at the destination), and only after every entry
// read before it was decided; so a directory goes after its contents, and an entry whose copy
// failed (or is still open when the job stops) keeps its source.
//
// Threads: the reader adds entries and runs the rounds that remove sources (Process); the
// writer, and the reader for files it could not read, mark entries (SetState). Everything is
// guarded by the move lock; the removals run outside it, on the reader thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/mutex.h"

namespace tvc {

class MoveList {
 public:
  enum class State : uint8_t {
    kWaiting,  // the writer will decide
    kDone,     // the copy is good: the source may go
    kFailed,   // the copy failed, or the source is kept for another reason: it stays
  };
  struct Entry {
    uint64_t fileId = 0;
    std::string path;  // the source, absolute
    bool isDir = false;
    bool isLink = false;      // a link (to a file or a directory), removed as a link
    bool insideTree = false;  // its directory is itself moved, so it may be made writable
    // What was copied: the source is removed only while it still is that entry.
    int64_t size = 0;
    int64_t lastWriteTime = 0;
    uint64_t dev = 0, ino = 0;
    // Its copy at the destination (absolute), and whether it was there before the job (found
    // the same, or verified again) rather than written by it.
    std::string dstPath;
    bool present = false;
    State state = State::kWaiting;
  };
  // Removes one source whose copy is good; false when it stays (then the directories that
  // hold it are not tried either).
  using RemoveFn = std::function<bool(const Entry&)>;
  // Called with each batch of decided entries before any source of it is removed: makes their
  // copies durable, and marks failed (kept) the entries whose copies could not be made so.
  using PrepareFn = std::function<void(std::vector<Entry>* batch)>;

  // A new job (controller thread).
  void Reset() EXCLUDES(mu_);
  // Appends an entry in reading order (reader).
  void Add(Entry e) EXCLUDES(mu_);
  // The outcome of an entry's copy (writer, or reader for a file it could not read). A failure
  // is final: an entry once failed is never marked done again. Unknown ids are ignored.
  void SetState(uint64_t fileId, bool ok) EXCLUDES(mu_);
  // Removes the sources of the decided entries at the head of the list, oldest first, up to
  // the first entry still waiting; failed entries are dropped (their sources stay, and so do
  // the directories that hold them). The decided entries at the head form a batch, handed to
  // `prepare` before the first of their sources is removed. With `final` every waiting entry
  // counts as failed (the writer is gone; what it did not confirm was not copied). Stops when
  // `stop` says so. Returns the number of entries still listed.
  size_t Process(bool final, const PrepareFn& prepare, const RemoveFn& remove,
                 const std::function<bool()>& stop) EXCLUDES(mu_);
  // What the reader actually read of a file (its size and time when it was opened, which the
  // copy holds); the source is removed only while it still has them.
  void SetCopied(uint64_t fileId, int64_t size, int64_t lastWriteTime) EXCLUDES(mu_);
  size_t size() const EXCLUDES(mu_);

 private:
  // Whether a directory entry holds a source that stays.
  bool HoldsKept(const std::string& dirPath) const REQUIRES(mu_);

  mutable Mutex mu_;
  std::deque<Entry> list_ GUARDED_BY(mu_);
  // Sources that stay while the directories that may hold them are still to come.
  std::vector<std::string> kept_ GUARDED_BY(mu_);
};

}  // namespace tvc
