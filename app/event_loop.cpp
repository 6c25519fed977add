/*
 * Runs every handler on the thread inside Run. One mutex guards the queues, timers and flags, and
 * it is released only while a handler runs, so a handler can call back into the loop. Each pass
 * takes one sent call, else one posted call, else one due timer, and then looks again, so sent
 * calls always get ahead of posted ones. After Quit, Run marks the loop ended, drops what is left
 * and wakes every blocked sender.
 */
#include "app/event_loop.h"

namespace tvc {

void EventLoop::Post(Handler h) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_) return;
    posted_.push_back(std::move(h));
  }
  cv_.notify_one();
}

bool EventLoop::SendAndWait(const Handler& h) {
  if (OnLoopThread()) {
    h();
    return true;
  }
  // The record lives on the sender's stack; the loop touches it only while the sender waits on
  // sentCv_, and the sender does not leave that wait until done is set.
  Sent s{&h};
  std::unique_lock<std::mutex> lock(mu_);
  if (ended_) return false;
  sent_.push_back(&s);
  cv_.notify_one();
  sentCv_.wait(lock, [&] { return s.done; });
  return s.ran;
}

void EventLoop::StartTimer(int id, uint32_t periodMs, Handler h) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto period = std::chrono::milliseconds(periodMs == 0 ? 1 : periodMs);
    timers_[id] = Timer{period, Clock::now() + period, std::move(h)};
  }
  cv_.notify_one();
}

void EventLoop::StopTimer(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  timers_.erase(id);
}

bool EventLoop::TimerActive(int id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return timers_.count(id) != 0;
}

void EventLoop::Quit(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!quit_) exitCode_ = exitCode;
    quit_ = true;
  }
  cv_.notify_one();
}

bool EventLoop::OnLoopThread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return !ended_ && loopThread_ == std::this_thread::get_id();
}

int EventLoop::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  loopThread_ = std::this_thread::get_id();
  while (!quit_) {
    if (!sent_.empty()) {
      Sent* s = sent_.front();
      sent_.pop_front();
      lock.unlock();
      (*s->handler)();
      lock.lock();
      s->ran = s->done = true;
      sentCv_.notify_all();
      continue;
    }
    if (!posted_.empty()) {
      Handler h = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      h();
      lock.lock();
      continue;
    }
    // Earliest due timer; it runs when due and nothing else waits.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (next == timers_.end() || it->second.due < next->second.due) next = it;
    }
    auto now = Clock::now();
    if (next != timers_.end() && next->second.due <= now) {
      // The next due time counts from now, not from the old due time, so a timer that fell behind
      // ticks only once.
      next->second.due = now + next->second.period;
      Handler h = next->second.handler;  // a copy: the handler may stop or restart its timer
      lock.unlock();
      h();
      lock.lock();
      continue;
    }
    if (next != timers_.end()) {
      // Post, SendAndWait, StartTimer and Quit notify cv_ and end this wait early.
      cv_.wait_until(lock, next->second.due);
    } else {
      cv_.wait(lock);
    }
  }
  ended_ = true;
  posted_.clear();
  for (Sent* s : sent_) s->done = true;  // ran stays false
  sent_.clear();
  timers_.clear();
  sentCv_.notify_all();
  return exitCode_;
}

}  // namespace tvc
