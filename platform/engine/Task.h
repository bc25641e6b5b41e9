#pragma once
// Tasks are C++20 coroutines. A task starts eagerly: its first step runs inside
// the call that makes it. Later steps run on the main thread when what it
// awaits is ready. Destroying a Task destroys its frame without resuming it, and
// with it whatever the frame holds (a pending request, a child task).
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace engine {

class Engine;

class Task {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct Final {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          auto next = h.promise().continuation;
          return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
      };
      return Final{};
    }
    void return_void() {}
    // Nothing is thrown to callers in this system; an escaping exception is a bug.
    void unhandled_exception() { std::terminate(); }
  };

  Task() = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }

  // Awaiting a task from another task: the outer one resumes when the inner ends.
  auto operator co_await() && noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> h;
      bool await_ready() const noexcept { return !h || h.done(); }
      void await_suspend(std::coroutine_handle<> outer) noexcept { h.promise().continuation = outer; }
      void await_resume() noexcept {}
    };
    return Awaiter{handle_};
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

// Something a suspended task waits for. The scheduler asks Ready() once per
// frame; a waiter that is destroyed while registered takes itself off the list.
class Waiter {
 public:
  Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  virtual ~Waiter();
  virtual bool Ready(const Engine& engine) const = 0;

 protected:
  void Suspend(Engine& engine, std::coroutine_handle<> handle);

 private:
  friend class TaskScheduler;
  class TaskScheduler* scheduler_ = nullptr;
  std::coroutine_handle<> handle_;
};

class TaskScheduler {
 public:
  void Register(Waiter& waiter);
  void Unregister(Waiter& waiter);
  // Resumes every waiter that was registered before this call and is ready.
  void ResumeReady(const Engine& engine);
  std::size_t waiting() const;

 private:
  std::vector<Waiter*> waiting_;
  bool resuming_ = false;
};

// co_await NextFrame(engine()): resumes in the next frame's task pass.
class NextFrame final : public Waiter {
 public:
  explicit NextFrame(Engine& engine);
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { Suspend(engine_, h); }
  void await_resume() const noexcept {}
  bool Ready(const Engine& engine) const override;

 private:
  Engine& engine_;
  std::int64_t frame_;
};

// co_await WaitForSeconds(engine(), s): resumes in the first task pass at which
// s seconds of scaled game time have passed.
class WaitForSeconds final : public Waiter {
 public:
  WaitForSeconds(Engine& engine, double seconds);
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { Suspend(engine_, h); }
  void await_resume() const noexcept {}
  bool Ready(const Engine& engine) const override;

 private:
  Engine& engine_;
  std::int64_t dueNs_;
};

}  // namespace engine
