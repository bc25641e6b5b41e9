// A rollback fight between two peers over the in-process link, once it runs
// steadily (inputs flowing both ways, predictions corrected now and then),
// allocates nothing on the heap, also while a player presses keys and
// through whole rounds, their ends and the next ones' starts: the session's
// inputs and checksums live in fixed rings, its messages in reused buffers,
// the saved frames in fixed slots, the latched keys in bit sets, the replay
// in room made for it at the start, the round calls in a reused line, and a
// landed blow refers to its move where it stands.
// Every allocation of this test program is counted, so it runs alone.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "bench/AllocationCount.h"
#include "content/Scenes.h"
#include "content/fight/FightContent.h"
#include "content/testing/NetworkFights.h"
#include "engine/Engine.h"
#include "framework/fight/MoveSet.h"
#include "framework/netcode/NetcodeTestKit.h"

namespace {

TEST(SteadyRollbackFight, AllocatesNothingPerStep) {
  framework::LinkSettings link;
  link.delaySeconds = 0.05;  // 100 ms round trip
  framework::testing::TwoPeers peers(link);
  // Short rounds, so that the time runs out on several of them.
  content::FightOptions options;
  options.roundSeconds = 10;
  const auto rounds = content::testing::BeginRosterFights(peers, false, options);
  for (framework::FightRound* round : rounds) {
    ASSERT_NE(round, nullptr);
    round->roundsToWin = 1 << 30;
  }
  // The guest walks to and fro, so that the host's predictions of it go
  // wrong and are taken back. Its buttons go straight to its session.
  std::uint16_t guestButtons = 0;
  peers.guest().session->localButtonsSource = [&guestButtons] { return guestButtons; };
  auto walk = [&](int k) {
    framework::FighterCommands commands;
    if (k % 90 < 20) commands.walk = k % 180 < 90 ? 1 : -1;
    guestButtons = framework::PackCommands(commands);
  };
  // The host's player uses the keyboard: jabs, changes stance, guards and
  // steps back and forth, so that every press is latched by the framework
  // and read by the round as it would be in the window.
  auto& keys = peers.host().engine.input();
  auto press = [&](int k) {
    const int t = k % 60;
    const char* step = k % 240 < 120 ? "left" : "right";
    if (t == 0) keys.PressKey("z");
    if (t == 1) keys.ReleaseKey("z");
    if (t == 10) keys.PressKey("up");
    if (t == 11) keys.ReleaseKey("up");
    if (t == 20) keys.PressKey("down");
    if (t == 26) keys.ReleaseKey("down");
    if (t == 30) keys.PressKey(step);
    if (t == 40) keys.ReleaseKey(step);
  };
  // Into the fight, and through the first round's end into the second round.
  int k = 0;
  for (; k < 600 || rounds[0]->round() < 2; ++k) {
    ASSERT_LT(k, 5000) << "the first round ended";
    walk(k);
    press(k);
    peers.Frames();
  }
  ASSERT_TRUE(peers.host().session->inRollback());
  const auto rollbacksBefore = peers.host().session->rollbackStats().rollbacks;
  const long long before = bench::Allocations();
  int attacks = 0;
  // Two whole rounds from here: each one's end and the next one's start.
  const int firstRound = rounds[0]->round();
  const int start = k;
  for (; k < start + 900 || rounds[0]->round() < firstRound + 2; ++k) {
    ASSERT_LT(k, start + 5000) << "two more rounds ended";
    walk(k);
    press(k);
    peers.Frames();
    if (rounds[0]->fighter1->state() == framework::FighterState::Attacking && rounds[0]->fighter1->stateFrame() == 0)
      ++attacks;
  }
  const long long allocated = bench::Allocations() - before;
  EXPECT_EQ(allocated, 0) << "heap allocations over " << k - start
                          << " frames of a steady fight with presses, two rounds' ends and starts";
  EXPECT_GT(attacks, 5) << "the host's jabs were read from its keys";
  EXPECT_GT(peers.host().session->rollbackStats().rollbacks, rollbacksBefore) << "the stretch had rollbacks";
  EXPECT_FALSE(peers.host().session->desynchronized());
}

// The fight scene's own fight, as the benchmark plays it: the computer
// against a side whose keys change stance, jab, kick and step aside, with
// moves that spawn effects, round after round. Once every effect and stance
// has been made once, a step allocates nothing: a landed blow refers to its
// move, a stance change picks a list made before.
TEST(SteadyLocalFight, AllocatesNothingThroughRoundsStancesAndEffects) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  content::RegisterFightScenes(engine.catalog());
  engine.LoadScene("fight");
  engine::Scene& scene = *engine.activeScene();
  auto& round = *scene.FindByPath("Round")->GetComponent<framework::FightRound>();
  round.roundsToWin = 1 << 30;
  scene.FindByPath("Player1")->GetComponent<framework::FighterController>()->input = framework::FighterInput::Computer;
  scene.FindByPath("Player2")->GetComponent<framework::FighterController>()->input = framework::FighterInput::Script;
  auto& keys = engine.input();
  auto press = [&](int k) {
    // Side 2's keys: i changes stance, a and s attack, h steps aside.
    constexpr const char* kKeys[] = {"i", "a", "i", "s", "i", "h"};
    const int t = k % 60;
    if (t % 10 == 0) keys.PressKey(kKeys[t / 10]);
    if (t % 10 == 1) keys.ReleaseKey(kKeys[t / 10]);
  };
  // Until the last of the pooled effects has been made.
  int k = 0;
  for (; k < 22000; ++k) {
    press(k);
    engine.Frame();
  }
  const int firstRound = round.round();
  const framework::FighterController& scripted = *round.fighter2;
  const int hitsBefore = round.fighter1->hitsTaken();
  int stance = scripted.moveSet()->currentStance(), stanceChanges = 0;
  const long long before = bench::Allocations();
  const int start = k;
  for (; k < start + 1000 || round.round() < firstRound + 2; ++k) {
    ASSERT_LT(k, start + 10000) << "two more rounds ended";
    press(k);
    engine.Frame();
    const int now = scripted.moveSet()->currentStance();
    if (now != std::exchange(stance, now)) ++stanceChanges;
  }
  EXPECT_EQ(bench::Allocations() - before, 0)
      << "heap allocations over " << k - start << " steps of a local fight with stance changes, two rounds' ends";
  EXPECT_GT(stanceChanges, 5);
  EXPECT_GT(round.fighter1->hitsTaken(), hitsBefore + 5) << "the scripted side's blows landed";
}

}  // namespace
