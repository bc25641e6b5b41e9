#pragma once
// One relay node forwarding on several threads. Each thread runs a Relay of
// its own (its own ENet host on a port of its own, its own rooms, peers and
// lobby state), so forwarding takes no lock at all: a room lives on one
// thread, and both of its players are there. The threads are the nodes of a
// region kept in this process (LocalDirectory): a player who enters on one
// thread and creates or joins a room of another is moved there with the
// redirect clients already follow, every lobby lists the rooms of all the
// threads, and the players online are summed over them. With a Redis
// directory each thread is instead a node of that region.
//
// Players enter at the node's address, which every thread listens on
// (SO_REUSEPORT): the kernel hands each player to one thread by the
// player's address, so entry, and the lobbies, spread over the threads
// however many players come, and a client needs to know only that one
// address. Thread k also listens on the listen port + 1 + k (a free port of
// its own when the listen port is 0), where the other threads send the
// players of its rooms. With one thread the node is exactly the
// single-threaded relay, on the listen port alone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relay/LocalDirectory.h"
#include "relay/Relay.h"

namespace relay {

class RelayNode {
 public:
  // threads 0: one per core. publicAddress: where clients reach the node
  // when it serves alone (thread k is at its port + 1 + k); needed when it
  // listens on every address, since a redirect names an address (without
  // one such a node forwards on one thread, unless threads were asked for,
  // which is then an error). A region's nodes take theirs from the region's
  // options.
  RelayNode(RelayOptions options, unsigned threads, std::string publicAddress = {});
  ~RelayNode();
  RelayNode(const RelayNode&) = delete;
  RelayNode& operator=(const RelayNode&) = delete;

  bool Start();  // false, with Error() saying why, when a thread cannot listen
  const std::string& Error() const { return error_; }
  std::size_t Threads() const { return relays_.size(); }
  std::string ListenAddress() const;         // where players enter
  std::uint16_t Port() const;                // where players enter
  std::vector<std::uint16_t> Ports() const;  // every thread's own, in order

  // Runs every thread until stop, or once drain has turned true, until each
  // thread's drain is over; the calling thread serves the first. Each
  // thread shuts its relay down itself as it ends.
  void Run(const std::atomic<bool>& stop, std::uint32_t sliceMs = 50, const std::atomic<bool>* drain = nullptr);
  void Shutdown();  // only when not running

  // ---- any thread ----
  // Summed over the threads, as of each one's last pass.
  RelayFigures Figures() const;
  bool Ready() const;  // every thread can serve
  BatchedSocket::Counters SocketCounters() const;
  // One thread's relay, for figures (its own methods say which threads may call them).
  const Relay& Thread(std::size_t index) const { return *relays_[index]; }
  // To run one thread's relay on a thread of the caller's (a bench that
  // measures each thread's clock) in place of Run.
  Relay& Thread(std::size_t index) { return *relays_[index]; }

 private:
  RelayOptions options_;
  unsigned threads_;
  bool threadsGiven_;  // asked for, rather than one per core
  std::string publicAddress_;
  bool region_;  // a Redis region given by the operator
  std::shared_ptr<LocalDirectory> local_;
  std::vector<std::unique_ptr<Relay>> relays_;
  // The threads' entry sockets, held open until every thread has ended.
  struct HeldSocket {
    explicit HeldSocket(int descriptor) : fd(descriptor) {}
    HeldSocket(HeldSocket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    HeldSocket& operator=(HeldSocket&&) = delete;
    ~HeldSocket();
    int fd;
  };
  std::vector<HeldSocket> entryHeld_;
  std::string error_;
};

}  // namespace relay
