// Wipe-delete: the data of a file is overwritten with one pass of random bytes (--wipe_del), or
// with three passes (random, random, zeros: the setting "nsa_del"), each pass forced to the disk,
// before the file is cut to length 0, renamed to a random name and removed.
//
// What a wipe can promise: on file systems that overwrite in place (ext2/3/4 with ordered or
// journalled data, xfs without reflinks, vfat, exfat) the blocks of the file carry the pattern
// afterwards, not the old data. On copy-on-write file systems (btrfs, bcachefs, zfs, reflinked
// xfs files), on SSDs that remap blocks, and in snapshots or backups the old data may survive;
// the wipe cannot reach those copies.
//
// Data that other names still hold is never overwritten: a file with more than one hard link is
// only unlinked (its other names keep their data), and only regular files are ever opened for
// writing (a device node or FIFO in the tree is removed as an entry, never written to).
//
// Threads: Prepare runs on the controller's thread at Start; everything else on the thread that
// deletes (the delete thread), which is the only user while the job runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/remove_at.h"
#include "engine/speed_control.h"
#include "platform/async_io.h"
#include "platform/file.h"

namespace tvc {

class Tarvo;

// The overwrite data: one or three patterns laid out in the job's main buffer behind a header
// area of headerSize bytes, so that every pattern starts aligned for direct I/O.
struct WipePatterns {
  bool isNsa = false;      // three passes
  int64_t headerSize = 0;  // the larger of the sector size and 4096
  int64_t patternLen = 0;  // bytes of each pattern
  const char* pattern[3] = {nullptr, nullptr, nullptr};
  int passes() const { return isNsa ? 3 : 1; }
};

// Lays the patterns out in buf[0, size) (aligned at least to the sector size): with one pass,
// the smaller of maxOvlSize * maxOvlNum and size - headerSize bytes; with three, a third of
// that remainder rounded down to a multiple of headerSize, at most maxOvlSize * maxOvlNum.
// Patterns 1 and 2 are random (the system's cryptographic generator with cryptRandom, else
// the fast Mersenne Twister), pattern 3 is zeros. False when not even one sector fits.
bool BuildWipePatterns(char* buf, int64_t size, int64_t sectorSize, int64_t maxOvlSize,
                       int32_t maxOvlNum, bool nsa, bool cryptRandom, WipePatterns* out);

class Wiper {
 public:
  enum class Outcome {
    kWritten,     // every pass was written and forced to the disk; the file is now empty
    kEmpty,       // nothing to overwrite (size 0)
    kSharedData,  // other hard links hold the data: left as it is
    kNotRegular,  // not a regular file (a device node, a FIFO): never written to
    kFailed,      // *failure says why; the file is kept
    kAborted,     // the job stops
  };

  // `speed` is the speed record of the thread that deletes (the waits of the speed control are
  // shared with its other work).
  Wiper(Tarvo* engine, SpeedRecord* speed) : engine_(engine), speed_(speed) {}
  Wiper(const Wiper&) = delete;
  Wiper& operator=(const Wiper&) = delete;

  // Job start (controller thread): the patterns in the main buffer. False when it is too small.
  bool Prepare(char* buf, int64_t size, int64_t sectorSize);
  // The volume of the source being deleted: its sector size (the alignment of direct writes),
  // the smallest file written without the page cache, and whether it allows that at all.
  void SetVolume(int64_t sectorSize, int64_t nbMinSize, bool directIo);
  // Overwrites the regular file `name` of `parent` with every pass and cuts it to length 0. The
  // file is opened without following a link and with the force bits of a removal (a read-only
  // file gets its owner's write bit). writeTrans counts the bytes written (the rounding of
  // direct writes excluded).
  Outcome Overwrite(DelParent& parent, const std::string& name, int64_t listedSize,
                    Status* failure);
  // Releases the job's I/O queue (delete thread, at its end).
  void EndJob() { io_.reset(); }

  const WipePatterns& patterns() const { return pat_; }

 private:
  struct Slot {
    uint64_t tag;
    const char* data;
    int64_t off;
    int64_t len;
  };

  Result<platform::File> Open(DelParent& parent, const std::string& name, bool direct);
  Status WritePass(const platform::File& file, const char* pattern, int64_t writeLen);
  Status Submit(const platform::File& file, Slot* slot);
  Status Reap(const platform::File& file, std::vector<Slot>* inflight);
  int64_t SlotSize() const;
  bool Aborted() const;

  Tarvo* const engine_;
  SpeedRecord* const speed_;
  WipePatterns pat_;
  int64_t sectorSize_ = 4096;
  int64_t nbMinSize_ = 0;
  bool directIo_ = false;
  int64_t maxWrite_ = 0;  // lowered when the kernel refuses large submissions
  uint64_t nextTag_ = 1;
  std::unique_ptr<platform::AsyncIo> io_;
};

}  // namespace tvc
