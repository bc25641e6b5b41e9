// Relay figures, measured on loopback against a baseline of the same run.
// Prints numbers only; it never fails on them.
//   1. round trip of a 64-byte unreliable event echoed by the relay (the
//      sender alone in its room, receivers "all") against a plain ENet echo
//      server, the two measured in alternation, and the ratio;
//   2. events per second one relay thread forwards, per second of its CPU,
//      with senders that keep a bounded number of events on the way (so the
//      relay is kept busy, not overrun), 16 events per datagram and 1;
//   3. relay heap per connected, introduced peer (clients in a child process).

#include <malloc.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Relay.h"

namespace {

namespace wire = fg::realtime::wire;
namespace proto = fg::realtime::protocol;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

template <class Build>
Bytes Message(Build&& build) {
  flatbuffers::FlatBufferBuilder fbb;
  proto::Finish(fbb, build(fbb));
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Peer {
 public:
  explicit Peer(std::uint16_t port) : host_(enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0)) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_.get(), &address, proto::kChannelCount, 0);
    while (!connected_) Wait(10);
    // No throttling on either side: ENet would otherwise drop unreliable
    // packets on purpose as the loopback queue fills, and the figure would
    // measure the throttle.
    enet_peer_throttle_configure(peer_, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
  }
  void Send(const Bytes& bytes, bool reliable) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(peer_, reliable ? proto::kReliableChannel : proto::kUnreliableChannel, packet);
  }
  void Flush() { enet_host_flush(host_.get()); }
  // Handles what arrived within timeoutMs; returns the number of packets received.
  int Wait(std::uint32_t timeoutMs) {
    int received = 0;
    ENetEvent event;
    int r = enet_host_service(host_.get(), &event, timeoutMs);
    while (r > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        ++received;
        enet_packet_destroy(event.packet);
      }
      r = enet_host_service(host_.get(), &event, 0);
    }
    return received;
  }
  // Waits until a message of one kind arrives.
  void Expect(wire::Body kind) {
    for (;;) {
      ENetEvent event;
      if (enet_host_service(host_.get(), &event, 10) <= 0) continue;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      const wire::Envelope* e = proto::Verify({event.packet->data, event.packet->dataLength});
      const bool match = e && e->body_type() == kind;
      enet_packet_destroy(event.packet);
      if (match) return;
    }
  }

 private:
  proto::EnetLibrary enet_;
  std::unique_ptr<ENetHost, proto::HostDeleter> host_;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
};

fg::relay::RelayOptions BenchOptions(std::size_t maxPeers = 4095) {
  fg::relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  options.maxPeers = maxPeers;
  options.messageRatePerSecond = 1e12;  // measure the relay, not its flood guard
  options.messageBurst = 1e12;
  return options;
}

double RoundTripMicros(Peer& peer, const Bytes& message) {
  const auto start = Clock::now();
  peer.Send(message, false);
  peer.Flush();
  while (peer.Wait(5) == 0) {
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

void RoundTrip() {
  constexpr int kRounds = 5000;
  const Bytes content(64, 0x5a);

  // Baseline: a plain ENet echo server.
  proto::EnetLibrary enet;
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = 0;
  std::unique_ptr<ENetHost, proto::HostDeleter> echo(enet_host_create(&address, 4, proto::kChannelCount, 0, 0));
  std::atomic<bool> stop{false};
  std::thread echoThread([&] {
    ENetEvent event;
    while (!stop) {
      if (enet_host_service(echo.get(), &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_peer_send(event.peer, event.channelID, event.packet);  // the packet goes back as it came
        enet_host_flush(echo.get());
      }
    }
  });
  Peer direct(echo->address.port);
  const Bytes echoed = Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content); });

  // Through the relay: alone in a room, sending to "all" comes back to us.
  fg::relay::Relay relay(BenchOptions());
  relay.Start();
  std::atomic<bool> stopRelay{false};
  std::thread relayThread([&] { relay.Run(stopRelay, 1); });
  Peer relayed(relay.Port());
  relayed.Send(Message([](auto& fbb) { return wire::CreateHelloDirect(fbb, "bench", "a"); }), true);
  relayed.Send(Message([](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, "echo", 2, true, true); }), true);
  relayed.Flush();
  relayed.Expect(wire::Body::RoomJoined);
  const Bytes event = Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content, wire::Receivers::All); });

  // The two alternate round by round, so that both see the same machine:
  // other work on it shifts both figures alike instead of only one of them.
  std::vector<double> directSamples;
  std::vector<double> relayedSamples;
  for (int i = 0; i < kRounds; ++i) {
    directSamples.push_back(RoundTripMicros(direct, echoed));
    relayedSamples.push_back(RoundTripMicros(relayed, event));
  }
  stopRelay = true;
  relayThread.join();
  stop = true;
  echoThread.join();
  const double directMedian = Median(directSamples);
  const double relayedMedian = Median(relayedSamples);
  std::printf("round trip, 64-byte event (median of %d, interleaved): direct echo %.1f us, through relay %.1f us, ratio %.3f "
              "(target <= 1.15)\n",
              kRounds, directMedian, relayedMedian, relayedMedian / directMedian);
}

void Throughput(std::size_t peerSlots, int burst) {
  constexpr int kPairs = 4;
  constexpr double kSeconds = 2.0;
  fg::relay::Relay relay(BenchOptions(peerSlots));
  relay.Start();
  std::atomic<bool> stopRelay{false};
  std::thread relayThread([&] {
    pthread_setname_np(pthread_self(), "relay");  // so a profile can pick it out
    relay.Run(stopRelay, 1);
  });
  // The relay thread's own CPU clock, read from this thread.
  clockid_t relayClock{};
  pthread_getcpuclockid(relayThread.native_handle(), &relayClock);
  const auto relayCpuNow = [relayClock] { return CpuSeconds(relayClock); };

  std::vector<std::unique_ptr<Peer>> senders;
  std::vector<std::unique_ptr<Peer>> receivers;
  for (int i = 0; i < kPairs; ++i) {
    senders.push_back(std::make_unique<Peer>(relay.Port()));
    receivers.push_back(std::make_unique<Peer>(relay.Port()));
    for (auto* p : {senders.back().get(), receivers.back().get()}) {
      p->Send(Message([](auto& fbb) { return wire::CreateHelloDirect(fbb, "bench", "p"); }), true);
      p->Flush();
    }
  }
  for (int i = 0; i < kPairs; ++i) {
    const std::string room = "pair-" + std::to_string(i);
    senders[i]->Send(Message([&](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, room.c_str(), 2, true, true); }), true);
    senders[i]->Flush();
    senders[i]->Expect(wire::Body::RoomJoined);
    receivers[i]->Send(Message([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, room.c_str()); }), true);
    receivers[i]->Flush();
    receivers[i]->Expect(wire::Body::RoomJoined);
  }

  // Each sender keeps at most kWindow events on the way to its partner. An
  // open-loop flood would overrun the relay's socket buffer: the kernel then
  // drops datagrams, ENet's sequencing stalls on the lost ones and throws away
  // what follows, and the figure would measure that collapse (and the cost of
  // reading datagrams only to discard them) instead of forwarding.
  constexpr long kWindow = 256;
  // burst: events per flush. ENet packs a burst into as few datagrams as it
  // can; a burst of 1 is one event per datagram, as a game sends a frame's input.
  const Bytes content(64, 0x33);
  const Bytes event = Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content); });
  std::atomic<bool> stop{false};
  std::vector<std::atomic<long>> delivered(kPairs);
  std::atomic<long> lost{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPairs; ++i) {
    threads.emplace_back([&, i] {
      long sent = 0;
      long progressAt = 0;
      auto stalledSince = Clock::now();
      while (!stop) {
        const long arrived = delivered[i].load(std::memory_order_relaxed);
        const long inFlight = sent - arrived;
        if (inFlight < kWindow) {
          const long n = std::min<long>(burst, kWindow - inFlight);
          for (long k = 0; k < n; ++k) senders[i]->Send(event, false);
          sent += n;
          senders[i]->Flush();
        } else {
          std::this_thread::yield();
        }
        senders[i]->Wait(0);  // acknowledgements and pings
        // Unreliable events may be lost; a window that stops moving is written off.
        if (arrived != progressAt) {
          progressAt = arrived;
          stalledSince = Clock::now();
        } else if (inFlight > 0 && Clock::now() - stalledSince > std::chrono::milliseconds(50)) {
          lost += inFlight;
          sent = arrived;
          stalledSince = Clock::now();
        }
      }
    });
    threads.emplace_back([&, i] {
      while (!stop) delivered[i] += receivers[i]->Wait(1);
    });
  }
  // Let the pairs reach a steady state before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t before = relay.Counters().eventsForwarded;
  const double cpuBefore = relayCpuNow();
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const std::uint64_t forwardedCount = relay.Counters().eventsForwarded - before;
  const double cpu = relayCpuNow() - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  stop = true;
  for (auto& t : threads) t.join();
  stopRelay = true;
  relayThread.join();
  const double forwarded = static_cast<double>(forwardedCount);
  long received = 0;
  for (const auto& d : delivered) received += d.load();
  // A relay busy well under 100 % of the wall time means the clients, not the
  // relay, set the pace; the per-CPU-second figure is the relay's own cost.
  std::printf("forwarding, 64-byte events, %d per flush, %d pairs, %zu peer slots: %.0f events/s wall, %.0f events per relay CPU second "
              "(target >= 300000; relay busy %.0f%% of the wall time), %ld received, %ld written off as lost\n",
              burst, kPairs, peerSlots, forwarded / wall, forwarded / std::max(cpu, 1e-9), 100.0 * cpu / wall, received, lost.load());
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void MemoryPerPeer() {
  constexpr int kPeers = 2000;
  const std::size_t before = HeapInUse();
  fg::relay::Relay relay(BenchOptions(kPeers));
  relay.Start();
  const std::uint16_t port = relay.Port();
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    // The clients live in their own process so that their memory is not counted.
    close(ready[0]);
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < kPeers; ++i) {
      peers.push_back(std::make_unique<Peer>(port));
      peers.back()->Send(Message([](auto& fbb) { return wire::CreateHelloDirect(fbb, "bench", "player-with-a-name"); }), true);
      peers.back()->Send(Message([](auto& fbb) { return wire::CreateJoinLobby(fbb); }), true);
      peers.back()->Flush();
    }
    for (auto& p : peers) p->Expect(wire::Body::Welcome);
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    for (;;) {
      for (auto& p : peers) p->Wait(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  close(ready[1]);
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    stop = true;
  });
  while (!stop) relay.Poll(1);
  waiter.join();
  for (int i = 0; i < 50; ++i) relay.Poll(1);
  const std::size_t after = HeapInUse();
  const int players = relay.PlayersOnLabel("bench");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::printf("memory: %d introduced peers in the lobby, %.0f bytes of relay heap per peer (target <= 16384)\n", players,
              static_cast<double>(after - before) / std::max(players, 1));
}

}  // namespace

// With no argument every figure is measured; "roundtrip", "throughput" or
// "memory" measures one (handy under a profiler).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "roundtrip") RoundTrip();
  // ENet walks every peer slot on each service call, so the slot count shows.
  if (only.empty() || only == "throughput") {
    for (int burst : {16, 1}) {
      Throughput(64, burst);
      Throughput(4095, burst);
    }
  }
  if (only.empty() || only == "memory") MemoryPerPeer();
  return 0;
}
