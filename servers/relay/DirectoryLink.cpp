/*
 * Runs one thread that makes the blocking Directory calls for the forwarding thread. State, jobs
 * and the request to leave go in under mutex_, and Main takes them out and releases the lock while
 * it talks to the directory. Results come back as functions queued under answersMutex_, which run
 * when the forwarding thread calls RunAnswers. That thread must therefore call RunAnswers
 * regularly and keep handing in fresh states, since each state is published at most once.
 */
#include "relay/DirectoryLink.h"

#include <chrono>
#include <utility>

namespace relay {

DirectoryLink::DirectoryLink(DirectoryOptions options, double refreshSeconds,
                             std::function<void(std::vector<DirectoryNode>)> onNodes,
                             std::function<void(std::string)> log)
    : directory_(std::move(options)),
      refreshSeconds_(refreshSeconds),
      onNodes_(std::move(onNodes)),
      log_(std::move(log)),
      thread_([this] { Main(); }) {}

// The join waits for a directory call already under way. Answers not yet run are dropped with the
// queue.
DirectoryLink::~DirectoryLink() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DirectoryLink::Publish(NodeState state, bool soon) {
  {
    std::lock_guard lock(mutex_);
    // A state replaced before it was published must not take its released names with it: if one
    // gives up "a" and the next "b", both are kept here for the next publication.
    for (auto& name : state.released) released_.push_back(std::move(name));
    state.released.clear();
    pending_ = std::move(state);
    // A later ordinary state must not cancel an earlier request for haste.
    soon_ = soon_ || soon;
  }
  if (soon) wake_.notify_one();
}

void DirectoryLink::Submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void DirectoryLink::Post(std::function<void()> answer) {
  if (!answer) return;
  std::lock_guard lock(answersMutex_);
  answers_.push_back(std::move(answer));
}

void DirectoryLink::RunAnswers() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(answersMutex_);
    // Swapped out so that no lock is held while answers run. They may then call Submit or Publish,
    // and what is posted meanwhile waits for the next call.
    ready.swap(answers_);
  }
  for (auto& answer : ready) answer();
}

void DirectoryLink::Leave(std::vector<std::pair<std::string, std::string>> rooms, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  leave_ = std::move(rooms);
  wake_.notify_all();
  // The wait releases mutex_, which Main needs to see the request. If `bound` runs out first, the
  // thread may still be busy, and the destructor waits for it.
  leftSignal_.wait_for(lock, bound, [this] { return left_; });
}

void DirectoryLink::Main() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(refreshSeconds_));
  auto nextRefresh = Clock::now();
  const auto staleAfter = 4 * period;
  constexpr auto kSoonest = std::chrono::milliseconds(50);
  auto lastPublished = Clock::time_point{};
  std::optional<bool> answered;  // as last logged
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (soon_) {
      // Published soon, but not more often than kSoonest apart.
      nextRefresh = std::min(nextRefresh, lastPublished + kSoonest);
      soon_ = false;
    }
    wake_.wait_until(lock, nextRefresh, [&] { return stop_ || !jobs_.empty() || leave_ || soon_; });
    if (stop_) break;
    if (leave_) {
      auto rooms = std::move(*leave_);
      leave_.reset();
      lock.unlock();
      directory_.Leave(rooms);
      lock.lock();
      left_ = true;
      leftSignal_.notify_all();
      stop_ = true;
      break;
    }
    if (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      // The job runs here without the lock, and the function it returns is queued for the
      // forwarding thread.
      Post(job(directory_));
      errors_.store(directory_.Errors());
      lastRoundTrip_.store(directory_.LastRoundTripSeconds());
      lock.lock();
      continue;  // the next job, or the refresh if it is due
    }
    // A `soon` request that arrived during the wait goes back to the top, where it brings
    // nextRefresh forward.
    if (soon_ || Clock::now() < nextRefresh) continue;
    nextRefresh = Clock::now() + period;
    lastPublished = Clock::now();
    // Taking the state out means an old one is not published twice: if no new one arrives, the
    // node's lease is left to run out.
    std::optional<NodeState> state = std::exchange(pending_, std::nullopt);
    // A state the forwarding thread made long ago is not published: that
    // thread has not run since (the process was paused, or it hangs), and
    // the node should look as it is, gone, until it runs again.
    if (state && Clock::now() - state->madeAt > staleAfter) state.reset();
    if (state) state->released = std::exchange(released_, {});
    lock.unlock();
    bool reachable = true;
    if (state) {
      reachable = directory_.Publish(*state);
      if (!reachable) {
        // What it gave up goes with a later publication.
        std::lock_guard relock(mutex_);
        // Appended, not assigned, because the forwarding thread may have added names during the
        // call.
        for (auto& name : state->released) released_.push_back(std::move(name));
      }
    }
    std::optional<std::vector<DirectoryNode>> nodes;
    if (reachable) nodes = directory_.LiveNodes();
    const bool answers = reachable && nodes.has_value();
    reachable_.store(answers);
    // `answered` starts empty, so the first outcome is logged whichever it is, and after that only
    // changes are.
    if (answers != answered && log_) {
      std::string line = answers ? "the region's directory answers"
                                 : "the region's directory cannot be reached (" + directory_.LastError() +
                                       "); this node serves its own rooms on and tries again";
      Post([this, line = std::move(line)] { log_(line); });
    }
    answered = answers;
    errors_.store(directory_.Errors());
    lastRoundTrip_.store(directory_.LastRoundTripSeconds());
    if (nodes) Post([this, nodes = std::move(*nodes)]() mutable { onNodes_(std::move(nodes)); });
    lock.lock();
  }
}

}  // namespace relay
