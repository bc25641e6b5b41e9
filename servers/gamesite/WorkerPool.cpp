#include "gamesite/WorkerPool.h"

namespace gamesite {

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued, IdleRelease idle)
    : maxQueued_(maxQueued), idle_(std::move(idle)) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> job) { return Post(std::move(job), Clock::time_point::max(), nullptr); }

bool WorkerPool::Post(std::function<void()> job, Clock::time_point deadline, std::function<void()> expired) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= maxQueued_) return false;
    jobs_.push_back({std::move(job), deadline, std::move(expired)});
  }
  wake_.notify_one();
  return true;
}

std::size_t WorkerPool::Backlog() {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_;
}

void WorkerPool::Stop() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  // `dropped` goes out of scope here, outside the lock: its jobs may own connections.
}

void WorkerPool::Run() {
  bool holding = false;  // ran a job since the idle release last ran
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      auto ready = [&] { return stopping_ || !jobs_.empty(); };
      if (holding && idle_.release) {
        if (!wake_.wait_for(lock, idle_.after, ready)) {
          lock.unlock();
          idle_.release();
          holding = false;
          continue;
        }
      } else {
        wake_.wait(lock, ready);
      }
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    if (Clock::now() < job.deadline || !job.expired) {
      job.run();
      holding = true;
    } else {
      job.expired();  // too late to start: answered, never applied
    }
    job = {};  // what it holds goes before the job counts as done
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace gamesite
