#include "engine/move_list.h"

#include <algorithm>

namespace tvc {

namespace {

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

size_t MoveList::Process(bool final, const RemoveFn& remove, const std::function<bool()>& stop) {
  MutexLock lock(&mu_);
  while (!list_.empty() && !stop()) {
    Entry& head = list_.front();
    if (head.state == State::kWaiting && !final) break;
    bool removeIt = head.state == State::kDone;
    if (head.isDir && !head.isLink) {
      // Everything inside came before it: what stays of it is known now.
      if (removeIt && HoldsKept(head.path)) removeIt = false;
      std::erase_if(kept_, [&](const std::string& k) { return IsBelow(k, head.path); });
    }
    if (!removeIt) {
      kept_.push_back(head.path);
      list_.pop_front();
      continue;
    }
    Entry e = std::move(head);
    list_.pop_front();
    mu_.Unlock();
    const bool removed = remove(e);
    mu_.Lock();
    if (!removed) kept_.push_back(std::move(e.path));
  }
  return list_.size();
}

}  // namespace tvc
