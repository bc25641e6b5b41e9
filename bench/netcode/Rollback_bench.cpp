// The fight over the in-process link, with rollback and in lockstep side by
// side in the same run, at 40, 100 and 160 ms round trip and 0, 5 and 30 %
// loss (30 % of messages reordered): frames from a local press to its effect
// on the local screen, rollbacks per second with their mean and largest
// depth, bytes per second per peer, and heap allocations per fixed step; then
// the cost of one save, one restore and an 8-frame resimulation of the
// dressed fight against one plain fight step; then the spectators: how fast
// a spectator catches up on a match (frames per second, as the game plays
// them and as fast as the simulation goes) and what each spectator costs the
// relay and the players. Prints; asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/AllocationCount.h"
#include "content/fight/FightContent.h"
#include "content/testing/NetworkFights.h"
#include "framework/netcode/NetcodeTestKit.h"
#ifdef FG_BENCH_SPECTATORS
#include <time.h>

#include <memory>

#include "realtime/RealtimeClient.h"
#include "relay/Relay.h"
#endif

namespace {

using framework::testing::TwoPeers;

struct Figures {
  double pressToEffect = 0;  // frames, mean over the presses
  int pressToEffectWorst = 0;
  double rollbacksPerSecond = 0, meanDepth = 0;
  std::int64_t deepest = 0;
  double bytesPerSecondPerPeer = 0;
  double allocationsPerStep = 0;
  bool agree = true;
};

Figures Measure(double roundTripSeconds, double loss, bool rollback) {
  framework::LinkSettings link;
  link.delaySeconds = roundTripSeconds / 2;
  link.lossRate = loss;
  link.reorderRate = loss > 0 ? 0.3 : 0;
  link.reorderJitterSeconds = 0.03;
  link.seed = 7;
  TwoPeers peers(link);
  for (int i = 0; i < 2; ++i) peers.peer(i).session->rollbackFights = rollback;
  const auto rounds = content::testing::BeginRosterFights(peers, /*weapons=*/true);
  for (framework::FightRound* round : rounds) round->roundsToWin = 1 << 30;
  peers.Frames(120);
  Figures out;
  const auto sentBefore = peers.link->counters().bytesSent;
  const auto stepsBefore = peers.host().engine.time().fixedStepCount();
  const long long allocationsBefore = bench::Allocations();
  int presses = 0, total = 0;
  // The host jabs now and then, the guest walks to and fro: each press is
  // timed from the frame that reads it to the frame its own fighter starts
  // the jab in (0 for a fight without delay).
  for (int k = 0; k < 3000; ++k) {
    auto& host = peers.host();
    auto& guest = peers.guest().engine.input();
    if (k % 90 == 0) guest.PressKey(k % 180 ? "left" : "right");
    if (k % 90 == 20) guest.ReleaseKey(k % 180 ? "left" : "right");
    if (k % 45 == 0 && rounds[0]->fighter1->state() != framework::FighterState::Attacking) {
      const std::int64_t at = host.session->currentFrame();
      host.engine.input().PressKey("z");
      peers.Frames();
      host.engine.input().ReleaseKey("z");
      int waited = 0;
      while (rounds[0]->fighter1->state() != framework::FighterState::Attacking && waited < 120) {
        peers.Frames();
        ++waited;
      }
      // The frame the jab began in (the fighter has been attacking for
      // stateFrame() frames since) against the frame the press was read in:
      // the frames a player waits beyond a fight without any delay.
      const auto& jabber = *rounds[0]->fighter1;
      const auto began = host.session->currentFrame() - 1 - jabber.stateFrame();
      const auto frames = static_cast<int>(began - at);
      total += frames;
      out.pressToEffectWorst = std::max(out.pressToEffectWorst, frames);
      ++presses;
      continue;
    }
    peers.Frames();
  }
  const auto steps = peers.host().engine.time().fixedStepCount() - stepsBefore;
  const double seconds = static_cast<double>(steps) * 0.02;
  out.allocationsPerStep =
      static_cast<double>(bench::Allocations() - allocationsBefore) / static_cast<double>(steps) / 2;
  out.pressToEffect = presses ? static_cast<double>(total) / presses : 0;
  const auto& stats = peers.host().session->rollbackStats();
  out.rollbacksPerSecond = static_cast<double>(stats.rollbacks) / seconds;
  out.meanDepth =
      stats.rollbacks ? static_cast<double>(stats.framesResimulated) / static_cast<double>(stats.rollbacks) : 0;
  out.deepest = stats.deepest;
  out.bytesPerSecondPerPeer = static_cast<double>(peers.link->counters().bytesSent - sentBefore) / seconds / 2;
  out.agree = !peers.host().session->desynchronized() && !peers.guest().session->desynchronized();
  return out;
}

template <class F>
double MicrosecondsPer(int count, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) f(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / count;
}

void Costs() {
  engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
  auto& scene = e.CreateScene("fight");
  auto& fw = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  const auto roster = content::FightRoster();
  fw.SetPlayer(1, roster[0]);
  fw.SetPlayer(2, roster[1]);
  fw.SetUseWeapon(1, true);
  fw.SetUseWeapon(2, true);
  framework::FightRound* round = content::BeginFight(fw);
  round->recordReplay = false;
  round->roundsToWin = 1 << 30;
  framework::LockstepButtons jab;
  jab.attack = framework::ButtonPress::Button1;
  auto input = [&](std::int64_t f) {
    framework::FrameInput in;
    jab.attackCount = static_cast<std::uint8_t>((f / 20) & 3);
    jab.walk = f % 40 < 10 ? 1 : 0;
    in.buttons = framework::PackButtons(jab);
    return in;
  };
  std::int64_t frame = 0;
  for (; frame < 200; ++frame) {
    round->SaveFrame(frame);
    round->SimulateFrame(frame, input(frame), input(frame + 7));
  }
  const int n = 20000;
  const double step = MicrosecondsPer(n, [&](int) {
    round->SaveFrame(frame);
    round->SimulateFrame(frame, input(frame), input(frame + 7));
    ++frame;
  });
  const double save = MicrosecondsPer(n, [&](int) { round->SaveFrame(frame); });
  const double restore = MicrosecondsPer(n, [&](int i) { round->LoadFrame(frame - 1 - (i % 8)); });
  round->LoadFrame(frame - 1);
  --frame;
  const long long allocationsBefore = bench::Allocations();
  const double resim = MicrosecondsPer(2000, [&](int) {
    const std::int64_t from = frame - 8;
    round->LoadFrame(from);
    round->BeginResimulation(from);
    for (std::int64_t f = from; f < frame; ++f) {
      if (f > from) round->SaveFrame(f);
      round->SimulateFrame(f, input(f), input(f + 3));
    }
    round->EndResimulation();
  });
  const double resimAllocations = static_cast<double>(bench::Allocations() - allocationsBefore) / 2000;
  std::printf("\nthe dressed fight (two fighters with outfits, weapons and effects):\n");
  std::printf("  one fight step (save + simulate), the baseline: %8.2f us\n", step);
  std::printf("  one save:                                       %8.2f us\n", save);
  std::printf("  one restore:                                    %8.2f us\n", restore);
  std::printf("  an 8-frame resimulation (restore + 8 steps):    %8.2f us, %.1f heap allocations\n", resim,
              resimAllocations);
  std::printf(
      "  save + restore + 8-frame resimulation:          %8.2f us = %.2f %% of a 16.7 ms frame (target: under 100 us, "
      "under 1 %%)\n",
      save + restore + resim, (save + restore + resim) / 16667.0 * 100);
}

// A recorded network fight of `frames` frames: both sides walking and jabbing.
framework::Replay RecordedMatch(std::size_t frames) {
  framework::Replay replay;
  replay.inputs = framework::ReplayInputs::Buttons;
  const auto roster = content::FightRoster();
  replay.sides[0].fighter = roster[0]->characterName;
  replay.sides[1].fighter = roster[1]->characterName;
  replay.roundsToWin = 99;
  framework::LockstepButtons a, b;
  for (std::size_t f = 0; f < frames; ++f) {
    a.attack = b.attack = framework::ButtonPress::Button1;
    a.attackCount = static_cast<std::uint8_t>((f / 20) & 3);
    b.attackCount = static_cast<std::uint8_t>((f / 28) & 3);
    a.walk = f % 40 < 10 ? 1 : 0;
    b.walk = f % 50 < 12 ? -1 : 0;
    replay.frames.push_back({framework::PackButtons(a), framework::PackButtons(b)});
  }
  return replay;
}

void CatchUp() {
  // A spectator that comes 3 minutes into a match has all of its frames at
  // once; it plays them in a live playback as frames come.
  constexpr std::size_t kFrames = 3 * 60 * 50;
  const framework::Replay match = RecordedMatch(kFrames);
  framework::Replay header = match;
  header.frames.clear();
  engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
  content::ReplayResult refused;
  content::ReplayPlayback* playback = content::StartReplay(e, header, refused);
  if (!playback) {
    std::printf("the spectator's playback did not start: %s\n", refused.message.c_str());
    return;
  }
  playback->autoPlay = false;
  playback->live = true;
  std::vector<std::uint16_t> side1, side2;
  for (const auto& f : match.frames) {
    side1.push_back(f[0]);
    side2.push_back(f[1]);
  }
  playback->AppendFrames(0, side1, side2);
  const auto start = std::chrono::steady_clock::now();
  while (playback->framesPlayed() < kFrames && playback->PlayFrame()) {
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("\nthe spectator's catch-up on %zu frames (3 minutes at 50 frames a second):\n", kFrames);
  std::printf("  as the game plays them (10 frames a step):  500 frames/s = 10 x real time, 3 min in 18 s\n");
  std::printf("  as fast as the simulation goes:             %8.0f frames/s = %.0f x real time (%.2f us a frame)\n",
              static_cast<double>(playback->framesPlayed()) / seconds,
              static_cast<double>(playback->framesPlayed()) / seconds / 50, seconds * 1e6 / kFrames);
}

#ifdef FG_BENCH_SPECTATORS
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct SpectatorCost {
  double relayMicrosPerMatchSecond = 0;    // the relay's CPU for one second of the match
  double playersMicrosPerMatchSecond = 0;  // both players' clients' CPU for it
  std::uint64_t messagesToSpectators = 0;
  bool allArrived = false;
};

// A match's second: two players tell the relay their words (six frames a
// message, as the game does) and play events at 50 a second each way, with
// `spectators` watching; the relay, the players and the spectators are
// polled in turn on loopback, and each one's CPU time is counted apart.
SpectatorCost MeasureSpectators(int spectators, int seconds) {
  double now = 100;
  relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  options.clock = [&now] { return now; };
  relay::Relay relay(options);
  SpectatorCost out;
  if (!relay.Start()) return out;
  realtime::RealtimeSettings settings;
  settings.serverAddress = "127.0.0.1:" + std::to_string(relay.Port());
  settings.exitFlushSeconds = 0;
  auto make = [&] { return std::make_unique<realtime::RealtimeClient>(settings, [&now] { return now; }); };
  auto host = make(), joiner = make();
  std::vector<std::unique_ptr<realtime::RealtimeClient>> watchers;
  for (int i = 0; i < spectators; ++i) watchers.push_back(make());
  auto frame = [&] {
    now += 0.02;
    relay.Poll(0);
    host->Service();
    joiner->Service();
    for (auto& w : watchers) w->Service();
  };
  auto until = [&](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) frame();
    return done();
  };
  host->ConnectUsingSettings("bench");
  joiner->ConnectUsingSettings("bench");
  for (auto& w : watchers) w->ConnectUsingSettings("bench");
  if (!until([&] { return host->InLobby() && joiner->InLobby(); })) return out;
  host->CreateRoom(std::string("match"), {2, true, true});
  if (!until([&] { return host->InRoom(); })) return out;
  joiner->JoinRoom("match");
  if (!until([&] { return joiner->InRoom(); })) return out;
  const std::vector<std::uint8_t> setup(200, 1);
  host->BeginMatch(1, 0, setup);
  joiner->BeginMatch(2, 0, setup);
  for (auto& w : watchers) {
    if (!until([&] { return w->InLobby(); })) return out;
    w->WatchRoom("match");
  }
  if (!until(
          [&] { return std::all_of(watchers.begin(), watchers.end(), [](const auto& w) { return w->Watching(); }); }))
    return out;
  const std::vector<std::uint8_t> event(40, 7);
  std::vector<std::uint16_t> words(framework::NetcodeSession::kSpectatorBatch, 3);
  const auto before = relay.Counters().spectatorMessages;
  double relayCpu = 0, playersCpu = 0;
  const int steps = seconds * 50;
  for (int step = 0; step < steps; ++step) {
    now += 0.02;
    double t = ThreadSeconds();
    host->RaiseEvent(1, event, false);
    joiner->RaiseEvent(1, event, false);
    if (step % static_cast<int>(framework::NetcodeSession::kSpectatorBatch) == 0) {
      const auto first = static_cast<std::uint32_t>(step);
      host->SendMatchInputs(1, 0, first, words);
      joiner->SendMatchInputs(2, 0, first, words);
    }
    host->Service();
    joiner->Service();
    double t2 = ThreadSeconds();
    playersCpu += t2 - t;
    relay.Poll(0);
    t = ThreadSeconds();
    relayCpu += t - t2;
    for (auto& w : watchers) w->Service();
  }
  for (int i = 0; i < 20; ++i) frame();
  out.relayMicrosPerMatchSecond = relayCpu * 1e6 / seconds;
  out.playersMicrosPerMatchSecond = playersCpu * 1e6 / seconds;
  out.messagesToSpectators = relay.Counters().spectatorMessages - before;
  out.allArrived = true;
  return out;
}

void Spectators() {
  std::printf(
      "\nspectators of one match through the real relay on loopback (a match second: 50 frames, events at 50 a\n"
      "second each way, the words in messages of %zu frames; medians of 5 interleaved rounds of 20 s):\n",
      framework::NetcodeSession::kSpectatorBatch);
  std::printf("%-11s %22s %26s %22s\n", "spectators", "relay us/match-second", "players us/match-second",
              "messages to them/s");
  const int counts[] = {0, 1, 16};
  std::vector<SpectatorCost> rounds[3];
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < 3; ++i) rounds[i].push_back(MeasureSpectators(counts[i], 20));
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  double relay[3], players[3];
  for (int i = 0; i < 3; ++i) {
    std::vector<double> r, p;
    for (const auto& c : rounds[i]) {
      r.push_back(c.relayMicrosPerMatchSecond);
      p.push_back(c.playersMicrosPerMatchSecond);
    }
    relay[i] = median(r);
    players[i] = median(p);
    std::printf("%-11d %22.1f %26.1f %22.1f\n", counts[i], relay[i], players[i],
                static_cast<double>(rounds[i].back().messagesToSpectators) / 20);
  }
  std::printf("  the relay's cost per spectator: %.1f us of CPU per match-second (%.3f %% of a core)\n",
              (relay[2] - relay[0]) / 16, (relay[2] - relay[0]) / 16 / 1e4);
  std::printf("  the players' cost of 16 spectators: %+.1f us per match-second (%+.1f %%)\n", players[2] - players[0],
              players[0] > 0 ? (players[2] - players[0]) / players[0] * 100 : 0.0);
}
#endif

}  // namespace

int main() {
  std::printf("The fight over the in-process link: rollback (input delay %d) against lockstep, the same run\n",
              framework::NetcodeSession::kDefaultRollbackInputDelay);
  std::printf("%-6s %-5s %-9s %12s %6s %12s %10s %8s %14s %12s %6s\n", "rtt", "loss", "mode", "press->shown", "worst",
              "rollbacks/s", "mean depth", "deepest", "bytes/s/peer", "allocs/step", "agree");
  for (double rtt : {0.04, 0.1, 0.16})
    for (double loss : {0.0, 0.05, 0.3})
      for (bool rollback : {true, false}) {
        const Figures f = Measure(rtt, loss, rollback);
        std::printf("%4.0fms %4.0f%% %-9s %9.2f fr %6d %12.2f %10.2f %8lld %14.0f %12.1f %6s\n", rtt * 1000, loss * 100,
                    rollback ? "rollback" : "lockstep", f.pressToEffect, f.pressToEffectWorst, f.rollbacksPerSecond,
                    f.meanDepth, static_cast<long long>(f.deepest), f.bytesPerSecondPerPeer, f.allocationsPerStep,
                    f.agree ? "yes" : "NO");
      }
  Costs();
  CatchUp();
#ifdef FG_BENCH_SPECTATORS
  Spectators();
#endif
  return 0;
}
