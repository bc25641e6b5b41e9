// Relay figures, measured on loopback against a baseline of the same run.
// Prints numbers only; it never fails on them.
//   1. round trip of a 64-byte unreliable event echoed by the relay (the
//      sender alone in its room, receivers "all") against a plain ENet echo
//      server, the two measured in alternation, and the ratio;
//   2. events per second one relay thread forwards, per second of its CPU,
//      with senders that keep a bounded number of events on the way (so the
//      relay is kept busy, not overrun), 16 events per datagram and 1;
//   3. relay heap per connected, introduced peer (clients in a child process),
//      idle in the lobby, and in rooms with slow readers among them;
//   4. many peers (100, 1000, 4000) in two-player rooms at 60 Hz: the relay's
//      CPU share and the round-trip percentiles, beside direct ENet pairs at
//      the same rate, and the same load on three relay nodes of one region
//      sharing a Redis directory;
//   5. the longest gap between the events of a match while the region's Redis
//      is stopped, beside the same run with Redis left alone;
//   6. `scale`: one node on 1 to 15 threads at the same load per thread,
//      the players entering at the node's one address, beside direct ENet
//      pairs echoed by as many hosts and threads.
// BENCH_PASS_MICROS_PER_PEER in the environment sets the relay's pass
// spacing (RelayOptions::passMicrosPerPeer), to compare spacings;
// BENCH_CLIENT_NICE the niceness of the client threads (see ClientPriority).

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "relay/BatchedSocket.h"
#include "relay/Relay.h"
#include "relay/RelayNode.h"

#ifdef BENCH_REDIS_SERVER
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <optional>

#include <signal.h>

#include "apps/fightgame/ChildService.h"
#include "realtime/RealtimeClient.h"
#endif

namespace {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;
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

// A relay running on a thread of its own, named "relay" so that a profile can
// pick it out, with that thread's CPU clock. Stop() (or going away) ends the
// thread; read the relay's counters after it for final figures.
class RunningRelay {
 public:
  explicit RunningRelay(relay::Relay& relay)
      : thread_([this, &relay] {
          pthread_setname_np(pthread_self(), "relay");
          tid_ = static_cast<long>(::gettid());
          relay.Run(stop_, 1);
        }) {
    pthread_getcpuclockid(thread_.native_handle(), &clock_);
    while (tid_.load() == 0) std::this_thread::yield();
  }
  ~RunningRelay() { Stop(); }
  RunningRelay(const RunningRelay&) = delete;
  RunningRelay& operator=(const RunningRelay&) = delete;

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }
  clockid_t clock() const { return clock_; }
  // The relay thread's clock ticks so far, in user space and in the kernel.
  std::pair<long, long> UserAndKernelTicks() const {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the name
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
    long user = 0, kernel = 0;
    fields >> user >> kernel;
    return {user, kernel};
  }

 private:
  std::atomic<long> tid_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  clockid_t clock_{};
};

class Peer {
 public:
  explicit Peer(std::uint16_t port) : host_(enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0)) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_.get(), &address, proto::kChannelCount, 0);
    proto::SpreadPings(*peer_);  // as the game's client does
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

relay::RelayOptions BenchOptions(std::size_t maxPeers = 4095) {
  relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  options.maxPeers = maxPeers;
  options.messageRatePerSecond = 1e12;  // measure the relay, not its flood guard
  options.messageBurst = 1e12;
  if (const char* spacing = std::getenv("BENCH_PASS_MICROS_PER_PEER")) options.passMicrosPerPeer = std::atof(spacing);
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
  relay::Relay relay(BenchOptions());
  relay.Start();
  RunningRelay running(relay);
  Peer relayed(relay.Port());
  relayed.Send(Message([](auto& fbb) { return wire::CreateHelloDirect(fbb, "bench", "a"); }), true);
  relayed.Send(Message([](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, "echo", 2, true, true); }), true);
  relayed.Flush();
  relayed.Expect(wire::Body::RoomJoined);
  const Bytes event =
      Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content, wire::Receivers::All); });

  // The two alternate round by round, so that both see the same machine:
  // other work on it shifts both figures alike instead of only one of them.
  std::vector<double> directSamples;
  std::vector<double> relayedSamples;
  for (int i = 0; i < kRounds; ++i) {
    directSamples.push_back(RoundTripMicros(direct, echoed));
    relayedSamples.push_back(RoundTripMicros(relayed, event));
  }
  running.Stop();
  stop = true;
  echoThread.join();
  const double directMedian = Median(directSamples);
  const double relayedMedian = Median(relayedSamples);
  std::printf(
      "round trip, 64-byte event (median of %d, interleaved): direct echo %.1f us, through relay %.1f us, ratio %.3f "
      "(target <= 1.15)\n",
      kRounds, directMedian, relayedMedian, relayedMedian / directMedian);
}

// How well the socket's system calls were batched over the relay's life.
void PrintSocketCalls(const relay::Relay& relay) {
  const auto calls = relay.SocketCounters();
  const auto per = [](std::uint64_t n, std::uint64_t d) {
    return static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(d, 1));
  };
  std::printf(
      "  relay socket: %llu datagrams read in %llu calls (%.1f per call), %llu written in %llu calls (%.1f per call)\n",
      static_cast<unsigned long long>(calls.datagramsIn), static_cast<unsigned long long>(calls.receiveCalls),
      per(calls.datagramsIn, calls.receiveCalls), static_cast<unsigned long long>(calls.datagramsOut),
      static_cast<unsigned long long>(calls.sendCalls), per(calls.datagramsOut, calls.sendCalls));
}

// How the receiving clients take in what the relay sends them. On loopback
// the sender's system call also delivers each datagram into the receiving
// socket and wakes a thread that sleeps on it: with sleeping receivers the
// relay pays for those wake-ups, which on a network the receivers' own
// machines would. A game polls its socket once a frame without waiting, so
// it is never woken; polling receivers measure the relay without them.
enum class Receivers { Sleeping, Polling };
const char* Describe(Receivers receivers) {
  return receivers == Receivers::Sleeping ? "receivers sleeping on their socket" : "receivers polling without a wait";
}

// Returns the events forwarded per relay CPU second.
double Throughput(std::size_t peerSlots, int burst, Receivers receiving) {
  constexpr int kPairs = 4;
  constexpr double kSeconds = 2.0;
  relay::Relay relay(BenchOptions(peerSlots));
  relay.Start();
  RunningRelay running(relay);
  // The relay thread's own CPU clock, read from this thread.
  const auto relayCpuNow = [clock = running.clock()] { return CpuSeconds(clock); };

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
    senders[i]->Send(Message([&](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, room.c_str(), 2, true, true); }),
                     true);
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
      const std::uint32_t waitMs = receiving == Receivers::Sleeping ? 1 : 0;
      while (!stop) delivered[i] += receivers[i]->Wait(waitMs);
    });
  }
  // Let the pairs reach a steady state before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t before = relay.Counters().eventsForwarded;
  const double cpuBefore = relayCpuNow();
  const auto ticksBefore = running.UserAndKernelTicks();
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const std::uint64_t forwardedCount = relay.Counters().eventsForwarded - before;
  const double cpu = relayCpuNow() - cpuBefore;
  const auto ticksAfter = running.UserAndKernelTicks();
  const long userTicks = ticksAfter.first - ticksBefore.first;
  const long kernelTicks = ticksAfter.second - ticksBefore.second;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  stop = true;
  for (auto& t : threads) t.join();
  running.Stop();
  const double forwarded = static_cast<double>(forwardedCount);
  long received = 0;
  for (const auto& d : delivered) received += d.load();
  // A relay busy well under 100 % of the wall time means the clients, not the
  // relay, set the pace; the per-CPU-second figure is the relay's own cost.
  std::printf(
      "forwarding, 64-byte events, %d per flush, %d pairs, %zu peer slots, %s: %.0f events/s wall, %.0f events per "
      "relay CPU second "
      "(relay busy %.0f%% of the wall time, %.0f%% of that in the kernel), %ld received, %ld written off as lost\n",
      burst, kPairs, peerSlots, Describe(receiving), forwarded / wall, forwarded / std::max(cpu, 1e-9),
      100.0 * cpu / wall,
      100.0 * static_cast<double>(kernelTicks) / static_cast<double>(std::max(1L, userTicks + kernelTicks)), received,
      lost.load());
  PrintSocketCalls(relay);
  return forwarded / std::max(cpu, 1e-9);
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// kPeers clients in a child process. slowRooms > 0: the peers pair up in
// rooms, and in slowRooms of them one member stops reading while the other
// sends it 1 KiB reliable events without pause. Reports the relay heap per
// peer at its peak.
void MemoryPerPeer(int slowRooms) {
  constexpr int kPeers = 2000;
  constexpr double kSlowSeconds = 3.0;
  const std::size_t before = HeapInUse();
  relay::Relay relay(BenchOptions(kPeers));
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
      peers.back()->Send(Message([](auto& fbb) { return wire::CreateHelloDirect(fbb, "bench", "player-with-a-name"); }),
                         true);
      if (slowRooms == 0) peers.back()->Send(Message([](auto& fbb) { return wire::CreateJoinLobby(fbb); }), true);
      peers.back()->Flush();
    }
    for (auto& p : peers) p->Expect(wire::Body::Welcome);
    if (slowRooms > 0) {
      for (int i = 0; i + 1 < kPeers; i += 2) {
        const std::string room = "room-" + std::to_string(i);
        peers[i]->Send(
            Message([&](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, room.c_str(), 2, true, true); }), true);
        peers[i]->Flush();
        peers[i]->Expect(wire::Body::RoomJoined);
        peers[i + 1]->Send(Message([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, room.c_str()); }), true);
        peers[i + 1]->Flush();
        peers[i + 1]->Expect(wire::Body::RoomJoined);
      }
    }
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    const Bytes content(1024, 0x61);
    const Bytes event = Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, 0, &content); });
    for (;;) {
      for (int i = 0; i < kPeers; ++i) {
        const bool slowRoom = i / 2 < slowRooms;
        if (slowRoom && i % 2 == 1) continue;  // the slow reader takes nothing in
        if (slowRoom) {
          peers[i]->Send(event, true);
          peers[i]->Flush();
        }
        peers[i]->Wait(0);
      }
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
  std::size_t peak = HeapInUse();
  const auto until = Clock::now() + std::chrono::duration<double>(slowRooms > 0 ? kSlowSeconds : 0.1);
  while (Clock::now() < until) {
    relay.Poll(1);
    peak = std::max(peak, HeapInUse());
  }
  const int players = relay.PlayersOnLabel("bench");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (slowRooms == 0) {
    std::printf("memory: %d introduced peers in the lobby, %.0f bytes of relay heap per peer (target <= 16384)\n",
                players, static_cast<double>(peak - before) / std::max(players, 1));
  } else {
    std::printf(
        "memory: %d peers in two-player rooms, %d slow readers flooded with reliable events for %.0f s: peak %.0f "
        "bytes of "
        "relay heap per peer (target <= 16384), %llu slow readers let go\n",
        kPeers, slowRooms, kSlowSeconds, static_cast<double>(peak - before) / kPeers,
        static_cast<unsigned long long>(relay.Counters().backlogDisconnects));
  }
}

// ---------------------------------------------------------------- rooms at 60 Hz

struct Percentiles {
  double p50 = 0, p99 = 0, p999 = 0;
  std::size_t samples = 0;
  double seconds = 0;       // how long the samples were taken for, when the caller says
  double processCores = 0;  // the whole bench process's CPU meanwhile (clients and all), when the caller says
  // How late the clients sent their pings, at the 99th percentile: a loaded
  // machine or clients behind their own work, not the relay.
  double clientsLateP99 = 0;
};

Percentiles Summarize(std::vector<double> microseconds) {
  Percentiles out;
  out.samples = microseconds.size();
  if (microseconds.empty()) return out;
  std::sort(microseconds.begin(), microseconds.end());
  const auto at = [&](double q) {
    return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(q * microseconds.size()))];
  };
  out.p50 = at(0.50);
  out.p99 = at(0.99);
  out.p999 = at(0.999);
  return out;
}

// The content of a ping: its send time, padded to 64 bytes.
Bytes PingContent(Clock::time_point sent) {
  Bytes content(64, 0x20);
  const std::int64_t ns = sent.time_since_epoch().count();
  std::memcpy(content.data(), &ns, sizeof ns);
  return content;
}

double MicrosSince(const std::uint8_t* content) {
  std::int64_t ns = 0;
  std::memcpy(&ns, content, sizeof ns);
  return std::chrono::duration<double, std::micro>(Clock::now() - Clock::time_point(Clock::duration(ns))).count();
}

// One client thread: pairs of peers on one ENet host, each pair in a room of
// its own on the relay (following redirects to the room's node), the first
// of each pair sending a 64-byte event 60 times a second and the second
// sending each one straight back.
class RoomClients {
 public:
  RoomClients(int thread, int pairs, const std::vector<std::uint16_t>& ports) : thread_(thread), ports_(ports) {
    // A slot for each member and a few spare: a redirected member's old
    // connection is reset at once, so its slot serves the new one. ENet walks
    // every slot on each service call and flush.
    host_.reset(enet_host_create(nullptr, static_cast<std::size_t>(pairs) * 2 + 16, proto::kChannelCount, 0, 0));
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    socket_.emplace(host_->socket);
    members_.resize(static_cast<std::size_t>(pairs) * 2);
    for (std::size_t i = 0; i < members_.size(); ++i) {
      members_[i].index = i;
      Connect(members_[i], ports_[(static_cast<std::size_t>(thread) * members_.size() + i) % ports_.size()]);
    }
  }

  bool AllJoined() const { return joined_ == members_.size(); }
  std::size_t Joined() const { return joined_; }

  // Sets up, then runs the pings until stop; samples are kept while measuring.
  void Run(const std::atomic<bool>& go, const std::atomic<bool>& measuring, const std::atomic<bool>& stop) {
    while (!stop) {
      Service(1);
      if (!go) {
        Flush();
        continue;
      }
      if (nextPing_.empty()) {
        // Spread the pairs' sends over one 60 Hz period.
        const auto now = Clock::now();
        for (std::size_t p = 0; p < members_.size() / 2; ++p) {
          nextPing_.push_back(now + std::chrono::microseconds(static_cast<long>(1e6 / 60 * p / (members_.size() / 2))));
        }
      }
      const auto now = Clock::now();
      for (std::size_t p = 0; p < nextPing_.size(); ++p) {
        if (now < nextPing_[p] || !members_[2 * p].joined || !members_[2 * p + 1].joined) continue;
        if (measuring_) lateness.push_back(std::chrono::duration<double, std::micro>(now - nextPing_[p]).count());
        nextPing_[p] += std::chrono::microseconds(16667);
        if (nextPing_[p] < now) nextPing_[p] = now;  // a late sender does not burst
        SendEvent(members_[2 * p], PingContent(now));
      }
      Flush();  // the echoes and the pings of this turn, in one walk of the slots
      measuring_ = measuring.load(std::memory_order_relaxed);
    }
  }
  std::vector<double> samples;
  std::vector<double> lateness;  // microseconds each ping went out after its time

 private:
  struct Member {
    std::size_t index = 0;
    ENetPeer* peer = nullptr;
    bool joined = false;
    bool welcomed = false;
    bool joinWaiting = false;  // its room exists, but it has no welcome yet
    Bytes ticket, mac;
  };

  std::string RoomName(const Member& m) const {
    return "b-" + std::to_string(thread_) + "-" + std::to_string(m.index / 2);
  }

  void Connect(Member& m, std::uint16_t port) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    m.peer = enet_host_connect(host_.get(), &address, proto::kChannelCount, 0);
    m.peer->data = &m;
    enet_peer_timeout(m.peer, 0, 10000, 20000);
    proto::SpreadPings(*m.peer);  // as the game's client does
  }

  void SendReliable(Member& m, const Bytes& bytes) {
    enet_peer_send(m.peer, proto::kReliableChannel,
                   enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  // Built in one reused builder, straight from the bytes given: the clients
  // send 600,000 events a second at 10,000 players, and what each costs
  // them is taken from the machine the relay runs on.
  void SendEvent(Member& m, std::span<const std::uint8_t> content) {
    fbb_.Clear();
    proto::Finish(fbb_, wire::CreateRaiseEvent(fbb_, 0, fbb_.CreateVector(content.data(), content.size())));
    enet_peer_send(m.peer, proto::kUnreliableChannel, enet_packet_create(fbb_.GetBufferPointer(), fbb_.GetSize(), 0));
  }

  void Service(std::uint32_t timeoutMs) {
    ENetEvent event;
    for (int r = enet_host_service(host_.get(), &event, timeoutMs); r > 0;
         r = enet_host_check_events(host_.get(), &event)) {
      auto* m = static_cast<Member*>(event.peer->data);
      if (m == nullptr) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        continue;
      }
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        std::fprintf(stderr, "bench: peer %zu was disconnected (reason %u)\n", m->index, event.data);
      }
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
        SendReliable(*m, Message([&](auto& fbb) {
          return wire::CreateHelloDirect(fbb, "bench", "p", m->ticket.empty() ? nullptr : &m->ticket,
                                         m->mac.empty() ? nullptr : &m->mac);
        }));
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        Handle(*m, *event.packet);
        enet_packet_destroy(event.packet);
      }
    }
  }
  void Flush() {
    enet_host_flush(host_.get());
    socket_->Flush();
  }

  void Handle(Member& m, const ENetPacket& packet) {
    const wire::Envelope* e = proto::Verify({packet.data, packet.dataLength});
    if (e == nullptr) return;
    switch (e->body_type()) {
      case wire::Body::Welcome: {
        m.welcomed = true;
        if (!m.ticket.empty()) break;  // the ticket's request is on its way
        const std::string room = RoomName(m);
        if (m.index % 2 == 0) {
          SendReliable(
              m, Message([&](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, room.c_str(), 2, true, true); }));
        } else if (m.joinWaiting) {
          m.joinWaiting = false;
          SendReliable(m, Message([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, room.c_str()); }));
        }
        break;
      }
      case wire::Body::Redirect: {
        const auto* r = e->body_as_Redirect();
        m.ticket.assign(r->ticket()->begin(), r->ticket()->end());
        m.mac.assign(r->ticket_mac()->begin(), r->ticket_mac()->end());
        const auto address = proto::ParseAddress(r->address()->str());
        m.peer->data = nullptr;
        enet_peer_disconnect_now(m.peer, 0);
        Connect(m, address->port);
        break;
      }
      case wire::Body::RoomJoined:
        if (m.joined) break;
        m.joined = true;
        ++joined_;
        if (m.index % 2 == 0) {
          // The partner asks for the room once it exists, from its own node.
          Member& partner = members_[m.index + 1];
          const std::string room = RoomName(m);
          if (partner.welcomed) {
            SendReliable(partner, Message([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, room.c_str()); }));
          } else {
            partner.joinWaiting = true;
          }
        }
        break;
      case wire::Body::OperationFailed:
        std::fprintf(stderr, "bench: a room request failed: %s\n", e->body_as_OperationFailed()->message()->c_str());
        break;
      case wire::Body::Event: {
        const auto* content = e->body_as_Event()->content();
        if (content == nullptr || content->size() < 8) break;
        if (m.index % 2 == 1) {
          SendEvent(m, {content->data(), content->size()});  // straight back
        } else if (measuring_) {
          samples.push_back(MicrosSince(content->data()));
        }
        break;
      }
      default: break;
    }
  }

  int thread_;
  std::vector<std::uint16_t> ports_;
  std::unique_ptr<ENetHost, proto::HostDeleter> host_;
  // The clients' socket calls batched as the relay's are, so that the bench
  // spends fewer of the machine's cores in the kernel on its own side.
  std::optional<relay::BatchedSocket> socket_;
  std::vector<Member> members_;  // never resized after the peers point into it
  std::atomic<std::size_t> joined_{0};
  std::vector<Clock::time_point> nextPing_;
  bool measuring_ = false;
  flatbuffers::FlatBufferBuilder fbb_{256};
};

// BENCH_CLIENT_NICE in the environment: the niceness of the client threads
// (those of the relayed and of the direct runs alike), so that on a machine
// they share the relay's or the echo hosts' threads take a core first.
void ClientPriority() {
  if (const char* nice = std::getenv("BENCH_CLIENT_NICE"))
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::atoi(nice));
}

// The baseline: the same pings between direct ENet pairs, the echo side on
// echoHosts hosts of their own (in place of the relay's threads), each on a
// thread of its own; client thread t talks to echo host t % echoHosts.
// echoCpuShare is the echo hosts' CPU summed, in cores.
Percentiles DirectPairs(int pairs, int threads, double seconds, double& echoCpuShare, int echoHosts = 1) {
  proto::EnetLibrary enet;
  ENetAddress any{};
  enet_address_set_host(&any, "127.0.0.1");
  std::atomic<bool> stop{false}, measuring{false};
  std::vector<std::unique_ptr<ENetHost, proto::HostDeleter>> echoes;
  std::vector<std::thread> echoThreads;
  std::vector<clockid_t> echoClocks(static_cast<std::size_t>(echoHosts));
  for (int e = 0; e < echoHosts; ++e) {
    const int clientsHere = threads / echoHosts + (e < threads % echoHosts ? 1 : 0);
    const std::size_t slots =
        static_cast<std::size_t>(clientsHere) * static_cast<std::size_t>(pairs / threads + 1) + 16;
    echoes.emplace_back(enet_host_create(&any, slots, proto::kChannelCount, 0, 0));
    ENetHost* echo = echoes.back().get();
    enet_socket_set_option(echo->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(echo->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    echoThreads.emplace_back([&stop, echo] {
      ENetEvent event;
      while (!stop) {
        for (int r = enet_host_service(echo, &event, 1); r > 0; r = enet_host_check_events(echo, &event)) {
          if (event.type == ENET_EVENT_TYPE_CONNECT) {
            enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
            proto::SpreadPings(*event.peer);  // as the relay does
          }
          if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_peer_send(event.peer, event.channelID, event.packet);
        }
        enet_host_flush(echo);
      }
    });
    pthread_getcpuclockid(echoThreads.back().native_handle(), &echoClocks[static_cast<std::size_t>(e)]);
  }
  std::vector<std::vector<double>> samples(threads);
  std::atomic<int> ready{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      ClientPriority();
      const int mine = pairs / threads + (t < pairs % threads ? 1 : 0);
      std::unique_ptr<ENetHost, proto::HostDeleter> host(
          enet_host_create(nullptr, static_cast<std::size_t>(mine), proto::kChannelCount, 0, 0));
      enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
      enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
      std::optional<relay::BatchedSocket> batched(host->socket);  // as the relayed run's clients
      std::vector<ENetPeer*> peers;
      for (int i = 0; i < mine; ++i) {
        peers.push_back(enet_host_connect(host.get(), &echoes[static_cast<std::size_t>(t % echoHosts)]->address,
                                          proto::kChannelCount, 0));
        proto::SpreadPings(*peers.back());
      }
      int connected = 0;
      ENetEvent event;
      while (connected < mine && !stop) {
        for (int r = enet_host_service(host.get(), &event, 5); r > 0; r = enet_host_check_events(host.get(), &event)) {
          if (event.type == ENET_EVENT_TYPE_CONNECT) {
            ++connected;
            enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
          }
        }
      }
      ++ready;
      std::vector<Clock::time_point> next;
      const auto start = Clock::now();
      for (int p = 0; p < mine; ++p)
        next.push_back(start + std::chrono::microseconds(static_cast<long>(1e6 / 60 * p / std::max(mine, 1))));
      while (!stop) {
        for (int r = enet_host_service(host.get(), &event, 1); r > 0; r = enet_host_check_events(host.get(), &event)) {
          if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
          if (measuring && event.packet->dataLength >= 8) samples[t].push_back(MicrosSince(event.packet->data));
          enet_packet_destroy(event.packet);
        }
        const auto now = Clock::now();
        for (int p = 0; p < mine; ++p) {
          if (now < next[p]) continue;
          next[p] += std::chrono::microseconds(16667);
          if (next[p] < now) next[p] = now;
          const Bytes content = PingContent(now);
          enet_peer_send(peers[p], proto::kUnreliableChannel, enet_packet_create(content.data(), content.size(), 0));
        }
        enet_host_flush(host.get());
        batched->Flush();
      }
      batched.reset();  // before the host's socket closes
    });
  }
  while (ready < threads) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measuring = true;
  double cpuBefore = 0;
  for (clockid_t c : echoClocks) cpuBefore += CpuSeconds(c);
  const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double cpuAfter = 0;
  for (clockid_t c : echoClocks) cpuAfter += CpuSeconds(c);
  const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  echoCpuShare = (cpuAfter - cpuBefore) / wall;
  measuring = false;
  stop = true;
  for (auto& c : clients) c.join();
  for (auto& e : echoThreads) e.join();
  std::vector<double> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  Percentiles result = Summarize(std::move(all));
  result.seconds = wall;
  result.processCores = processCpu / wall;
  return result;
}

// Runs the rooms against relays already running on their threads; returns
// the round trips and fills each relay's CPU share.
Percentiles RelayedPairs(int pairs, int threads, double seconds, const std::vector<std::uint16_t>& ports,
                         const std::vector<clockid_t>& relayClocks, std::vector<double>& cpuShares) {
  std::atomic<bool> go{false}, measuring{false}, stop{false};
  std::vector<std::unique_ptr<RoomClients>> groups;
  for (int t = 0; t < threads; ++t)
    groups.push_back(std::make_unique<RoomClients>(t, pairs / threads + (t < pairs % threads ? 1 : 0), ports));
  std::vector<std::thread> clients;
  for (auto& g : groups)
    clients.emplace_back([&, group = g.get()] {
      ClientPriority();
      group->Run(go, measuring, stop);
    });
  const auto setupUntil = Clock::now() + std::chrono::seconds(60);
  while (!std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g->AllJoined(); }) &&
         Clock::now() < setupUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g->AllJoined(); })) {
    std::size_t joined = 0;
    for (const auto& g : groups) joined += g->Joined();
    std::fprintf(stderr, "bench: only %zu of %d peers reached their rooms\n", joined, 2 * pairs);
  }
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measuring = true;
  std::vector<double> cpuBefore;
  for (clockid_t c : relayClocks) cpuBefore.push_back(CpuSeconds(c));
  const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  cpuShares.clear();
  for (std::size_t i = 0; i < relayClocks.size(); ++i)
    cpuShares.push_back((CpuSeconds(relayClocks[i]) - cpuBefore[i]) / wall);
  measuring = false;
  stop = true;
  for (auto& c : clients) c.join();
  std::vector<double> all;
  for (auto& g : groups) all.insert(all.end(), g->samples.begin(), g->samples.end());
  std::vector<double> late;
  for (auto& g : groups) late.insert(late.end(), g->lateness.begin(), g->lateness.end());
  Percentiles result = Summarize(std::move(all));
  result.clientsLateP99 = Summarize(std::move(late)).p99;
  result.seconds = wall;
  result.processCores = processCpu / wall;
  return result;
}

void PrintRoundTrips(const char* what, const Percentiles& p, int pairs, double seconds) {
  std::printf("  %-28s round trip p50 %7.0f us, p99 %7.0f us, p99.9 %7.0f us (%zu of %.0f pings answered)\n", what,
              p.p50, p.p99, p.p999, p.samples, pairs * 60.0 * seconds);
}

constexpr double kRoomSeconds = 3.0;

// Enough client threads that the clients, not the relay, are never what
// saturates first: one per 250 peers, at least 4. ENet walks every peer slot
// of a host on each service call and flush, and a host with more peers is
// also called more often, so fewer, fuller client hosts cost more in all.
int ClientThreads(int peers) { return std::max(4, peers / 250); }

// The machine's load while measuring, printed beside the figures: other
// work on it shows up in the round trips of both the relay and the baseline.
std::string LoadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  char text[64] = {};
  if (file != nullptr) {
    if (std::fgets(text, sizeof text, file) == nullptr) text[0] = 0;
    std::fclose(file);
  }
  std::string load(text);
  return load.substr(0, load.find(' '));
}

// One round: the direct pairs, then the same load through one relay.
struct RoomsRound {
  Percentiles direct, relayed;
  double echoShare = 0, relayShare = 0;
};

RoomsRound RoomsRoundAt60Hz(int peers) {
  const int pairs = peers / 2;
  const int clientThreads = ClientThreads(peers);
  RoomsRound round;
  round.direct = DirectPairs(pairs, clientThreads, kRoomSeconds, round.echoShare);

  relay::Relay relay(BenchOptions());
  relay.Start();
  RunningRelay running(relay);
  std::vector<double> shares;
  round.relayed = RelayedPairs(pairs, clientThreads, kRoomSeconds, {relay.Port()}, {running.clock()}, shares);
  running.Stop();
  round.relayShare = shares[0];
  const auto& counters = relay.Counters();

  PrintRoundTrips("direct ENet pairs:", round.direct, pairs, kRoomSeconds);
  PrintRoundTrips("through one relay:", round.relayed, pairs, kRoomSeconds);
  std::printf("  relay CPU %.1f%% of one core; the direct echo host %.1f%%; p99 ratio relay/direct %.2f\n",
              100 * round.relayShare, 100 * round.echoShare, round.relayed.p99 / std::max(round.direct.p99, 1.0));
  std::printf("  relay: %llu events forwarded in all, %llu dropped over a peer's bound, %llu over the rate bound\n",
              static_cast<unsigned long long>(counters.eventsForwarded),
              static_cast<unsigned long long>(counters.unreliableDropped),
              static_cast<unsigned long long>(counters.rateDropped));
  PrintSocketCalls(relay);
  return round;
}

// The machine's noise moves one round's figures by a fifth or more, so the
// direct pairs and the relay take turns for a few rounds and the medians are
// the figures.
void RoomsAt60Hz(int peers, int rounds) {
  std::printf(
      "rooms at 60 Hz: %d peers in %d two-player rooms, 64-byte events, %d client threads, %d rounds, load average "
      "%s\n",
      peers, peers / 2, ClientThreads(peers), rounds, LoadAverage().c_str());
  std::vector<double> relayShare, echoShare, relayP99, directP99, relayP50, directP50;
  for (int i = 0; i < rounds; ++i) {
    const RoomsRound round = RoomsRoundAt60Hz(peers);
    relayShare.push_back(100 * round.relayShare);
    echoShare.push_back(100 * round.echoShare);
    relayP99.push_back(round.relayed.p99);
    directP99.push_back(round.direct.p99);
    relayP50.push_back(round.relayed.p50);
    directP50.push_back(round.direct.p50);
  }
  std::printf(
      "  medians at %d peers: relay CPU %.1f%% of one core (target < 50%% at 1000 peers), direct echo host %.1f%%; "
      "round trip p50 %.0f us (direct %.0f), p99 %.0f us (direct %.0f; target < 2000 us at 1000 peers)\n",
      peers, Median(relayShare), Median(echoShare), Median(relayP50), Median(directP50), Median(relayP99),
      Median(directP99));
}

// One node on 1 to 15 threads, at the same load per thread (two-player
// rooms at 60 Hz), beside direct ENet pairs whose echo side runs on as many
// hosts and threads: the relay should cost the same per player however many
// threads share the load. Players enter at the node's address and are moved
// to their rooms' threads.
struct ScaleFigures {
  std::vector<double> relayCores, relayBusiest, relayP50, relayP99, relayAnswered;
  std::vector<double> directCores, directP50, directP99, directAnswered;
  std::vector<double> relayProcess, directProcess;  // the bench process's cores, clients included
  std::vector<double> relayClientsLate;             // the relayed run's clients' lateness, p99
};

void ScaleRound(unsigned threads, int peers, ScaleFigures& f) {
  const int pairs = peers / 2;
  const int clientThreads = ClientThreads(peers);
  // Pings sent while measuring: the window runs a little past kRoomSeconds.
  const auto answered = [pairs](const Percentiles& p) {
    return 100.0 * static_cast<double>(p.samples) / (pairs * 60.0 * p.seconds);
  };
  double echoCores = 0;
  const Percentiles direct = DirectPairs(pairs, clientThreads, kRoomSeconds, echoCores, static_cast<int>(threads));
  f.directCores.push_back(echoCores);
  f.directP50.push_back(direct.p50);
  f.directP99.push_back(direct.p99);
  f.directAnswered.push_back(answered(direct));
  f.directProcess.push_back(direct.processCores);

  relay::RelayNode node(BenchOptions(), threads);
  if (!node.Start()) {
    std::printf("  scale: the node did not start: %s\n", node.Error().c_str());
    return;
  }
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!node.Ready() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::atomic<bool> stop{false};
  std::vector<std::thread> running;
  std::vector<clockid_t> clocks(node.Threads());
  for (std::size_t k = 0; k < node.Threads(); ++k) {
    running.emplace_back([&node, &stop, k] {
      pthread_setname_np(pthread_self(), "relay");
      node.Thread(k).Run(stop, 1);
    });
    pthread_getcpuclockid(running.back().native_handle(), &clocks[k]);
  }
  // Every thread has read the others before players arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> shares;
  // Players enter at the node's address, as the game's clients do.
  const Percentiles relayed = RelayedPairs(pairs, clientThreads, kRoomSeconds, {node.Port()}, clocks, shares);
  stop = true;
  for (auto& t : running) t.join();
  node.Shutdown();
  double cores = 0, busiest = 0;
  for (double share : shares) {
    cores += share;
    busiest = std::max(busiest, share);
  }
  f.relayCores.push_back(cores);
  f.relayBusiest.push_back(busiest);
  f.relayP50.push_back(relayed.p50);
  f.relayP99.push_back(relayed.p99);
  f.relayAnswered.push_back(answered(relayed));
  f.relayProcess.push_back(relayed.processCores);
  f.relayClientsLate.push_back(relayed.clientsLateP99);
}

void Scale(int rounds, int peersPerThread, unsigned onlyThreads) {
  std::vector<unsigned> threadCounts{1, 2, 4, 8, 15};
  if (onlyThreads > 0) threadCounts = {onlyThreads};
  std::printf("scale: %d peers per thread in two-player rooms at 60 Hz, %d rounds interleaved, load average %s\n",
              peersPerThread, rounds, LoadAverage().c_str());
  std::map<unsigned, ScaleFigures> figures;
  for (int round = 0; round < rounds; ++round) {
    for (unsigned threads : threadCounts) {
      ScaleRound(threads, peersPerThread * static_cast<int>(threads), figures[threads]);
      std::fflush(stdout);
    }
    std::printf("  round %d done, load average %s\n", round + 1, LoadAverage().c_str());
  }
  std::printf("  %7s %6s | %-52s | %-44s\n", "threads", "peers",
              "relay: CPU (busiest thread), us per player-s, p50/p99, answered",
              "direct pairs: echo CPU, us per player-s, p50/p99, answered");
  for (unsigned threads : threadCounts) {
    const ScaleFigures& f = figures[threads];
    if (f.relayCores.empty()) continue;
    const int peers = peersPerThread * static_cast<int>(threads);
    std::printf(
        "  %7u %6d | %5.2f cores (%3.0f%%) %5.1f us %5.0f/%6.0f us %5.1f%% | %5.2f cores %5.1f us %5.0f/%6.0f us "
        "%5.1f%%\n",
        threads, peers, Median(f.relayCores), 100 * Median(f.relayBusiest), 1e6 * Median(f.relayCores) / peers,
        Median(f.relayP50), Median(f.relayP99), Median(f.relayAnswered), Median(f.directCores),
        1e6 * Median(f.directCores) / peers, Median(f.directP50), Median(f.directP99), Median(f.directAnswered));
  }
  std::printf("  the bench process's CPU while measuring, clients included (the machine has %u cores):",
              std::thread::hardware_concurrency());
  for (unsigned threads : threadCounts) {
    const ScaleFigures& f = figures[threads];
    if (!f.relayProcess.empty())
      std::printf(" %u threads %.1f / direct %.1f;", threads, Median(f.relayProcess), Median(f.directProcess));
  }
  std::printf("\n");
  std::printf(
      "  the relayed run's clients sent their pings late by, at the 99th percentile (up to 1000 us is their loop's "
      "own wait; more is clients behind):");
  for (unsigned threads : threadCounts) {
    const ScaleFigures& f = figures[threads];
    if (!f.relayClientsLate.empty()) std::printf(" %u threads %.0f us;", threads, Median(f.relayClientsLate));
  }
  std::printf("\n");
  std::printf(
      "  (medians of the rounds; goal: %d peers on 15 threads with p99 under 2000 us and every ping answered, and the\n"
      "   relay's CPU per player no more than on one thread)\n",
      15 * peersPerThread);
}

#ifdef BENCH_REDIS_SERVER
std::uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A Redis for a region's directory on `port`, keeping nothing on disk beyond `folder`.
auto StartRedis(const std::string& port, const char* folder, std::string& error) {
  return fightgame::ChildService::Start(BENCH_REDIS_SERVER,
                                        {"--port", port, "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                                         "--dir", folder, "--loglevel", "warning"},
                                        {}, std::chrono::seconds(5), error);
}

// `count` relay nodes, started, of the region `name` whose directory is the Redis at `directory`.
std::vector<std::unique_ptr<relay::Relay>> StartRegionNodes(int count, const std::string& directory,
                                                            const std::string& name) {
  std::vector<std::unique_ptr<relay::Relay>> nodes;
  for (int i = 0; i < count; ++i) {
    auto options = BenchOptions();
    relay::RegionOptions region;
    region.directory.addresses = {directory};
    region.directory.region = name;
    region.directory.node = "node-" + std::to_string(i);
    region.secret = "a-secret-for-this-benchmark-only";
    options.region = region;
    nodes.push_back(std::make_unique<relay::Relay>(options));
    nodes.back()->Start();
  }
  return nodes;
}

// Waits (at most 10 s) until every node's directory answers, then three
// refreshes more, so that each has read the others.
void WaitForRegion(const std::vector<std::unique_ptr<relay::Relay>>& nodes) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until && !std::all_of(nodes.begin(), nodes.end(), [](const auto& n) { return n->Ready(); })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(3 * relay::RegionOptions{}.refreshSeconds));
}

// Three relay nodes of one region on this machine, sharing a Redis directory
// that this run starts; clients enter through the nodes in turn and are
// redirected to their rooms' nodes.
void RegionAt60Hz(int peers) {
  constexpr int kNodes = 3;
  const int pairs = peers / 2;
  const int kClientThreads = ClientThreads(peers);
  const std::string port = std::to_string(FreeTcpPort());
  std::string error;
  char folder[] = "/tmp/relay-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  auto redis = StartRedis(port, folder, error);
  if (!redis) {
    std::printf("region: no Redis (%s)\n", error.c_str());
    return;
  }
  auto nodes = StartRegionNodes(kNodes, "127.0.0.1:" + port, "bench");
  std::atomic<bool> stopRelays{false};
  std::vector<std::thread> threads;
  std::vector<clockid_t> clocks(kNodes);
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < kNodes; ++i) {
    threads.emplace_back([&, i] { nodes[i]->Run(stopRelays, 1); });
    pthread_getcpuclockid(threads.back().native_handle(), &clocks[i]);
    ports.push_back(nodes[i]->Port());
  }
  // Redis may still be starting: the nodes serve alone until it answers.
  // A node reads the region every refresh: the first nodes to start must have
  // read the later ones before players arrive, as in a region that runs
  // before its players come, or they place every room as if alone.
  WaitForRegion(nodes);
  std::vector<double> shares;
  const Percentiles relayed = RelayedPairs(pairs, kClientThreads, kRoomSeconds, ports, clocks, shares);
  std::vector<std::size_t> connected;
  for (auto& n : nodes) connected.push_back(n->ConnectedPeers());
  stopRelays = true;
  for (auto& t : threads) t.join();
  nodes.clear();
  redis.reset();
  std::filesystem::remove_all(folder);

  std::printf(
      "region at 60 Hz: %d peers, %d relay nodes sharing a Redis directory, %d client threads, load average %s\n",
      peers, kNodes, kClientThreads, LoadAverage().c_str());
  PrintRoundTrips("through the region:", relayed, pairs, kRoomSeconds);
  std::printf("  nodes' CPU");
  for (int i = 0; i < kNodes; ++i) std::printf(" %.1f%%", 100 * shares[i]);
  std::printf(" of one core each; peers per node at the end");
  for (auto c : connected) std::printf(" %zu", c);
  std::printf("\n");
}

// The longest gap between two events a player of a match receives, over a
// window in which the region's Redis is stopped (SIGSTOP) for most of it,
// beside the same run with Redis left alone. The nodes talk to the
// directory on a thread of their own, so forwarding should not notice.
struct GapReceiver : realtime::RealtimeEventReceiver {
  Clock::time_point last{};
  double longest = 0;
  bool measuring = false;
  void OnEvent(std::uint8_t, std::optional<std::span<const std::uint8_t>>, int) override {
    const auto now = Clock::now();
    if (measuring && last != Clock::time_point{})
      longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
  }
};

double LongestGap(bool stopRedis) {
  constexpr int kNodes = 3, kPairs = 10;
  constexpr double kWindowSeconds = 10, kStopFrom = 1, kStopFor = 8;
  const std::uint16_t port = FreeTcpPort();
  std::string error;
  char folder[] = "/tmp/relay-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return -1;
  auto redis = StartRedis(std::to_string(port), folder, error);
  if (!redis) {
    std::fprintf(stderr, "gaps: no Redis (%s)\n", error.c_str());
    return -1;
  }
  auto nodes = StartRegionNodes(kNodes, "127.0.0.1:" + std::to_string(port), "gaps");
  std::atomic<bool> stopRelays{false};
  std::vector<std::thread> threads;
  for (auto& node : nodes) threads.emplace_back([&, n = node.get()] { n->Run(stopRelays, 1); });
  WaitForRegion(nodes);

  struct Side {
    std::unique_ptr<realtime::RealtimeClient> client;
    GapReceiver receiver;
  };
  std::vector<std::unique_ptr<Side>> sides;
  for (int i = 0; i < 2 * kPairs; ++i) {
    realtime::RealtimeSettings settings;
    settings.serverAddress = "127.0.0.1:" + std::to_string(nodes[i % kNodes]->Port());
    auto side = std::make_unique<Side>();
    side->client = std::make_unique<realtime::RealtimeClient>(settings);
    side->client->AddEventReceiver(side->receiver);
    side->client->ConnectUsingSettings("bench");
    sides.push_back(std::move(side));
  }
  const auto serviceUntil = [&](const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && !done()) {
      for (auto& side : sides) side->client->Service();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  bool met = serviceUntil(
      [&] { return std::all_of(sides.begin(), sides.end(), [](auto& s) { return s->client->InLobby(); }); }, 20);
  for (int p = 0; met && p < kPairs; ++p) {
    auto& host = *sides[2 * p]->client;
    auto& guest = *sides[2 * p + 1]->client;
    // The guest joins what its lobby lists, as a game does.
    const auto listed = [&] {
      const auto& rooms = guest.RoomList();
      return std::any_of(rooms.begin(), rooms.end(),
                         [&](const auto& r) { return r.name == host.CurrentRoom()->name && !r.removed; });
    };
    met = host.CreateRoom(std::nullopt, {2, true, true}) && serviceUntil([&] { return host.InRoom(); }, 10) &&
          serviceUntil(listed, 10) && guest.JoinRoom(host.CurrentRoom()->name) &&
          serviceUntil([&] { return guest.InRoom(); }, 10);
  }
  double longest = -1;
  if (!met) std::fprintf(stderr, "gaps: the pairs did not meet\n");
  if (met) {
    for (auto& side : sides) side->receiver.measuring = true;
    const auto start = Clock::now();
    bool stopped = false, resumed = false;
    auto nextFrame = start;
    while (Clock::now() - start < std::chrono::duration<double>(kWindowSeconds)) {
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      if (stopRedis && !stopped && at >= kStopFrom) stopped = ::kill(redis->pid(), SIGSTOP) == 0;
      if (stopped && !resumed && at >= kStopFrom + kStopFor) resumed = ::kill(redis->pid(), SIGCONT) == 0;
      if (Clock::now() >= nextFrame) {
        nextFrame += std::chrono::microseconds(16667);
        const std::uint8_t content[8] = {};
        for (auto& side : sides) side->client->RaiseEvent(1, content, false);
      }
      for (auto& side : sides) side->client->Service();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stopped && !resumed) ::kill(redis->pid(), SIGCONT);
    longest = 0;
    for (auto& side : sides) longest = std::max(longest, side->receiver.longest);
  }
  sides.clear();
  stopRelays = true;
  for (auto& t : threads) t.join();
  nodes.clear();
  redis.reset();
  std::filesystem::remove_all(folder);
  return longest;
}

void RegionGaps() {
  const double alone = LongestGap(false);
  const double stopped = LongestGap(true);
  std::printf(
      "region, 10 pairs at 60 Hz for 10 s, longest gap between events a player receives: %.3f s with Redis stopped for "
      "8 s,"
      " %.3f s with Redis left alone (load average %s)\n",
      stopped, alone, LoadAverage().c_str());
}
#endif

}  // namespace

// With no argument every figure is measured; "roundtrip", "throughput",
// "memory", "rooms" or "region" measures one (handy under a profiler);
// "gaps" only the region's forwarding gaps during a Redis stop.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "roundtrip") RoundTrip();
  // ENet walks every peer slot on each service call, so the slot count shows.
  if (only.empty() || only == "throughput") {
    // The configurations take turns for a few rounds; the medians are the figures.
    constexpr int kRounds = 3;
    struct Config {
      int burst;
      std::size_t slots;
      Receivers receivers;
      auto operator<=>(const Config&) const = default;
    };
    std::map<Config, std::vector<double>> perCpuSecond;
    for (int round = 0; round < kRounds; ++round) {
      for (int burst : {16, 1}) {
        for (const auto& [slots, receivers] :
             {std::pair{std::size_t{64}, Receivers::Sleeping}, std::pair{std::size_t{4095}, Receivers::Sleeping},
              std::pair{std::size_t{4095}, Receivers::Polling}}) {
          perCpuSecond[{burst, slots, receivers}].push_back(Throughput(slots, burst, receivers));
        }
      }
    }
    for (const auto& [config, figures] : perCpuSecond) {
      std::printf(
          "forwarding median of %d rounds, %d per flush, %zu peer slots, %s: %.0f events per relay CPU second%s\n",
          kRounds, config.burst, config.slots, Describe(config.receivers), Median(figures),
          config.burst == 1 ? " (target 0.5 M at one event per datagram)" : "");
    }
  }
  if (only.empty() || only == "memory") {
    MemoryPerPeer(0);
    MemoryPerPeer(50);
  }
  if (only.empty() || only == "rooms") {
    for (int peers : {100, 1000, 4000})
      if (argc < 3 || std::atoi(argv[2]) == peers) RoomsAt60Hz(peers, 3);
  }
  // scale [ROUNDS [PEERS_PER_THREAD [THREADS]]]
  if (only == "scale") {
    Scale(argc > 2 ? std::atoi(argv[2]) : 3, argc > 3 ? std::atoi(argv[3]) : 668,
          argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 0U);
  }
#ifdef BENCH_REDIS_SERVER
  if (only.empty() || only == "region") {
    for (int peers : {100, 1000, 4000})
      if (argc < 3 ? peers > 100 : std::atoi(argv[2]) == peers) RegionAt60Hz(peers);
    if (argc < 3) RegionGaps();
  }
  if (only == "gaps") RegionGaps();
#endif
  return 0;
}
