#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <functional>
#include <span>

namespace relay {

// ENet reads its socket one datagram per system call and writes one datagram
// per call, and on a busy relay those calls' own cost is a large share of
// the core. While a BatchedSocket lives, the ENet functions that read, write
// and wait on its socket (this module supplies them in place of ENet's own,
// which still serve every other socket) read up to kBatch datagrams in one
// recvmmsg, and keep what ENet sends until Flush(), a full batch or a wait,
// then write them in one sendmmsg. ENet sees the same datagrams in the same
// order, so the protocol and every peer are unchanged.
//
// Only one thread at a time may use the socket, as with ENet's host itself.
class BatchedSocket {
 public:
  static constexpr int kBatch = 64;

  struct Counters {
    std::uint64_t receiveCalls = 0;  // recvmmsg calls
    std::uint64_t datagramsIn = 0;
    std::uint64_t sendCalls = 0;  // sendmmsg calls
    std::uint64_t datagramsOut = 0;
    std::uint64_t truncatedDropped = 0;  // longer than ENet could ever have read
  };

  // Batching is taken up when a process-wide place for the socket is free
  // (128 sockets per process, numbered below 4096); otherwise the socket is
  // served plainly.
  explicit BatchedSocket(ENetSocket socket);
  ~BatchedSocket();
  BatchedSocket(const BatchedSocket&) = delete;
  BatchedSocket& operator=(const BatchedSocket&) = delete;

  // Writes what waits to be sent. Call at the end of every pass.
  void Flush();
  // Called just before ENet is handed a datagram that asks for a new
  // connection (ENet gives it a free peer slot, if it finds one, right then).
  // Only while batching.
  void WatchConnectionRequests(std::function<void()> onRequest);
  bool Batching() const { return slot_ >= 0; }
  // Waits up to timeoutMs for a datagram on any of the sockets (at most
  // four), batched or not; true when one has come. What waits to be sent on
  // a batched one is written first, as ENet's own wait for one socket does.
  static bool WaitForAny(std::span<const ENetSocket> sockets, std::uint32_t timeoutMs);
  Counters Stats() const;

 private:
  int slot_ = -1;
};

}  // namespace relay
