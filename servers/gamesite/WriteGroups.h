#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gamesite/Store.h"

namespace gamesite {

// Writes committed in groups, on a thread of their own. A write joins the queue; the thread
// takes everything queued so far and hands it to the store's `commit` as one group, while the
// writes that arrive meanwhile queue for the next group. A write is answered only once its
// group's commit has returned, so an answered write is as durable as one committed alone.
// `commit` sets each job's error where it was not applied and never throws. `Work` is what
// the store needs to know of one write.
template <typename Work>
class WriteGroups {
 public:
  using Clock = std::chrono::steady_clock;
  using Finish = std::function<void(std::exception_ptr)>;

  struct Job {
    Work work;
    std::optional<Clock::time_point> deadline;
    Finish finish;
    std::function<void()> applied;
    std::exception_ptr error;
    bool done = false;
  };
  using Group = std::vector<std::shared_ptr<Job>>;
  using Commit = std::function<void(const Group&)>;

  // Writes waiting for their group at most: past it a write is refused at once (answered 503)
  // rather than queued behind a store that cannot write now.
  static constexpr std::size_t kMaxQueued = 1024;

  explicit WriteGroups(Commit commit) : commit_(std::move(commit)), thread_([this] { Loop(); }) {}
  ~WriteGroups() { Stop(); }
  WriteGroups(const WriteGroups&) = delete;
  WriteGroups& operator=(const WriteGroups&) = delete;

  // Queues `work` with the calling request's deadline (ScopedDeadline) and waits for its group
  // to be committed; throws the write's failure (then nothing of it was applied). `applied`,
  // when given, runs on the writing thread once the write is committed, before the caller is
  // answered.
  void Run(Work work, std::function<void()> applied = {}) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->applied = std::move(applied);
    job->deadline = ScopedDeadline::Current();
    if (!Queue(job)) throw StoreUnavailable("the store is closing, or too many writes wait");
    {
      std::unique_lock lock(mutex_);
      committed_.wait(lock, [&] { return job->done; });
    }
    if (job->error) std::rethrow_exception(job->error);
  }

  // The same without waiting: `finish` runs on the writing thread once the group is
  // committed, with the write's failure or none. False (and `finish` never runs) once the
  // store is closing, or while kMaxQueued writes wait.
  bool Post(Work work, std::optional<Clock::time_point> deadline, Finish finish, std::function<void()> applied = {}) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->applied = std::move(applied);
    job->deadline = deadline;
    job->finish = std::move(finish);
    return Queue(job);
  }

  // Commits what is queued, then stops the thread; every `finish` has run when it returns.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The groups committed so far.
  std::uint64_t Groups() const { return groups_.load(); }

  // The deadline that a group may wait for as long as: the latest of its writes', or none
  // when one of them has none.
  static std::optional<Clock::time_point> LatestDeadline(const Group& group) {
    std::optional<Clock::time_point> latest;
    for (const auto& j : group) {
      if (!j->deadline) return std::nullopt;
      if (!latest || *j->deadline > *latest) latest = j->deadline;
    }
    return latest;
  }

 private:
  bool Queue(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= kMaxQueued) return false;
      queue_.push_back(job);
    }
    wake_.notify_one();
    return true;
  }

  void Loop() {
    for (;;) {
      Group group;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        group.swap(queue_);
      }
      ++groups_;
      commit_(group);
      for (const auto& j : group) {
        if (!j->error && j->applied) j->applied();
      }
      for (const auto& j : group) {
        if (!j->finish) continue;
        try {
          j->finish(j->error);
        } catch (...) {
          // An answer that cannot be handed on is the caller's loss; the write stands.
        }
      }
      {
        std::lock_guard lock(mutex_);
        for (const auto& j : group) j->done = true;
      }
      committed_.notify_all();
    }
  }

  Commit commit_;
  std::mutex mutex_;
  std::condition_variable wake_;       // the writing thread: work queued, or stopping
  std::condition_variable committed_;  // the callers of Run: a group is done
  Group queue_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> groups_{0};
  std::thread thread_;  // last: started once the rest is there
};

}  // namespace gamesite
