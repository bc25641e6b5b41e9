// Two peers fight over the in-process link: each presses its own keys, the
// fight runs in the session's lockstep frames, and both peers see the same
// fight frame by frame, also when messages are lost and reordered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appearance/DestructibleClothing.h"
#include "content/battle/BattleScreen.h"
#include "content/fight/FightContent.h"
#include "content/pictures/BattlePictures.h"
#include "content/testing/NetworkFights.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/netcode/NetcodeTestKit.h"
#include "render/Render.h"

namespace {

using content::testing::BeginRosterFights;
using framework::FighterCommands;
using framework::FighterController;
using framework::FightRound;
using framework::FrameInput;
using framework::testing::Peer;
using framework::testing::TwoPeers;

struct Case {
  const char* name;
  framework::LinkSettings link;
  bool rollback = true;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

framework::LinkSettings Link(double roundTripSeconds, double loss, double reorder, std::uint32_t seed) {
  framework::LinkSettings s;
  s.delaySeconds = roundTripSeconds / 2;
  s.lossRate = loss;
  s.reorderRate = reorder;
  s.reorderJitterSeconds = 0.03;
  s.seed = seed;
  return s;
}

// Both peers' fights, compared by frame: with rollback the hash of each
// confirmed frame, in lockstep the fight's checksum after each frame.
struct NetworkFight : ::testing::TestWithParam<Case> {
  TwoPeers peers{GetParam().link};
  std::array<FightRound*, 2> rounds{};
  std::array<std::map<std::int64_t, std::uint32_t>, 2> hashes;
  // Per peer, the attack presses each side's buttons carried.
  std::array<std::array<int, 2>, 2> attacksSeen{};
  std::array<std::array<framework::LockstepButtons, 2>, 2> before{};

  void SetUp() override {
    const auto roster = content::FightRoster();
    for (int i = 0; i < 2; ++i) peers.peer(i).session->rollbackFights = GetParam().rollback;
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
      auto* out = &hashes[static_cast<std::size_t>(i)];
      auto* seen = &attacksSeen[static_cast<std::size_t>(i)];
      auto* last = &before[static_cast<std::size_t>(i)];
      const bool rollback = GetParam().rollback;
      p.session->OnFrameRun.Subscribe(
          [round, out, seen, last, rollback](std::int64_t frame, const FrameInput& s1, const FrameInput& s2) {
            if (!rollback) (*out)[frame] = round->StateChecksum();
            for (std::size_t side : {0u, 1u}) {
              const auto now = framework::UnpackButtons(side == 0 ? s1.buttons : s2.buttons);
              if (framework::CommandsFrom(now, (*last)[side]).attack != framework::ButtonPress::None) ++(*seen)[side];
              (*last)[side] = now;
            }
          });
      p.session->OnFrameConfirmed.Subscribe([out](std::int64_t frame, std::uint32_t hash) { (*out)[frame] = hash; });
    }
  }
  FighterController& Fighter(int peer, int side) {
    FightRound* r = rounds[static_cast<std::size_t>(peer)];
    return side == 1 ? *r->fighter1 : *r->fighter2;
  }
  // Until both have confirmed the same frame and run no further ahead.
  void Settle() {
    for (int k = 0; k < 2000; ++k) {
      peers.Frames();
      const auto& a = *peers.host().session;
      const auto& b = *peers.guest().session;
      if (k > 200 && a.confirmedFrame() == b.confirmedFrame() && a.currentFrame() == b.currentFrame()) return;
    }
  }
};

TEST_P(NetworkFight, BothPeersRunTheSameFightFrameByFrame) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(rounds[static_cast<std::size_t>(i)]->inLockstep());
    EXPECT_EQ(rounds[static_cast<std::size_t>(i)]->inRollback(), GetParam().rollback);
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
  Settle();

  std::size_t compared = 0;
  std::int64_t last = 0;
  for (const auto& [frame, hash] : hashes[0]) {
    auto it = hashes[1].find(frame);
    if (it == hashes[1].end()) continue;
    ASSERT_EQ(hash, it->second) << "the peers part at frame " << frame;
    ++compared;
    last = frame;
  }
  ASSERT_GT(compared, 500u);
  EXPECT_GT(last, peers.host().session->currentFrame() - 30) << "compared up to the end";

  // Every tap travelled exactly once, and both peers saw it in the same frame.
  EXPECT_EQ(attacksSeen[0], attacksSeen[1]);
  EXPECT_EQ(attacksSeen[0][0], taps[0]) << "side 1's presses, none lost or repeated";
  EXPECT_EQ(attacksSeen[0][1], taps[1]) << "side 2's presses, none lost or repeated";
  // The exchange landed (the hashes compared above hold both lives).
  EXPECT_LT(Fighter(0, 1).life + Fighter(0, 2).life, Fighter(0, 1).maxLife() + Fighter(0, 2).maxLife());
  // Both peers recorded the same replay, byte for byte, and it plays back.
  std::array<framework::Replay, 2> replays{rounds[0]->replay(), rounds[1]->replay()};
  const std::size_t frames = std::min(replays[0].frames.size(), replays[1].frames.size());
  EXPECT_GT(frames, 500u);
  for (auto& r : replays) {
    r.frames.resize(frames);
    std::erase_if(r.hashes, [frames](const auto& h) { return h.first > frames; });
  }
  EXPECT_EQ(framework::EncodeReplay(replays[0]), framework::EncodeReplay(replays[1]));
  engine::Engine player{std::make_unique<engine::VirtualClock>(60)};
  const auto played = content::PlayReplay(player, replays[0]);
  EXPECT_TRUE(played.ok) << played.message;

  for (int i = 0; i < 2; ++i) {
    const auto& session = *peers.peer(i).session;
    EXPECT_FALSE(session.desynchronized()) << "peer " << i;
    if (!GetParam().rollback) continue;
    EXPECT_EQ(session.effectiveInputDelay(), framework::NetcodeSession::kDefaultRollbackInputDelay);
    EXPECT_LE(session.rollbackStats().deepest, framework::NetcodeSession::kPredictionWindow)
        << "no rollback goes past the prediction window";
    if (GetParam().link.delaySeconds > 0) {
      EXPECT_GT(session.rollbackStats().rollbacks, 0) << "peer " << i;
    }
  }
}

// The frame in which the host's jab begins, pressed in the frame the host
// runs next: the fighter has been attacking for stateFrame() frames since.
std::int64_t FramesFromPressToJab(TwoPeers& peers, FighterController& jabber) {
  auto& host = peers.host();
  const std::int64_t pressedIn = host.session->currentFrame();
  host.engine.input().PressKey("z");
  for (int k = 0; k < 200; ++k) {
    peers.Frames();
    if (k == 0) host.engine.input().ReleaseKey("z");
    if (jabber.state() == framework::FighterState::Attacking)
      return host.session->currentFrame() - 1 - jabber.stateFrame() - pressedIn;
  }
  return -1;
}

// A press shows on the player's own screen after the input delay, whatever the round trip.
TEST_P(NetworkFight, OwnPressesTakeEffectAfterTheInputDelay) {
  peers.Frames(60);
  const std::int64_t frames = FramesFromPressToJab(peers, Fighter(0, 1));
  ASSERT_GE(frames, 0) << "the jab started";
  const int delay = peers.host().session->effectiveInputDelay();
  if (GetParam().rollback) {
    EXPECT_EQ(delay, framework::NetcodeSession::kDefaultRollbackInputDelay);
    EXPECT_EQ(frames, delay) << "frames from the press to the jab on the host's own screen";
  } else {
    // A lockstep that waited for a lost message declares the press further on.
    EXPECT_GE(frames, delay);
    EXPECT_LE(frames, delay + 2);
  }
}

// Vela against Mirou, the fight begun on both peers of a started network game.
void BeginFightOnBoth(TwoPeers& peers) {
  const auto roster = content::FightRoster();
  for (int i = 0; i < 2; ++i) {
    Peer& p = peers.peer(i);
    p.fw->SetPlayer(1, roster[0]);
    p.fw->SetPlayer(2, roster[1]);
    content::BeginFight(*p.fw);
  }
}

// The battle display, with the game's pictures, shown on both peers: `screens`, by peer.
void ShowBattleScreens(TwoPeers& peers, std::array<content::BattleScreen*, 2>& screens) {
  for (int i = 0; i < 2; ++i) {
    Peer& p = peers.peer(i);
    p.fw->config.languages = {content::EnglishBattlePictures()};
    p.fw->screens[framework::ScreenId::Battle] = {"Battle", &content::BuildBattleScreen};
    ASSERT_TRUE(p.fw->ShowScreen(framework::ScreenId::Battle));
    screens[static_cast<std::size_t>(i)] = dynamic_cast<content::BattleScreen*>(p.fw->currentScreen());
    ASSERT_NE(screens[static_cast<std::size_t>(i)], nullptr);
  }
}

framework::FrameworkScreen& PlainScreen(engine::Scene& s) {
  return s.CreateObject("screen").AddComponent<framework::FrameworkScreen>();
}

// Both walk in and trade blows: side 1 jabs every 37 frames, side 2 kicks every 53.
void Spar(TwoPeers& peers, int frames) {
  const std::array<const char*, 2> walk{"right", "left"}, attack{"z", "x"};
  for (int k = 0; k < frames; ++k) {
    for (int i = 0; i < 2; ++i) {
      auto& input = peers.peer(i).engine.input();
      const int period = i == 0 ? 37 : 53;
      if (k % period == 5) input.PressKey(walk[static_cast<std::size_t>(i)]);
      if (k % period == 9) input.ReleaseKey(walk[static_cast<std::size_t>(i)]);
      if (k % period == 0) input.PressKey(attack[static_cast<std::size_t>(i)]);
      if (k % period == 1) input.ReleaseKey(attack[static_cast<std::size_t>(i)]);
    }
    peers.Frames();
  }
}

// A player who quits mid-fight tells the other at which frame it leaves, and
// both save the same replay file, byte for byte, also when messages are lost.
TEST_P(NetworkFight, AQuitMidFightLeavesBothPeersTheSameReplay) {
  std::array<std::filesystem::path, 2> folders;
  for (int i = 0; i < 2; ++i) {
    Peer& p = peers.peer(i);
    auto& folder = folders[static_cast<std::size_t>(i)];
    folder = std::filesystem::path(::testing::TempDir()) /
             ("quit-" + std::to_string(::getpid()) + "-" + GetParam().name + "-" + std::to_string(i));
    std::filesystem::remove_all(folder);
    p.engine.SetService(std::make_shared<framework::ReplaySettings>(framework::ReplaySettings{folder, 20, ""}));
    p.fw->screens[framework::ScreenId::MainMenu] = {"menu", &PlainScreen};
    p.fw->screens[framework::ScreenId::ConnectionLost] = {"lost", &PlainScreen};
  }
  Spar(peers, 400);
  // The guest quits, as the battle screen's Quit does in the game: the
  // online layer leaves the match as the main menu is about to show, before
  // the network game's own handling sees the screen change.
  framework::LeaveMatch(*peers.guest().backend);
  ASSERT_TRUE(peers.guest().fw->ShowScreen(framework::ScreenId::MainMenu));
  for (int k = 0; k < 600 && peers.host().session->running(); ++k) peers.Frames();
  ASSERT_FALSE(peers.host().session->running());
  EXPECT_EQ(peers.host().fw->currentScreenId(), framework::ScreenId::ConnectionLost);
  // The fights go, as the main scene ends them, and each saves its replay.
  std::array<std::vector<std::uint8_t>, 2> files;
  for (int i = 0; i < 2; ++i) {
    Peer& p = peers.peer(i);
    p.scene.Destroy(rounds[static_cast<std::size_t>(i)]->gameObject());
    p.engine.Frame();
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(folders[static_cast<std::size_t>(i)]))
      saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u) << "peer " << i;
    std::ifstream in(saved[0], std::ios::binary);
    files[static_cast<std::size_t>(i)].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folders[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(files[0], files[1]) << "both peers saved the same replay";
  const auto loaded = framework::DecodeReplay(files[0], "");
  ASSERT_TRUE(loaded.replay) << loaded.error;
  EXPECT_GT(loaded.replay->frames.size(), 300u) << "the fight up to the quit";
  engine::Engine player{std::make_unique<engine::VirtualClock>(60)};
  const auto played = content::PlayReplay(player, *loaded.replay);
  EXPECT_TRUE(played.ok) << played.message;
}

// Both walk in together, then the host jabs.
void WalkInAndJab(TwoPeers& peers) {
  const std::array<const char*, 2> walk{"right", "left"};
  for (int i = 0; i < 2; ++i) peers.peer(i).engine.input().PressKey(walk[static_cast<std::size_t>(i)]);
  for (int k = 0; k < 30; ++k) peers.Frames();
  for (int i = 0; i < 2; ++i) peers.peer(i).engine.input().ReleaseKey(walk[static_cast<std::size_t>(i)]);
  peers.host().engine.input().PressKey("z");
  peers.Frames();
  peers.host().engine.input().ReleaseKey("z");
  for (int k = 0; k < 30; ++k) peers.Frames();
}

// Once a match is over, both players choosing a rematch start the next one
// on both peers in the same frame, and the match that ended is a replay of
// its own, the same on both peers and playable; a rematch only one player
// asks for is declined when its time is up.
TEST_P(NetworkFight, ARematchBothPlayersChooseStartsTheNextMatchTogetherAndEachMatchIsAReplay) {
  std::array<std::filesystem::path, 2> folders;
  for (int i = 0; i < 2; ++i) {
    auto& folder = folders[static_cast<std::size_t>(i)];
    folder = std::filesystem::path(::testing::TempDir()) /
             ("rematch-" + std::to_string(::getpid()) + "-" + GetParam().name + "-" + std::to_string(i));
    std::filesystem::remove_all(folder);
    peers.peer(i).engine.SetService(
        std::make_shared<framework::ReplaySettings>(framework::ReplaySettings{folder, 20, ""}));
    // A match of one round: the host jabs until the guest is down.
    rounds[static_cast<std::size_t>(i)]->roundsToWin = 1;
  }
  for (int k = 0; k < 80 && rounds[0]->state() != framework::RoundState::FightOver; ++k) WalkInAndJab(peers);
  Settle();
  ASSERT_EQ(rounds[0]->state(), framework::RoundState::FightOver) << Fighter(0, 1).life << " " << Fighter(0, 2).life;
  ASSERT_EQ(rounds[1]->state(), framework::RoundState::FightOver);

  rounds[1]->VoteRematch();
  for (int k = 0; k < 60; ++k) peers.Frames();
  EXPECT_EQ(rounds[0]->rematchVotes(), 2) << "the host sees the guest's choice";
  EXPECT_EQ(rounds[0]->matchesBefore(), 0) << "one choice starts nothing";
  rounds[0]->VoteRematch();
  for (int k = 0; k < 300 && (rounds[0]->matchesBefore() == 0 || rounds[1]->matchesBefore() == 0); ++k) peers.Frames();
  Settle();
  for (int i = 0; i < 2; ++i) {
    FightRound& r = *rounds[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.matchesBefore(), 1) << "peer " << i;
    EXPECT_EQ(r.round(), 1);
    EXPECT_EQ(r.wins(1) + r.wins(2), 0);
    EXPECT_NE(r.state(), framework::RoundState::FightOver);
    EXPECT_EQ(Fighter(i, 2).life, Fighter(i, 2).maxLife());
  }
  int compared = 0;
  for (const auto& [frame, hash] : hashes[0])
    if (auto it = hashes[1].find(frame); it != hashes[1].end()) {
      ASSERT_EQ(hash, it->second) << "frame " << frame;
      ++compared;
    }
  EXPECT_GT(compared, 100);
  EXPECT_FALSE(peers.host().session->desynchronized() || peers.guest().session->desynchronized());

  std::array<std::vector<std::uint8_t>, 2> files;
  for (int i = 0; i < 2; ++i) {
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(folders[static_cast<std::size_t>(i)]))
      saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u) << "the match that ended, on peer " << i;
    std::ifstream in(saved[0], std::ios::binary);
    files[static_cast<std::size_t>(i)].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(files[0], files[1]);
  const auto first = framework::DecodeReplay(files[0], "");
  ASSERT_TRUE(first.replay) << first.error;
  engine::Engine player{std::make_unique<engine::VirtualClock>(60)};
  const auto played = content::PlayReplay(player, *first.replay);
  EXPECT_TRUE(played.ok) << played.message;

  // The second match ends too; only the guest asks this time, and the time runs out.
  for (int k = 0; k < 80 && rounds[0]->state() != framework::RoundState::FightOver; ++k) WalkInAndJab(peers);
  Settle();
  ASSERT_EQ(rounds[1]->state(), framework::RoundState::FightOver);
  rounds[1]->VoteRematch();
  for (int k = 0; k < rounds[0]->rematchWindowFrames + 200 && !rounds[0]->rematchDeclined(); ++k) peers.Frames();
  EXPECT_TRUE(rounds[0]->rematchDeclined());
  EXPECT_TRUE(rounds[1]->rematchDeclined());
  EXPECT_EQ(rounds[0]->matchesBefore(), 1);
  for (int i = 0; i < 2; ++i) {
    peers.peer(i).scene.Destroy(rounds[static_cast<std::size_t>(i)]->gameObject());
    peers.peer(i).engine.Frame();
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(folders[static_cast<std::size_t>(i)]))
      saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 2u) << "each match one replay, on peer " << i;
    std::sort(saved.begin(), saved.end());
    const auto second = framework::LoadReplayFile(saved[1], "");
    ASSERT_TRUE(second.replay) << second.error;
    engine::Engine again{std::make_unique<engine::VirtualClock>(60)};
    const auto replayed = content::PlayReplay(again, *second.replay);
    EXPECT_TRUE(replayed.ok) << "the second match plays back from its own replay: " << replayed.message;
    std::filesystem::remove_all(folders[static_cast<std::size_t>(i)]);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, NetworkFight,
                         ::testing::Values(Case{"LockstepLossless", {}, false},
                                           Case{"LockstepThirtyPercentLoss", Link(0.08, 0.3, 0.3, 77), false},
                                           Case{"RollbackLossless", {}, true},
                                           Case{"Rollback100msJitter", Link(0.1, 0, 0.3, 5), true},
                                           Case{"Rollback160msFivePercentLoss", Link(0.16, 0.05, 0.3, 11), true},
                                           Case{"Rollback160msThirtyPercentLoss", Link(0.16, 0.3, 0.3, 77), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every setting of the input delay holds exactly, at a long and lossy round trip.
TEST(NetworkFightInputDelay, APressShowsAfterExactlyTheSetDelay) {
  for (int delay : {0, 1, 4, framework::NetcodeSession::kMaxInputDelay}) {
    SCOPED_TRACE("input delay " + std::to_string(delay));
    TwoPeers peers(Link(0.16, 0.05, 0.3, 3));
    for (int i = 0; i < 2; ++i) peers.peer(i).session->rollbackInputDelay = delay;
    const auto rounds = BeginRosterFights(peers);
    ASSERT_TRUE(rounds[0] && rounds[1]);
    peers.Frames(60);
    ASSERT_EQ(peers.host().session->effectiveInputDelay(), delay);
    EXPECT_EQ(FramesFromPressToJab(peers, *rounds[0]->fighter1), delay);
  }
}

// When the connection goes before anyone quits, neither hears where the other
// stops: each keeps the frames both had confirmed as far as it knew, so both
// replays play back and one is the start of the other.
TEST(NetworkFightQuit, ALostConnectionStillLeavesBothPeersAPlayableReplay) {
  TwoPeers peers(Link(0.16, 0.3, 0.3, 21));
  const auto rounds = BeginRosterFights(peers);
  ASSERT_TRUE(rounds[0] && rounds[1]);
  Spar(peers, 300);
  peers.link->Cut(0, true);
  peers.link->Cut(1, true);
  for (int k = 0; k < 60 * 7 && (peers.host().session->running() || peers.guest().session->running()); ++k)
    peers.Frames();
  ASSERT_FALSE(peers.host().session->running());
  ASSERT_FALSE(peers.guest().session->running());
  std::array<framework::Replay, 2> replays{rounds[0]->replay(), rounds[1]->replay()};
  for (const auto& r : replays) {
    EXPECT_GT(r.frames.size(), 200u);
    engine::Engine player{std::make_unique<engine::VirtualClock>(60)};
    const auto played = content::PlayReplay(player, r);
    EXPECT_TRUE(played.ok) << played.message;
  }
  const bool hostShorter = replays[0].frames.size() <= replays[1].frames.size();
  const framework::Replay& shorter = replays[hostShorter ? 0 : 1];
  framework::Replay longer = replays[hostShorter ? 1 : 0];
  EXPECT_LE(longer.frames.size() - shorter.frames.size(), 20u) << "both end near where the connection went";
  longer.frames.resize(shorter.frames.size());
  std::erase_if(longer.hashes, [&](const auto& h) { return h.first > shorter.frames.size(); });
  EXPECT_EQ(framework::EncodeReplay(longer), framework::EncodeReplay(shorter));
}

// A peer that runs ahead (here the host, whose machine went on while the
// guest's stood still) slows down by single frames until both are even, and
// never runs further ahead than the prediction window beyond the other's
// inputs (which reach the input delay past the other's frame), however long
// the other stood still.
TEST(NetworkFightSlowdown, APeerAheadSlowsDownBySingleFramesUntilEven) {
  constexpr std::int64_t kFurthest =
      framework::NetcodeSession::kPredictionWindow + framework::NetcodeSession::kDefaultRollbackInputDelay;
  for (int stall : {8, 40}) {
    SCOPED_TRACE("the guest stands still for " + std::to_string(stall) + " frames");
    TwoPeers peers(Link(0.04, 0, 0, 1));
    peers.ShareOneClock();
    const auto rounds = BeginRosterFights(peers);
    ASSERT_TRUE(rounds[0] && rounds[1]);
    auto& host = *peers.host().session;
    auto& guest = *peers.guest().session;
    peers.Frames(120);
    ASSERT_TRUE(host.inRollback());
    auto ahead = [&] { return host.currentFrame() - guest.currentFrame(); };
    ASSERT_LE(std::abs(ahead()), 1) << "even before the stall";
    std::int64_t furthest = 0;
    for (int k = 0; k < stall; ++k) {
      peers.RunAlone(0, 1);
      furthest = std::max(furthest, ahead());
    }
    const std::int64_t headStart = ahead();
    ASSERT_GE(headStart, 4);
    const auto slowdownsBefore = host.rollbackStats().slowdowns;
    const auto waitsBefore = host.rollbackStats().waits;
    std::int64_t last = headStart, evenAfter = -1;
    for (int k = 0; k < 600; ++k) {
      peers.Frames();
      const std::int64_t now = ahead();
      ASSERT_GE(now, last - 1) << "frame " << k << ": never more than one frame at a time";
      // A frame more while only the host steps in an engine frame (50 steps a second in 60 frames).
      ASSERT_LE(now, headStart + 1) << "frame " << k;
      furthest = std::max(furthest, now);
      if (evenAfter < 0 && std::abs(now) <= 1) evenAfter = k;
      last = now;
    }
    EXPECT_LE(furthest, kFurthest) << "never beyond the window";
    ASSERT_GE(evenAfter, 0) << "the host came back to even";
    EXPECT_LE(std::abs(ahead()), 1) << "and stays even";
    const auto slowdowns = host.rollbackStats().slowdowns - slowdownsBefore;
    EXPECT_GE(slowdowns, headStart - 2) << "a frame given up per slowdown";
    EXPECT_LE(slowdowns, headStart + 2);
    EXPECT_EQ(guest.rollbackStats().slowdowns, 0) << "the peer behind never slows down";
    EXPECT_EQ(host.rollbackStats().waits, waitsBefore) << "no wait on a full window once both run";
    for (const auto* s : {&host, &guest})
      EXPECT_LE(s->rollbackStats().deepest, framework::NetcodeSession::kPredictionWindow);
  }
}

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
    // In lockstep, so that the fight's checksum after each frame is the confirmed one.
    p.session->rollbackFights = false;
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
  ASSERT_EQ(stepOf[0][startAfter], stepOf[0][startAfter + 1])
      << "the host makes up the frame after the start in the same step";
  ASSERT_NE(stepOf[1][startAfter], stepOf[1][startAfter + 1]) << "the guest does not";
  const std::size_t common = std::min(sums[0].size(), sums[1].size());
  ASSERT_GT(common, 100u);
  for (std::size_t f = 0; f < common; ++f) ASSERT_EQ(sums[0][f], sums[1][f]) << "the fights part at their frame " << f;
  EXPECT_FALSE(peers.host().session->desynchronized());
  EXPECT_FALSE(peers.guest().session->desynchronized());
}

// A fight that parts on the two peers (here: the guest's state is changed
// behind the session's back) is reported by both, into their data folders,
// and the match ends on both with the same message instead of going on apart.
// Also when only one side can see the mismatch: the host never gets the
// guest's hashes, and learns of it from the guest's word alone.
TEST(NetworkFightDesync, BothPeersWriteAReportAndTheMatchEnds) {
  for (const bool oneSided : {false, true}) {
    SCOPED_TRACE(oneSided ? "the guest alone finds it" : "both find it");
    TwoPeers peers;
    const auto roster = content::FightRoster();
    std::array<std::filesystem::path, 2> folders;
    std::array<std::unique_ptr<engine::LogCapture>, 2> logs;
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers.peer(i);
      folders[static_cast<std::size_t>(i)] = std::filesystem::path(::testing::TempDir()) /
                                             ("desync-" + std::to_string(::getpid()) + "-" + std::to_string(i));
      std::filesystem::remove_all(folders[static_cast<std::size_t>(i)]);
      p.engine.SetService(std::make_shared<framework::NetcodeSettings>(
          framework::NetcodeSettings{2, folders[static_cast<std::size_t>(i)]}));
      logs[static_cast<std::size_t>(i)] = std::make_unique<engine::LogCapture>(p.engine.log());
      p.fw->screens[framework::ScreenId::ConnectionLost] = {"lost", &PlainScreen};
    }
    peers.StartNetworkGame();
    std::array<FightRound*, 2> rounds{};
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers.peer(i);
      p.fw->SetPlayer(1, roster[0]);
      p.fw->SetPlayer(2, roster[1]);
      rounds[static_cast<std::size_t>(i)] = content::BeginFight(*p.fw);
    }
    peers.Frames(60);
    ASSERT_TRUE(rounds[1]->inRollback());
    if (oneSided)
      peers.link->lose = [](int from, const framework::MessageBytes& bytes) {
        const auto m = framework::DecodeLockstepMessage(bytes, 0);
        return from == 1 && m && !m->desync;
      };
    rounds[1]->fighter1->SetLife(rounds[1]->fighter1->life - 100);
    peers.Frames(90);
    for (int i = 0; i < 2; ++i) {
      const auto& session = *peers.peer(i).session;
      EXPECT_FALSE(session.running()) << "peer " << i;
      EXPECT_TRUE(session.desynchronized()) << "peer " << i;
      EXPECT_EQ(peers.peer(i).fw->currentScreenId(), framework::ScreenId::ConnectionLost) << "peer " << i;
      const auto report = session.desyncReport();
      ASSERT_FALSE(report.empty()) << "peer " << i;
      EXPECT_EQ(report.parent_path(), folders[static_cast<std::size_t>(i)]);
      std::ifstream file(report);
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("side: " + std::to_string(i + 1)), std::string::npos) << text;
      EXPECT_NE(text.find("local hash: "), std::string::npos);
      EXPECT_NE(text.find("inputs since the last agreed frame"), std::string::npos);
      EXPECT_NE(text.find("Player1"), std::string::npos) << "the fight's objects are in the report";
      EXPECT_NE(text.find("life = "), std::string::npos);
      if (oneSided) {
        EXPECT_NE(text.find(i == 0 ? "found by: the other side" : "found by: this side"), std::string::npos) << text;
      }
      const auto& lines = logs[static_cast<std::size_t>(i)]->lines();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
        return l.level == engine::LogLevel::Error && l.text.find(report.string()) != std::string::npos;
      })) << "the log names the report";
      std::filesystem::remove_all(folders[static_cast<std::size_t>(i)]);
    }
  }
}

// When the other side's inputs stop, the fight runs ahead as far as the
// prediction window, then waits: "Waiting for the other player" after 0.75 s,
// and the connection-lost screen after 5 s.
TEST(NetworkFightWait, AFullWindowWaitsThenEndsAsALostConnection) {
  TwoPeers peers;
  for (int i = 0; i < 2; ++i)
    peers.peer(i).fw->screens[framework::ScreenId::ConnectionLost] = {
        "lost", [](engine::Scene& s) -> framework::FrameworkScreen& {
          return s.CreateObject("ConnectionLost").AddComponent<framework::FrameworkScreen>();
        }};
  peers.StartNetworkGame();
  BeginFightOnBoth(peers);
  peers.Frames(30);
  auto& host = *peers.host().session;
  ASSERT_TRUE(host.inRollback());
  engine::LogCapture log(peers.host().engine.log());
  peers.link->Cut(1, true);
  const std::int64_t heard = host.confirmedFrame();
  for (int k = 0; k < 120 && host.rollbackStats().waits == 0; ++k) peers.host().engine.Frame();
  ASSERT_GT(host.rollbackStats().waits, 0) << "the window filled";
  for (int k = 0; k < 40; ++k) peers.host().engine.Frame();  // two thirds of a second
  // The inputs known at the cut reach a little past the frames confirmed.
  EXPECT_LE(host.currentFrame() - heard,
            framework::NetcodeSession::kPredictionWindow + framework::NetcodeSession::kDefaultRollbackInputDelay + 1)
      << "no further than the window";
  EXPECT_FALSE(host.waitingForOtherPlayer());
  for (int k = 0; k < 10; ++k) peers.host().engine.Frame();
  EXPECT_TRUE(host.waitingForOtherPlayer());
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, framework::NetcodeSession::kWaitingText));
  EXPECT_TRUE(host.running());
  for (int k = 0; k < 60 * 5; ++k) peers.host().engine.Frame();
  EXPECT_FALSE(host.running()) << "5 s without the other player";
  EXPECT_EQ(peers.host().fw->currentScreenId(), framework::ScreenId::ConnectionLost);
}

// A connection to the service that is lost mid-fight ends the fight on that
// side at once, on the connection-lost screen, instead of predicting on
// until the other player's silence times out.
TEST(NetworkFightWait, ALostConnectionToTheServiceEndsTheFightAtOnce) {
  TwoPeers peers;
  for (int i = 0; i < 2; ++i) peers.peer(i).fw->screens[framework::ScreenId::ConnectionLost] = {"lost", &PlainScreen};
  peers.StartNetworkGame();
  BeginFightOnBoth(peers);
  peers.Frames(30);
  auto& host = *peers.host().session;
  ASSERT_TRUE(host.inRollback());
  engine::LogCapture log(peers.host().engine.log());
  const std::int64_t frameAtLoss = host.currentFrame();
  peers.link->LoseTransport(0);
  peers.host().engine.Frame();
  EXPECT_FALSE(host.running());
  EXPECT_LE(host.currentFrame() - frameAtLoss, 1);
  EXPECT_EQ(peers.host().fw->currentScreenId(), framework::ScreenId::ConnectionLost);
  EXPECT_TRUE(log.Contains(
      engine::LogLevel::Warning,
      std::string("NetcodeSession: ") + framework::NetcodeSession::kTransportLostText + "; leaving the match"));
  for (int k = 0; k < 30; ++k) peers.host().engine.Frame();
  EXPECT_EQ(log.Count(engine::LogLevel::Warning) + log.Count(engine::LogLevel::Error), 1u)
      << "one warning, and no refused sends after it";
}

// Over a service that keeps a dropped player's seat, the battle screen says
// who is coming back: on the side that hears nothing, that the other player
// is reconnecting; on the side whose link is down, that it is reconnecting.
// The silent side waits out the seat's window (and a margin for the
// service's word) instead of 5 s, and then ends as a lost connection.
TEST(NetworkFightWait, TheBattleScreenSaysWhoIsReconnectingForTheRejoinWindow) {
  TwoPeers peers;
  for (int i = 0; i < 2; ++i) peers.peer(i).fw->screens[framework::ScreenId::ConnectionLost] = {"lost", &PlainScreen};
  peers.StartNetworkGame();
  std::array<content::BattleScreen*, 2> screens{};
  ASSERT_NO_FATAL_FAILURE(ShowBattleScreens(peers, screens));
  BeginFightOnBoth(peers);
  peers.Frames(30);
  auto& host = *peers.host().session;
  ASSERT_TRUE(host.inRollback());
  for (int i = 0; i < 2; ++i) peers.peer(i).backend->rejoinWindowSeconds = 10;
  auto text = [&](int i) {
    const auto* t = screens[static_cast<std::size_t>(i)]->waitingText.get();
    return t && t->gameObject().activeInHierarchy() ? t->text : std::string();
  };
  peers.link->Cut(1, true);
  peers.guest().backend->reconnecting = true;
  peers.Frames(2);
  EXPECT_EQ(text(1), framework::NetcodeSession::kRejoiningText) << "at once on the side whose link is down";
  for (int k = 0; k < 60 * 2; ++k) peers.host().engine.Frame();
  EXPECT_EQ(text(0), framework::NetcodeSession::kReconnectingText);
  for (int k = 0; k < 60 * 8; ++k) peers.host().engine.Frame();
  EXPECT_TRUE(host.running()) << "10 s of silence are waited out";
  for (int k = 0; k < 60 * 3; ++k) peers.host().engine.Frame();
  EXPECT_FALSE(host.running()) << "past the window and its margin";
  EXPECT_EQ(peers.host().fw->currentScreenId(), framework::ScreenId::ConnectionLost);
}

// The battle screen says "Waiting for the other player" while the session
// waits on a full window, and takes it down once the other side is heard again.
TEST(NetworkFightWait, TheBattleScreenShowsTheWaitWhileItLasts) {
  TwoPeers peers;
  peers.StartNetworkGame();
  std::array<content::BattleScreen*, 2> screens{};
  ASSERT_NO_FATAL_FAILURE(ShowBattleScreens(peers, screens));
  BeginFightOnBoth(peers);
  auto shown = [&](int i) {
    const auto* text = screens[static_cast<std::size_t>(i)]->waitingText.get();
    return text && text->gameObject().activeInHierarchy();
  };
  ASSERT_NE(screens[0]->waitingText.get(), nullptr);
  EXPECT_EQ(screens[0]->waitingText->text, framework::NetcodeSession::kWaitingText);
  peers.Frames(30);
  auto& host = *peers.host().session;
  ASSERT_TRUE(host.inRollback());
  EXPECT_FALSE(shown(0));
  peers.link->Cut(1, true);
  int waited = 0;
  while (waited < 120 && !host.waitingForOtherPlayer()) {
    peers.host().engine.Frame();
    ++waited;
  }
  ASSERT_TRUE(host.waitingForOtherPlayer());
  peers.host().engine.Frame();
  EXPECT_TRUE(shown(0)) << "after a full window for 0.75 s";
  peers.link->Cut(1, false);
  for (int k = 0; k < 60 && host.waitingForOtherPlayer(); ++k) peers.Frames();
  ASSERT_FALSE(host.waitingForOtherPlayer());
  peers.Frames(2);
  EXPECT_FALSE(shown(0)) << "the other player is back";
  EXPECT_TRUE(host.running());
}

// The figures a player reads in a network fight, over a link of 100 ms round
// trip where the guest's kicks arrive later than the host's input delay: the
// ping, frames of advantage near even, rollbacks as deep as the late inputs
// make them, and the bytes the link carried; the battle screen's corner shows them.
TEST(NetworkFightFigures, PingAdvantageRollbackDepthAndBytesPerSecond) {
  TwoPeers peers(framework::LinkSettings{0, 0.05});
  peers.StartNetworkGame();
  std::array<content::BattleScreen*, 2> screens{};
  ASSERT_NO_FATAL_FAILURE(ShowBattleScreens(peers, screens));
  BeginFightOnBoth(peers);
  peers.Frames(60);
  auto& host = *peers.host().session;
  ASSERT_TRUE(host.inRollback());
  std::int64_t deepest = 0;
  const auto bytesBefore = peers.link->counters().bytesSent;
  constexpr int kFrames = 300;  // five seconds
  for (int k = 0; k < kFrames; ++k) {
    auto& input = peers.guest().engine.input();
    if (k % 20 == 0) input.PressKey("x");
    if (k % 20 == 1) input.ReleaseKey("x");
    peers.Frames();
    deepest = std::max(deepest, host.linkFigures().rollbackDepth);
  }
  const auto& f = host.linkFigures();
  EXPECT_EQ(f.pingMs, 100);
  EXPECT_LE(std::abs(f.frameAdvantage), 2) << "both run at one pace";
  EXPECT_GE(deepest, 1) << "late kicks took the host's fight back";
  EXPECT_LE(deepest, framework::NetcodeSession::kPredictionWindow);
  const double linkPerSecond = static_cast<double>(peers.link->counters().bytesSent - bytesBefore) / (kFrames / 60.0);
  const auto& g = peers.guest().session->linkFigures();
  const double counted = static_cast<double>(f.bytesPerSecondSent + g.bytesPerSecondSent);
  EXPECT_GT(counted, 0.7 * linkPerSecond);
  EXPECT_LT(counted, 1.3 * linkPerSecond);
  EXPECT_GT(f.bytesPerSecondReceived, 0.7 * static_cast<double>(g.bytesPerSecondSent))
      << "what one sends, the other gets";
  const auto* corner = screens[0]->netFiguresText.get();
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->text, framework::NetcodeSession::FiguresText(f));
  EXPECT_TRUE(corner->text.starts_with("Ping 100 ms  ")) << corner->text;
  EXPECT_TRUE(corner->text.ends_with(" kB/s")) << corner->text;
}

// What a rollback does to what the player sees: an effect of a predicted frame
// that the corrected inputs do not produce is taken back; one that the
// corrected frames produce again goes on showing, not played a second time.
TEST(FightRollbackPresentation, EffectsOfMispredictedFramesAreTakenBackAndNotPlayedTwice) {
  engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
  auto& scene = e.CreateScene("fight");
  auto& fw = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  const auto roster = content::FightRoster();
  fw.SetPlayer(1, roster[0]);
  fw.SetPlayer(2, roster[1]);
  // Both sides driven by the frames' buttons alone (a computer side would decide for itself).
  FightRound* round = content::BeginFight(fw, {framework::FighterInput::None, framework::FighterInput::None});
  ASSERT_NE(round, nullptr);
  round->fighter1->transform().SetPosition({-0.5f, 0, 0});  // in reach

  framework::LockstepButtons jab;
  jab.attack = framework::ButtonPress::Button1;
  jab.attackCount = 1;
  FrameInput pressed, idle;
  pressed.buttons = framework::PackButtons(jab);
  auto run = [&](std::int64_t from, std::int64_t to, const FrameInput& side1) {
    for (std::int64_t f = from; f < to; ++f) {
      round->SaveFrame(f);
      round->SimulateFrame(f, f >= 2 ? side1 : idle, idle);
    }
  };
  auto effects = [&] {
    std::vector<engine::GameObject*> shown;
    for (const auto& s : fw.spawnedObjects())
      if (auto* o = s.object.get(); o && o->activeSelf()) shown.push_back(o);
    return shown;
  };
  auto plays = [](engine::GameObject& o) {
    int n = 0;
    for (auto* p : o.GetComponentsInChildren<render::ParticleSystem>(true)) n += p->playCount();
    return n;
  };

  // The predicted timeline: side 1 jabs in frame 2 and its spark shows.
  std::int64_t frame = 0;
  for (; frame < 40 && effects().empty(); ++frame) run(frame, frame + 1, pressed);
  ASSERT_FALSE(effects().empty()) << "the jab's spark shows";
  engine::GameObject* spark = effects().front();
  const int playsBefore = plays(*spark);
  const std::uint32_t straight = round->StateChecksum();

  // The same inputs again from frame 1: the same spark, still showing, not played again.
  ASSERT_TRUE(round->LoadFrame(1));
  round->BeginResimulation(1);
  run(1, frame, pressed);
  round->EndResimulation();
  EXPECT_EQ(round->StateChecksum(), straight);
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_EQ(effects().front(), spark);
  EXPECT_EQ(plays(*spark), playsBefore) << "not played twice";

  // Corrected: there was no jab. The spark is taken back.
  ASSERT_TRUE(round->LoadFrame(1));
  round->BeginResimulation(1);
  run(1, frame, idle);
  round->EndResimulation();
  EXPECT_TRUE(effects().empty()) << "the spark of a jab that never happened is gone";
  EXPECT_NE(round->StateChecksum(), straight);
}

// A local fight driven frame by frame as the session drives one, with side
// 2's jacket one point from being torn off.
struct SteppedFight {
  engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = e.CreateScene("fight");
  framework::FightFramework& fw =
      scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  FightRound* round = nullptr;
  appearance::DestructibleClothing* jacket = nullptr;

  SteppedFight() {
    const auto roster = content::FightRoster();
    fw.SetPlayer(1, roster[0]);
    fw.SetPlayer(2, roster[1]);
    round = content::BeginFight(fw, {framework::FighterInput::None, framework::FighterInput::None});
    if (!round) return;
    // A jab's reach from side 2, which faces it.
    round->fighter1->transform().SetPosition({round->fighter2->x() - 0.9f, 0, 0});
    if (auto* o = scene.FindByPath("Player2/Outfit/Jacket"))
      jacket = o->GetComponent<appearance::DestructibleClothing>();
    if (jacket) jacket->RestoreClothing({1, false, false, true});
  }
  // Frames [from, to), side 1 jabbing from frame 2 on when `jab`.
  void Run(std::int64_t from, std::int64_t to, bool jab) {
    framework::LockstepButtons pressed;
    pressed.attack = framework::ButtonPress::Button1;
    pressed.attackCount = 1;
    FrameInput jabbing, idle;
    jabbing.buttons = framework::PackButtons(pressed);
    for (std::int64_t f = from; f < to; ++f) {
      round->SaveFrame(f);
      round->SimulateFrame(f, jab && f >= 2 ? jabbing : idle, idle);
    }
  }
  void Rollback(std::int64_t to, std::int64_t now, bool jab) {
    ASSERT_TRUE(round->LoadFrame(to));
    round->BeginResimulation(to);
    Run(to, now, jab);
    round->EndResimulation();
  }
  engine::GameObject* Shown(std::string_view name) const {
    engine::GameObject* o = scene.FindByPath("FightRoot/" + std::string(name));
    return o && o->activeSelf() ? o : nullptr;
  }
  std::size_t fightObjects() const { return fw.fightRoot().transform().childCount(); }
};

// A tear that only the predicted frames made: after the correction neither
// its destruction effect nor its pieces are left, and the fight's objects are
// those of a fight that never had the tear. A tear in both timelines keeps its
// one effect, not played again.
TEST(FightRollbackPresentation, AClothingTearOfMispredictedFramesLeavesNoEffectOrExplosion) {
  SteppedFight predicted;
  ASSERT_NE(predicted.jacket, nullptr);
  std::int64_t frame = 0;
  for (; frame < 40 && !predicted.jacket->isDestroyed; ++frame) predicted.Run(frame, frame + 1, true);
  ASSERT_TRUE(predicted.jacket->isDestroyed) << "the jab tore the jacket off";
  predicted.Run(frame, frame + 3, true);
  frame += 3;
  engine::GameObject* effect = predicted.Shown("destructionParticle");
  engine::GameObject* pieces = predicted.Shown("JacketExplosion");
  ASSERT_NE(effect, nullptr);
  ASSERT_NE(pieces, nullptr);
  const auto* particles = effect->GetComponent<render::ParticleSystem>();
  ASSERT_NE(particles, nullptr);
  const int plays = particles->playCount();
  const std::uint32_t straight = predicted.round->StateChecksum();
  const std::size_t spawned = predicted.fw.spawnedObjects().size();

  // The same inputs again: the same effect and pieces, still there, not made or played again.
  predicted.Rollback(1, frame, true);
  EXPECT_EQ(predicted.round->StateChecksum(), straight);
  EXPECT_EQ(predicted.Shown("destructionParticle"), effect);
  EXPECT_EQ(predicted.Shown("JacketExplosion"), pieces);
  EXPECT_EQ(particles->playCount(), plays) << "not played twice";
  EXPECT_EQ(predicted.fw.spawnedObjects().size(), spawned);
  EXPECT_EQ(predicted.fw.spawnOverflows(), 0);

  // Corrected: side 1 never jabbed.
  predicted.Rollback(1, frame, false);
  EXPECT_FALSE(predicted.jacket->isDestroyed);
  EXPECT_STREQ(predicted.jacket->shownStage(), "25");
  EXPECT_EQ(predicted.Shown("destructionParticle"), nullptr);
  EXPECT_EQ(predicted.Shown("JacketExplosion"), nullptr);

  SteppedFight never;
  never.Run(0, frame, false);
  EXPECT_EQ(predicted.round->StateChecksum(), never.round->StateChecksum());
  EXPECT_EQ(predicted.fw.spawnedObjects().size(), never.fw.spawnedObjects().size());
  // Once the frame's removals are through, the same objects under FightRoot.
  predicted.e.Frame();
  never.e.Frame();
  EXPECT_EQ(predicted.scene.FindByPath("FightRoot/destructionParticle"), nullptr);
  EXPECT_EQ(predicted.scene.FindByPath("FightRoot/JacketExplosion"), nullptr);
  EXPECT_EQ(predicted.fightObjects(), never.fightObjects());
  EXPECT_EQ(predicted.round->StateChecksum(), never.round->StateChecksum());
}

}  // namespace

namespace {

// A screen that starts the fight when an option reaches it, as the stage
// selection does: inside a lockstep frame, on both peers in the same frame.
class StartsTheFight : public framework::FrameworkScreen {
 public:
  void SelectOption(int, int) override {
    if (!started) started = content::BeginFight(fightFramework());
  }
  FightRound* started = nullptr;
};

TEST(NetworkFightStart, TheSwitchToRollbackInsideALockstepFrameKeepsBothFightsEqual) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    framework::LinkSettings link;
    link.delaySeconds = 0.002 * (seed % 5);
    link.reorderRate = seed % 2 ? 0.3 : 0;
    link.lossRate = seed % 3 == 0 ? 0.2 : 0;
    link.reorderJitterSeconds = 0.03;
    link.seed = seed;
    TwoPeers peers(link);
    const auto roster = content::FightRoster();
    for (int i = 0; i < 2; ++i) {
      Peer& p = peers.peer(i);
      p.fw->screens[framework::ScreenId::CharacterSelection] = {
          "starts", [](engine::Scene& s) -> framework::FrameworkScreen& {
            return s.CreateObject("StartsTheFight").AddComponent<StartsTheFight>();
          }};
      p.fw->SetPlayer(1, roster[2]);
      p.fw->SetPlayer(2, roster[1]);
      p.fw->SetCostumeIndex(1, 0);
      p.fw->SetUseWeapon(2, true);
    }
    peers.StartNetworkGame();
    std::array<std::map<std::int64_t, std::uint32_t>, 2> hashes;
    for (int i = 0; i < 2; ++i)
      peers.peer(i).session->OnFrameConfirmed.Subscribe(
          [out = &hashes[static_cast<std::size_t>(i)]](std::int64_t f, std::uint32_t h) { (*out)[f] = h; });
    peers.Frames(10 + static_cast<int>(seed % 7));
    peers.host().session->RequestOption(1, 5);
    for (int k = 0; k < 200; ++k) {
      if (k == 30 + static_cast<int>(seed % 11)) peers.host().engine.input().PressKey("right");
      if (k == 40) peers.host().engine.input().ReleaseKey("right");
      if (k == 33 + static_cast<int>(seed % 5)) peers.guest().engine.input().PressKey("left");
      if (k == 45) peers.guest().engine.input().ReleaseKey("left");
      peers.Frames();
    }
    std::size_t compared = 0;
    for (const auto& [f, h] : hashes[0])
      if (auto it = hashes[1].find(f); it != hashes[1].end()) {
        ASSERT_EQ(h, it->second) << "frame " << f;
        ++compared;
      }
    EXPECT_GT(compared, 100u);
    EXPECT_FALSE(peers.host().session->desynchronized());
  }
}

}  // namespace

// What the fight tells (the log's lines, the battle screen's knock-out alert)
// comes from confirmed frames: a knock-out the host predicts while the
// guest's inputs are held up is told once they confirm it, and never when
// they take it back (the guest guarded).
TEST(FightRollbackPresentation, AKnockOutIsToldFromConfirmedFramesOnlyAndOnce) {
  for (const bool guestGuards : {false, true}) {
    SCOPED_TRACE(guestGuards ? "the guest guards" : "the guest stands");
    TwoPeers peers;
    const auto roster = content::FightRoster();
    peers.StartNetworkGame();
    std::array<content::BattleScreen*, 2> screens{};
    std::array<FightRound*, 2> rounds{};
    for (std::size_t i = 0; i < 2; ++i) {
      Peer& p = peers.peer(static_cast<int>(i));
      p.fw->config.languages = {content::EnglishBattlePictures()};
      p.fw->screens[framework::ScreenId::Battle] = {"Battle", &content::BuildBattleScreen};
      ASSERT_TRUE(p.fw->ShowScreen(framework::ScreenId::Battle));
      screens[i] = dynamic_cast<content::BattleScreen*>(p.fw->currentScreen());
      ASSERT_NE(screens[i], nullptr);
      p.fw->SetPlayer(1, roster[0]);
      p.fw->SetPlayer(2, roster[1]);
      content::FightOptions oneRound;
      oneRound.roundsToWin = 1;  // the knock-out ends the fight
      rounds[i] = content::BeginFight(*p.fw, oneRound);
      ASSERT_NE(rounds[i], nullptr);
      // Before the first frame, alike on both: side 2 in reach of a jab, one point from the end.
      rounds[i]->fighter1->transform().SetPosition({rounds[i]->fighter2->x() - 0.9f, 0, 0});
      rounds[i]->fighter2->SetLife(1);
    }
    FightRound& host = *rounds[0];
    engine::LogCapture log(peers.host().engine.log()), guestLog(peers.guest().engine.log());
    const auto ko = peers.host().fw->config.selectedLanguageOptions().ko;
    bool koShown = false;
    auto frames = [&](int n) {
      for (int k = 0; k < n; ++k) {
        peers.Frames();
        const ui::Image* alert = screens[0]->mainAlert.get();
        koShown = koShown || (alert && alert->gameObject().activeInHierarchy() && alert->picture == ko);
      }
    };
    auto told = [](const engine::LogCapture& lines) {
      return std::count_if(lines.lines().begin(), lines.lines().end(),
                           [](const auto& l) { return l.text.find("wins the fight") != std::string::npos; });
    };
    frames(30);
    ASSERT_TRUE(host.inRollback());

    // The guest's inputs stop reaching the host; the host jabs and predicts the guest standing still.
    peers.link->Cut(1, true);
    if (guestGuards) peers.guest().engine.input().PressKey("down");
    peers.host().engine.input().PressKey("z");
    frames(1);
    peers.host().engine.input().ReleaseKey("z");
    for (int k = 0; k < 40 && host.state() != framework::RoundState::FightOver; ++k) frames(1);
    ASSERT_EQ(host.state(), framework::RoundState::FightOver) << "the host predicts the knock-out";
    frames(10);
    EXPECT_EQ(told(log), 0) << "a predicted knock-out is not told";
    EXPECT_FALSE(koShown) << "nor shown";

    peers.link->Cut(1, false);
    frames(120);
    EXPECT_EQ(host.state(), guestGuards ? framework::RoundState::Fighting : framework::RoundState::FightOver);
    EXPECT_EQ(told(log), guestGuards ? 0 : 1);
    EXPECT_EQ(told(guestLog), guestGuards ? 0 : 1);
    EXPECT_EQ(koShown, !guestGuards);
    EXPECT_EQ(rounds[1]->state(), host.state()) << "both peers agree";
    if (guestGuards) peers.guest().engine.input().ReleaseKey("down");
  }
}
