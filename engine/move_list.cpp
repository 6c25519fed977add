/*
 * Keeps move sources in a mutex-guarded deque that is searched from its newest end by SetState and
 * SetCopied. Process takes the decided entries at the head as a batch and drops the lock for the
 * prepare step and for each removal. It records in kept_ every path that stays, so that a
 * directory reached later stays too.
 */
#include "engine/move_list.h"

#include <algorithm>
#include <iterator>

namespace tvc {

namespace {

// Strict descendants only: "/a/b/c" is below "/a/b", but "/a/bc" and "/a/b" itself are not.
bool IsBelow(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

}  // namespace

void MoveList::Reset() {
  MutexLock lock(&mu_);
  list_.clear();
  kept_.clear();
}

void MoveList::Add(Entry e) {
  MutexLock lock(&mu_);
  list_.push_back(std::move(e));
}

void MoveList::SetState(uint64_t fileId, bool ok) {
  MutexLock lock(&mu_);
  // The entry is usually among the newest (the writer follows the reader closely).
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    if (it->fileId != fileId) continue;
    if (it->state != State::kFailed) it->state = ok ? State::kDone : State::kFailed;
    return;
  }
}

void MoveList::SetCopied(uint64_t fileId, int64_t size, int64_t lastWriteTime) {
  MutexLock lock(&mu_);
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    if (it->fileId != fileId) continue;
    it->size = size;
    it->lastWriteTime = lastWriteTime;
    return;
  }
}

size_t MoveList::size() const {
  MutexLock lock(&mu_);
  return list_.size();
}

bool MoveList::HoldsKept(const std::string& dirPath) const {
  return std::any_of(kept_.begin(), kept_.end(),
                     [&](const std::string& k) { return IsBelow(k, dirPath); });
}

size_t MoveList::Process(bool final, const PrepareFn& prepare, const RemoveFn& remove,
                         const std::function<bool()>& stop) {
  MutexLock lock(&mu_);
  std::vector<Entry> batch;
  while (!list_.empty() && !stop()) {
    batch.clear();
    // With final, waiting entries join the batch and are turned to kFailed, so their sources stay.
    while (!list_.empty() && (final || list_.front().state != State::kWaiting)) {
      batch.push_back(std::move(list_.front()));
      list_.pop_front();
      if (batch.back().state == State::kWaiting) batch.back().state = State::kFailed;
    }
    if (batch.empty()) break;
    // The batch has already left list_, so a SetState for one of its entries made meanwhile finds
    // nothing and is ignored.
    mu_.Unlock();
    prepare(&batch);
    mu_.Lock();
    for (size_t i = 0; i < batch.size(); ++i) {
      if (stop()) {
        // An aborted job removes nothing more: what is left of the batch stays listed.
        list_.insert(list_.begin(), std::make_move_iterator(batch.begin() + i),
                     std::make_move_iterator(batch.end()));
        break;
      }
      Entry& e = batch[i];
      bool removeIt = e.state == State::kDone;
      // Example: a file in /s/d failed, so kept_ holds /s/d/f; when /s/d arrives it stays,
      // replaces /s/d/f in kept_, and makes /s stay in turn.
      if (e.isDir && !e.isLink) {
        // Everything inside came before it: what stays of it is known now.
        if (removeIt && HoldsKept(e.path)) removeIt = false;
        std::erase_if(kept_, [&](const std::string& k) { return IsBelow(k, e.path); });
      }
      if (!removeIt) {
        kept_.push_back(e.path);
        continue;
      }
      mu_.Unlock();
      const bool removed = remove(e);
      mu_.Lock();
      // A removal that fails also keeps the path, so the directories above it are not removed.
      if (!removed) kept_.push_back(std::move(e.path));
    }
  }
  return list_.size();
}

}  // namespace tvc
