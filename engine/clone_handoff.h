// CloneHandoff: extent cloning between the reader and the writer.
//
// A file to be cloned travels as its record alone (XFER_CLONE, no data follows); the writer
// clones the destination from the very source file the open worker opened and checked, which
// the reader hands over here by the file's id. The reader keeps its own reference while it
// still reads the file's streams; whichever side lets go last closes it.
//
// Whether the two volumes clone at all is known only after a first try, so the reader asks
// for one clone and waits for the writer to handle it before it sends the next file; then it
// clones every file or none. A refusal later (a file the volume will not share blocks with)
// ends cloning for the rest of the job; files already on their way are copied by the writer.
//
// Threads: Reset and CloseAll on the controller between jobs; MayAsk and Give on the reader;
// Take and Verdict on the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/env.h"
#include "platform/file.h"
#include "support/mutex.h"

namespace tvc {

class CloneHandoff {
 public:
  // Cloning is possible in this job at all (no digest asked for, data written).
  void Reset(bool enabled);
  bool enabled() const { return state_.load() != kOff; }
  // Files are (or may yet be) cloned: not off, not refused. Any thread.
  bool mayClone() const {
    int s = state_.load();
    return s != kOff && s != kRefused;
  }
  // Whether the next file may be sent as a clone: always once cloning works (kClone), once for
  // the first try (kProbe: the reader then waits until the writer has handled it), never
  // after a refusal.
  enum class Ask { kNo, kClone, kProbe };
  Ask MayAsk();
  // The writer has handled the probe: when it did not get as far as trying the clone (the
  // file failed before), the next file tries again.
  void EndProbe();
  // The source of file `fileId`, opened by `env` (closed through it by the last holder).
  std::shared_ptr<platform::File> Give(uint64_t fileId, platform::File* owned, Env* env);
  // The source of `fileId`, removed from the hand-over; null when it was never given.
  std::shared_ptr<platform::File> Take(uint64_t fileId);
  // The volumes cloned a file (true), or refused to (false).
  void Verdict(bool clones);
  // Closes the sources never taken (a job that stopped before the writer reached them).
  void CloseAll();

 private:
  enum State : int { kOff, kUntried, kProbing, kWorks, kRefused };
  std::atomic<int> state_{kOff};
  Mutex mu_;
  std::map<uint64_t, std::shared_ptr<platform::File>> files_ GUARDED_BY(mu_);
};

}  // namespace tvc
