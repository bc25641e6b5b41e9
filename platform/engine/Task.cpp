/*
 * Keeps the list of suspended waiters and resumes the coroutines of those that are ready. Suspend
 * stores the handle and registers the waiter; one destroyed while registered takes itself off.
 */
#include "engine/Task.h"

#include <algorithm>

#include "engine/Engine.h"

namespace engine {

Waiter::~Waiter() {
  if (scheduler_) scheduler_->Unregister(*this);
}

void Waiter::Suspend(Engine& engine, std::coroutine_handle<> handle) {
  handle_ = handle;
  engine.scheduler().Register(*this);
}

void TaskScheduler::Register(Waiter& waiter) {
  waiter.scheduler_ = this;
  waiting_.push_back(&waiter);
}

void TaskScheduler::Unregister(Waiter& waiter) {
  auto it = std::find(waiting_.begin(), waiting_.end(), &waiter);
  if (it != waiting_.end()) {
    // ResumeReady is walking the list by index, so the slot is only emptied; erasing would shift
    // later waiters.
    if (resuming_) {
      *it = nullptr;
    } else {
      waiting_.erase(it);
    }
  }
  waiter.scheduler_ = nullptr;
}

void TaskScheduler::ResumeReady(const Engine& engine) {
  resuming_ = true;
  // Waiters added by resumed coroutines land beyond this count and wait for the next call.
  const std::size_t count = waiting_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Waiter* w = waiting_[i];
    if (!w || !w->Ready(engine)) continue;
    waiting_[i] = nullptr;
    // With no scheduler set, the waiter's destructor skips Unregister.
    w->scheduler_ = nullptr;
    // The waiter lives in the coroutine frame and is gone once this returns.
    w->handle_.resume();
  }
  std::erase(waiting_, nullptr);
  resuming_ = false;
}

std::size_t TaskScheduler::waiting() const {
  return static_cast<std::size_t>(
      std::count_if(waiting_.begin(), waiting_.end(), [](Waiter* w) { return w != nullptr; }));
}

NextFrame::NextFrame(Engine& engine) : engine_(engine), frame_(engine.time().frameCount()) {}

bool NextFrame::Ready(const Engine& engine) const { return engine.time().frameCount() > frame_; }

WaitForSeconds::WaitForSeconds(Engine& engine, double seconds)
    : engine_(engine), dueNs_(engine.time().scaledNs() + static_cast<std::int64_t>(seconds * 1e9 + 0.5)) {}

bool WaitForSeconds::Ready(const Engine& engine) const { return engine.time().scaledNs() >= dueNs_; }

}  // namespace engine
