#pragma once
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
// piling up behind a slow database.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads, std::size_t maxQueued = SIZE_MAX);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once the pool is stopping or its queue is full; the job is then dropped unrun.
  bool Post(std::function<void()> job);
  // Jobs waiting or running.
  std::size_t Backlog();
  // Lets the running jobs finish, drops the waiting ones and joins the threads.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t maxQueued_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gamesite
