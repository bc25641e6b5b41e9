#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gamesite/Store.h"

namespace gamesite {

// A few database connections shared by the server's threads: a caller borrows one for the
// length of a call and the lease gives it back, also when the call throws.
template <typename Connection>
class ConnectionPool {
 public:
  using Factory = std::function<std::unique_ptr<Connection>()>;

  ConnectionPool(std::size_t capacity, Factory factory) : capacity_(capacity), factory_(std::move(factory)) {}

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(&pool), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (connection_) pool_->Return(std::move(connection_));
    }
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    // A connection found broken is dropped instead of being handed out again.
    void Discard() {
      connection_.reset();
      pool_->Forget();
    }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Waits for a connection, up to the calling request's deadline (ScopedDeadline): past it,
  // throws StoreUnavailable.
  Lease Acquire() {
    std::unique_lock lock(mutex_);
    auto free = [&] { return !idle_.empty() || open_ < capacity_; };
    if (!free()) {
      ++waits_;
      WaitUntil(lock, free);
    }
    return LeaseOne(lock);
  }

  // A connection opened anew, never an idle one (which may be as broken as the one just
  // dropped): an idle one is closed to make room when the pool is full.
  Lease AcquireFresh() {
    std::unique_ptr<Connection> dropped;  // closed outside the lock
    std::unique_lock lock(mutex_);
    if (open_ >= capacity_ && !idle_.empty()) {
      dropped = std::move(idle_.back());
      idle_.pop_back();
      --open_;
    }
    auto room = [&] { return open_ < capacity_; };
    WaitUntil(lock, room);
    return OpenOne(lock);
  }

  // Times Acquire had to wait for a connection.
  std::uint64_t Waits() const { return waits_.load(); }

  // A connection only when one is idle or may be opened: nothing, at once, when all are
  // lent out. For callers that must never wait (the I/O threads).
  std::optional<Lease> TryAcquire() {
    std::unique_lock lock(mutex_);
    if (idle_.empty() && open_ >= capacity_) return std::nullopt;
    return LeaseOne(lock);
  }

 private:
  // With `lock` held and a connection idle or room to open one: an idle one, else a new
  // one opened outside the lock.
  Lease LeaseOne(std::unique_lock<std::mutex>& lock) {
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
    return OpenOne(lock);
  }

  // With `lock` held and room to open a connection: a new one, opened outside the lock.
  Lease OpenOne(std::unique_lock<std::mutex>& lock) {
    ++open_;
    lock.unlock();
    try {
      return Lease(*this, factory_());
    } catch (...) {
      Forget();
      throw;
    }
  }

  // With `lock` held: waits until `ready`, up to the calling request's deadline
  // (ScopedDeadline); past it, throws StoreUnavailable.
  template <typename Ready>
  void WaitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (auto deadline = ScopedDeadline::Current()) {
      if (!available_.wait_until(lock, *deadline, ready)) {
        throw StoreUnavailable("no store connection came free before the request's deadline");
      }
    } else {
      available_.wait(lock, ready);
    }
  }

  void Return(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(connection));
    }
    available_.notify_one();
  }
  void Forget() {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    available_.notify_one();
  }

  std::size_t capacity_;
  Factory factory_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
  std::atomic<std::uint64_t> waits_{0};
};

}  // namespace gamesite
