// Relay figures, measured on loopback against a baseline of the same run.
// Prints numbers only; it never fails on them.
//   1. round trip of a 64-byte unreliable event echoed by the relay (the
//      sender alone in its room, receivers "all") against a plain ENet echo
//      server, and the ratio;
//   2. events per second one relay thread forwards, per second of its CPU;
//   3. relay heap per connected, introduced peer (clients in a child process).

#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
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

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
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

double MedianRoundTripMicros(Peer& peer, const Bytes& message, int rounds) {
  std::vector<double> samples;
  samples.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    peer.Send(message, false);
    peer.Flush();
    while (peer.Wait(5) == 0) {
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
  return samples[rounds / 2];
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
  double direct = 0;
  {
    Peer peer(echo->address.port);
    direct = MedianRoundTripMicros(peer, Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content); }),
                                   kRounds);
  }
  stop = true;
  echoThread.join();

  // Through the relay: alone in a room, sending to "all" comes back to us.
  fg::relay::Relay relay(BenchOptions());
  relay.Start();
  std::atomic<bool> stopRelay{false};
  std::thread relayThread([&] { relay.Run(stopRelay, 1); });
  double relayed = 0;
  {
    Peer peer(relay.Port());
    peer.Send(Message([](auto& fbb) { return wire::CreateHelloDirect(fbb, "bench", "a"); }), true);
    peer.Send(Message([](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, "echo", 2, true, true); }), true);
    peer.Flush();
    peer.Expect(wire::Body::RoomJoined);
    relayed = MedianRoundTripMicros(
        peer, Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content, wire::Receivers::All); }),
        kRounds);
  }
  stopRelay = true;
  relayThread.join();
  std::printf("round trip, 64-byte event (median of %d): direct echo %.1f us, through relay %.1f us, ratio %.3f (target <= 1.15)\n",
              kRounds, direct, relayed, relayed / direct);
}

void Throughput(std::size_t peerSlots) {
  constexpr int kPairs = 4;
  constexpr double kSeconds = 2.0;
  fg::relay::Relay relay(BenchOptions(peerSlots));
  relay.Start();
  std::atomic<bool> stopRelay{false};
  double relayCpu = 0;
  std::thread relayThread([&] {
    const double start = ThreadCpuSeconds();
    relay.Run(stopRelay, 1);
    relayCpu = ThreadCpuSeconds() - start;
  });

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

  const Bytes content(64, 0x33);
  const Bytes event = Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content); });
  std::atomic<bool> stop{false};
  std::atomic<long> received{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPairs; ++i) {
    threads.emplace_back([&, i] {
      while (!stop) {
        for (int k = 0; k < 16; ++k) senders[i]->Send(event, false);  // ENet packs them into one datagram
        senders[i]->Flush();
        senders[i]->Wait(0);
      }
    });
    threads.emplace_back([&, i] {
      while (!stop) received += receivers[i]->Wait(1);
    });
  }
  const std::uint64_t before = relay.Counters().eventsForwarded;
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  stop = true;
  for (auto& t : threads) t.join();
  stopRelay = true;
  relayThread.join();
  const double forwarded = static_cast<double>(relay.Counters().eventsForwarded - before);
  std::printf("forwarding, 64-byte events, %d pairs, %zu peer slots: %.0f events/s wall, %.0f events per relay CPU second "
              "(target >= 300000; relay CPU %.2f s), %ld received\n",
              kPairs, peerSlots, forwarded / kSeconds, forwarded / std::max(relayCpu, 1e-9), relayCpu, received.load());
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

int main() {
  RoundTrip();
  // ENet walks every peer slot on each service call, so the slot count shows.
  Throughput(64);
  Throughput(4095);
  MemoryPerPeer();
  return 0;
}
