// Two peers fight over the in-process link: each presses its own keys, the
// fight runs in the session's lockstep frames, and both peers see the same
// fight frame by frame, also when messages are lost and reordered.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/fight/FightContent.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/netcode/NetcodeTestKit.h"

namespace {

using framework::FighterCommands;
using framework::FighterController;
using framework::FightRound;
using framework::FrameInput;
using framework::testkit::Peer;
using framework::testkit::TwoPeers;

struct FrameRecord {
  std::int64_t frame = 0;
  std::uint32_t checksum = 0;
  float life1 = 0, life2 = 0;
  std::string states;
  friend bool operator==(const FrameRecord&, const FrameRecord&) = default;
};

std::string Describe(const FrameRecord& r) {
  return std::to_string(r.frame) + ": " + std::to_string(r.checksum) + " " + engine::FormatNumber(r.life1) + "/" +
         engine::FormatNumber(r.life2) + " " + r.states;
}

struct NetworkFight : ::testing::TestWithParam<framework::LinkSettings> {
  TwoPeers peers{GetParam()};
  std::array<FightRound*, 2> rounds{};
  std::array<std::vector<FrameRecord>, 2> records;
  // Per peer, the attack presses each side's buttons carried.
  std::array<std::array<int, 2>, 2> attacksSeen{};
  std::array<std::array<framework::LockstepButtons, 2>, 2> before{};

  void SetUp() override {
    const auto roster = content::FightRoster();
    peers.StartNetworkGame();
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers.peer(i);
      p.fw->SetPlayer(1, roster[0]);
      p.fw->SetCharacterIndex(1, 0);
      p.fw->SetUseWeapon(1, true);
      p.fw->SetPlayer(2, roster[1]);
      p.fw->SetCharacterIndex(2, 1);
      p.fw->SetUseWeapon(2, true);
      // The fight starts on both peers before their first lockstep frame, as
      // a synchronized action would start it; the default setup asks for a
      // computer opponent, which a network game switches off.
      rounds[static_cast<std::size_t>(i)] = content::BeginFight(*p.fw);
      ASSERT_NE(rounds[static_cast<std::size_t>(i)], nullptr);
      FightRound* round = rounds[static_cast<std::size_t>(i)];
      auto* out = &records[static_cast<std::size_t>(i)];
      auto* seen = &attacksSeen[static_cast<std::size_t>(i)];
      auto* last = &before[static_cast<std::size_t>(i)];
      p.session->OnFrameRun.Subscribe([round, out, seen, last](std::int64_t frame, const FrameInput& s1,
                                                                const FrameInput& s2) {
        const FighterController& f1 = *round->fighter1;
        const FighterController& f2 = *round->fighter2;
        out->push_back({frame, round->StateChecksum(), f1.life, f2.life,
                        std::string(EnumName(f1.state())) + "/" + std::string(EnumName(f2.state()))});
        for (std::size_t side : {0u, 1u}) {
          const auto now = framework::UnpackButtons(side == 0 ? s1.buttons : s2.buttons);
          if (framework::CommandsFrom(now, (*last)[side]).attack != framework::ButtonPress::None) ++(*seen)[side];
          (*last)[side] = now;
        }
      });
    }
  }
  FighterController& Fighter(int peer, int side) {
    FightRound* r = rounds[static_cast<std::size_t>(peer)];
    return side == 1 ? *r->fighter1 : *r->fighter2;
  }
};

TEST_P(NetworkFight, BothPeersRunTheSameFightFrameByFrame) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(rounds[static_cast<std::size_t>(i)]->inLockstep());
    for (int side : {1, 2})
      EXPECT_EQ(Fighter(i, side).input, framework::FighterInput::Network) << "peer " << i << " side " << side;
  }

  // Both walk in on their own arrow keys, then trade taps: the host (side 1)
  // jabs with z, the guest (side 2) kicks with x, each at its own rhythm and
  // each stepping in again a little before its attack.
  const std::array<const char*, 2> walk{"right", "left"};
  const std::array<const char*, 2> attack{"z", "x"};
  std::array<int, 2> taps{};
  for (int k = 0; k < 900; ++k) {
    for (int i = 0; i < 2; ++i) {
      auto& input = peers.peer(i).engine.input();
      if (k == 0) input.PressKey(walk[static_cast<std::size_t>(i)]);
      if (k == 15) input.ReleaseKey(walk[static_cast<std::size_t>(i)]);
      const int period = i == 0 ? 37 : 53;
      if (k > 40 && k < 800 && k % period == period - 12) input.PressKey(walk[static_cast<std::size_t>(i)]);
      if (k > 40 && k % period == period - 11) input.ReleaseKey(walk[static_cast<std::size_t>(i)]);
      if (k > 40 && k < 800 && k % period == 0) {
        input.PressKey(attack[static_cast<std::size_t>(i)]);
        ++taps[static_cast<std::size_t>(i)];
      }
      if (k > 40 && k % period == 1) input.ReleaseKey(attack[static_cast<std::size_t>(i)]);
    }
    peers.Frames();
  }
  ASSERT_TRUE(peers.RunUntilFrame(std::max(peers.host().session->currentFrame(), peers.guest().session->currentFrame())));

  const auto& host = records[0];
  const auto& guest = records[1];
  ASSERT_GT(host.size(), 500u);
  const std::size_t common = std::min(host.size(), guest.size());
  for (std::size_t f = 0; f < common; ++f)
    ASSERT_EQ(host[f], guest[f]) << "the peers part at lockstep frame " << f << "\n  host  " << Describe(host[f])
                                 << "\n  guest " << Describe(guest[f]);

  // Every tap travelled exactly once, and both peers saw it in the same frame.
  EXPECT_EQ(attacksSeen[0], attacksSeen[1]);
  EXPECT_EQ(attacksSeen[0][0], taps[0]) << "side 1's presses, none lost or repeated";
  EXPECT_EQ(attacksSeen[0][1], taps[1]) << "side 2's presses, none lost or repeated";

  // The exchange landed: both took hits, and the same on both peers.
  for (int side : {1, 2}) {
    EXPECT_LT(Fighter(0, side).life, Fighter(0, side).maxLife()) << "side " << side << " was hit";
    EXPECT_EQ(Fighter(0, side).life, Fighter(1, side).life);
    EXPECT_EQ(Fighter(0, side).x(), Fighter(1, side).x());
  }
  int drops1 = 0, drops2 = 0;
  for (std::size_t f = 1; f < common; ++f) {
    drops1 += host[f].life1 < host[f - 1].life1 ? 1 : 0;
    drops2 += host[f].life2 < host[f - 1].life2 ? 1 : 0;
  }
  EXPECT_GE(drops1, 1) << "the guest's kicks landed";
  EXPECT_GE(drops2, 1) << "the host's jabs landed";
  EXPECT_FALSE(peers.host().session->desynchronized());
  EXPECT_FALSE(peers.guest().session->desynchronized());
}

framework::LinkSettings Lossy() {
  framework::LinkSettings s;
  s.lossRate = 0.3;
  s.reorderRate = 0.3;
  s.reorderJitterSeconds = 0.08;
  s.delaySeconds = 0.04;
  s.seed = 77;
  return s;
}
INSTANTIATE_TEST_SUITE_P(Links, NetworkFight, ::testing::Values(framework::LinkSettings{}, Lossy()),
                         [](const auto& info) { return info.param.lossRate > 0 ? "ThirtyPercentLoss" : "Lossless"; });

// The fight starts inside a lockstep frame, and on the host the next frame is
// made up in the same fixed step (the host had to wait for the guest): the
// fighters' first step must not depend on whether the engine started them in
// between, so both peers' fights stay equal frame by frame.
TEST(NetworkFightStart, AFrameMadeUpRightAfterTheStartStepsTheSameFight) {
  TwoPeers peers;
  const auto roster = content::FightRoster();
  peers.StartNetworkGame();
  for (int i = 0; i < 2; ++i) {
    Peer& p = peers.peer(i);
    p.fw->SetPlayer(1, roster[0]);
    p.fw->SetPlayer(2, roster[1]);
    p.fw->SetUseWeapon(1, true);
    p.fw->SetUseWeapon(2, true);
  }
  peers.Frames(20);
  // The guest's messages stop reaching the host: the host runs what it has
  // and waits at frame `startAfter`, while the guest runs on.
  peers.link->Cut(1, true);
  for (int k = 0; k < 4; ++k) peers.host().engine.Frame();
  const std::int64_t startAfter = peers.host().session->currentFrame();
  ASSERT_GT(startAfter, 0);
  std::array<std::vector<std::uint32_t>, 2> sums;
  std::array<std::map<std::int64_t, std::int64_t>, 2> stepOf;
  for (int i = 0; i < 2; ++i) {
    Peer& p = peers.peer(i);
    auto* fw = p.fw;
    auto* out = &sums[static_cast<std::size_t>(i)];
    auto* steps = &stepOf[static_cast<std::size_t>(i)];
    auto* engine = &p.engine;
    auto round = std::make_shared<FightRound*>(nullptr);
    p.session->OnFrameRun.Subscribe([=](std::int64_t frame, const FrameInput&, const FrameInput&) {
      (*steps)[frame] = engine->time().fixedStepCount();
      if (frame == startAfter) *round = content::BeginFight(*fw);
      if (*round) out->push_back((*round)->StateChecksum());
    });
  }
  peers.Frames(12);
  ASSERT_EQ(peers.host().session->currentFrame(), startAfter) << "the host waits";
  // The guest's messages arrive again; the host makes up the frames it missed.
  peers.link->Cut(1, false);
  ASSERT_TRUE(peers.RunUntilFrame(startAfter + 120));
  ASSERT_EQ(stepOf[0][startAfter], stepOf[0][startAfter + 1]) << "the host makes up the frame after the start in the same step";
  ASSERT_NE(stepOf[1][startAfter], stepOf[1][startAfter + 1]) << "the guest does not";
  const std::size_t common = std::min(sums[0].size(), sums[1].size());
  ASSERT_GT(common, 100u);
  for (std::size_t f = 0; f < common; ++f) ASSERT_EQ(sums[0][f], sums[1][f]) << "the fights part at their frame " << f;
  EXPECT_FALSE(peers.host().session->desynchronized());
  EXPECT_FALSE(peers.guest().session->desynchronized());
}

}  // namespace
