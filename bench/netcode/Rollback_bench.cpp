// The fight over the in-process link, with rollback and in lockstep side by
// side in the same run, at 40, 100 and 160 ms round trip and 0, 5 and 30 %
// loss (30 % of messages reordered): frames from a local press to its effect
// on the local screen, rollbacks per second with their mean and largest
// depth, bytes per second per peer, and heap allocations per fixed step; then
// the cost of one save, one restore and an 8-frame resimulation of the
// dressed fight against one plain fight step. Prints; asserts nothing.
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
  return 0;
}
