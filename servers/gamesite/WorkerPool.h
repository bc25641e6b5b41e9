#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gamesite {

// A few threads for slow or blocking work (password hashing, store calls) so that the I/O
// threads keep serving. The queue is bounded: past it, work is refused at once instead of
// piling up behind a slow database. A job may carry a deadline: one that no thread has taken
// up by then is never run; its `expired` answer runs instead.
// What a pool's thread does once it has been idle for `after` since its last job: give back
// what it keeps for the next one (the hashing threads' buffers).
struct IdleRelease {
  std::chrono::milliseconds after{0};
  std::function<void()> release;
};

class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WorkerPool(std::size_t threads, std::size_t maxQueued = SIZE_MAX, IdleRelease idle = {});
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool is stopping or its queue is full; the job is then dropped unrun.
  bool Post(std::function<void()> job);
  bool Post(std::function<void()> job, Clock::time_point deadline, std::function<void()> expired);
  // Jobs waiting or running.
  std::size_t Backlog();
  std::size_t Threads() const { return threads_.size(); }
  // Lets the running jobs finish, drops the waiting ones and joins the threads.
  void Stop();

 private:
  struct Job {
    std::function<void()> run;
    Clock::time_point deadline;
    std::function<void()> expired;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t maxQueued_;
  IdleRelease idle_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gamesite
