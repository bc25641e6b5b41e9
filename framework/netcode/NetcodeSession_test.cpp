/*
 * Runs two complete peers in one process over a simulated link and checks that their lockstep
 * sessions agree on every frame, whatever the link drops or reorders. The first two tests call the
 * delay formula and the message codec directly; the others build a TwoPeers, start a network game
 * and advance the engines frame by frame. Recording screens or OnFrameRun subscribers note what
 * each side ran, and the tests compare the notes. Screens are registered before the game starts,
 * because starting it shows the character selection. Changing the link's loss rate in mid-game
 * produces the waits, the catching up and the disconnection.
 */
#include "framework/netcode/NetcodeSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/netcode/NetcodeTestKit.h"

using namespace framework;
using framework::testing::TwoPeers;

namespace {

bool HasLine(const engine::LogCapture& log, engine::LogLevel level, const std::string& part) {
  for (const auto& l : log.lines())
    if (l.level == level && l.text.find(part) != std::string::npos) return true;
  return false;
}

// The expected values fit half the round trip counted in frames, rounded up, plus one, held within
// 1 to 8. At 50 frames per second 40 ms is exactly one frame each way, so 2; 41 ms is just over
// one, so 3; 280 ms is seven, so 8. A negative round trip counts as zero.
TEST(InputDelay, FromTheRoundTripWithinOneToEight) {
  struct Case {
    std::int32_t rttMs;
    int fps;
    int delay;
  } cases[] = {{0, 50, 1},   {-5, 50, 1},  {1, 50, 2},    {40, 50, 2}, {41, 50, 3},
               {100, 50, 4}, {280, 50, 8}, {2000, 50, 8}, {100, 60, 4}};
  for (const auto& c : cases) EXPECT_EQ(NetcodeSession::InputDelayFor(c.rttMs, c.fps), c.delay) << c.rttMs << " ms";
}

TEST(LockstepMessage, RoundTripsAndRejectsDamagedBytes) {
  // The frame numbers lie on both sides of 2^32: ack is 6 below it, checksumFrame 5 above.
  // Decoding gets 2^32 itself as the frame to go by, and each number must come back whole, not off
  // by a full wrap.
  LockstepMessage m;
  m.ack = 4294967290LL;  // close to the 32-bit wrap
  m.firstFrame = 4294967294LL;
  m.checksumFrame = 4294967301LL;
  m.checksum = 0xdeadbeef;
  for (int i = 0; i < 16; ++i) m.inputs.push_back(FrameInput{});
  m.inputs[3].option = -90;
  m.inputs[9].option = 80;
  m.inputs[10].buttons = 0x1234;
  m.frame = 4294967300LL;
  m.confirmed = 4294967293LL;
  const auto bytes = EncodeLockstepMessage(m);
  EXPECT_LT(bytes.size(), 64u) << "a selection message stays small";
  auto back = DecodeLockstepMessage(bytes, 4294967296LL);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ack, m.ack);
  EXPECT_EQ(back->firstFrame, m.firstFrame);
  EXPECT_EQ(back->checksumFrame, m.checksumFrame);
  EXPECT_EQ(back->checksum, m.checksum);
  EXPECT_EQ(back->inputs, m.inputs);
  EXPECT_EQ(back->frame, m.frame);
  EXPECT_EQ(back->confirmed, m.confirmed);
  EXPECT_FALSE(back->leavingAt);
  LockstepMessage far = m;
  // The distance from frame back to confirmed comes back as 255 at most: the 7 of the first
  // message returns exactly, the 1000 here does not.
  far.confirmed = far.frame - 1000;
  EXPECT_EQ(DecodeLockstepMessage(EncodeLockstepMessage(far), far.frame)->confirmed, far.frame - 255)
      << "a confirmed frame far behind travels as one that is less far, never further on";
  // The optional parts are added one after the other, so a leave without a desync is checked as
  // well as the two together. The bytes of both stages are kept for the truncation cases below.
  m.leavingAt = 4294967295LL;
  const auto leaving = EncodeLockstepMessage(m);
  back = DecodeLockstepMessage(leaving, 4294967296LL);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->leavingAt, m.leavingAt);
  EXPECT_FALSE(back->desync);
  m.desync = LockstepMessage::Desync{4294967299LL, 0xfeedf00d};
  const auto apart = EncodeLockstepMessage(m);
  back = DecodeLockstepMessage(apart, 4294967296LL);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->leavingAt, m.leavingAt) << "the leave and the desync travel together";
  EXPECT_EQ(back->desync, m.desync);
  // Each damaged copy starts from bytes that decode, so the one change is what has to be refused.
  // These bytes were encoded before the leave and the desync were set, so their last byte belongs
  // to neither.
  auto badFlag = bytes;
  badFlag.back() = 4;

  const MessageBytes truncated(bytes.begin(), bytes.end() - 1);
  auto trailing = bytes;
  trailing.push_back(0);
  auto version = bytes;
  version[0] = 9;
  auto tooMany = bytes;
  tooMany[9] = 65;
  const MessageBytes leavingTruncated(leaving.begin(), leaving.end() - 1);
  const MessageBytes desyncTruncated(apart.begin(), apart.end() - 1);
  // One byte too few and one too many must both fail, so the decoder has to account for the exact
  // length. The empty message is the case where even the version byte is absent.
  for (const auto& bad :
       {truncated, trailing, version, tooMany, badFlag, leavingTruncated, desyncTruncated, MessageBytes{}})
    EXPECT_FALSE(DecodeLockstepMessage(bad, 0)) << bad.size() << " bytes";
}

// A screen that records every delivered value with the synchronized frame it arrived in.
class RecordingScreen : public FrameworkScreen {
 public:
  // Points into the fixture's records. It has to be set before the first option arrives, because
  // SelectOption uses it unchecked.
  std::vector<std::string>* log = nullptr;
  int steps = 0;
  void SelectOption(int option, int player) override {
    // A record reads frame:player:option, for example 12:2:-90, so comparing two logs compares the
    // frame, the order and the value at once.
    log->push_back(std::to_string(fightFramework().synchronizedFrame()) + ":" + std::to_string(player) + ":" +
                   std::to_string(option));
  }
  void DoFixedUpdate() override { ++steps; }
};

struct SessionTest : ::testing::Test {
  // One record per peer, the host's at index 0. The screen factories keep raw pointers to these
  // vectors, so the fixture has to outlive the peers, as it does when a test body holds them.
  std::array<std::vector<std::string>, 2> delivered;

  void Configure(TwoPeers& peers) {
    for (int i = 0; i < 2; ++i) {
      auto* log = &delivered[static_cast<std::size_t>(i)];
      peers.peer(i).fw->screens[ScreenId::CharacterSelection] = {
          "rec", [log](engine::Scene& s) -> FrameworkScreen& {
            auto& r = s.CreateObject("rec").AddComponent<RecordingScreen>();
            r.log = log;
            return r;
          }};
    }
  }

  // Both sides make requests at the same moments; returns when all have run.
  void PlayScript(TwoPeers& peers) {
    // A failed ASSERT in this helper ends only the helper; the test that called it goes on with
    // its own checks.
    Configure(peers);
    peers.StartNetworkGame();
    ASSERT_TRUE(peers.host().session->running());
    ASSERT_EQ(peers.guest().session->localPlayer(), 2);
    const std::int8_t hostValues[] = {3, 90, -90, 100, 80};
    const std::int8_t guestValues[] = {1, -1, 2, -100, 80};
    // Five requests from each side, spaced by 1, 3, 1, 3 and 1 engine frames, make ten deliveries
    // per peer. The values take in both signs.
    for (int k = 0; k < 5; ++k) {
      EXPECT_TRUE(peers.host().session->RequestOption(1, hostValues[k]));
      EXPECT_TRUE(peers.guest().session->RequestOption(2, guestValues[k]));
      EXPECT_FALSE(peers.host().session->RequestOption(2, 5)) << "the other side's values are not ours to send";
      peers.Frames(k % 2 ? 3 : 1);
    }
    // Twenty more frames go well beyond the largest input delay of 8, so the requests still under
    // way are run before the common target is chosen.
    ASSERT_TRUE(peers.RunUntilFrame(peers.host().session->currentFrame() + 20));
    // Both stop at the same frame so that the records compare whole.
    const auto target = std::max(peers.host().session->currentFrame(), peers.guest().session->currentFrame()) + 5;
    ASSERT_TRUE(peers.RunUntilFrame(target));
  }
};

TEST_F(SessionTest, BothPeersGetEveryValueInTheSameFrameSideOneFirst) {
  TwoPeers peers;
  PlayScript(peers);
  EXPECT_EQ(delivered[0].size(), 10u);
  EXPECT_EQ(delivered[0], delivered[1]);
  // Values asked for in the same step land in the same frame, side 1 first.
  ASSERT_GE(delivered[0].size(), 2u);
  // The test does not fix the absolute frame number, so the first two records are compared with
  // each other by frame, and only the rest of the text is checked against known values.
  const auto frameOf = [](const std::string& r) { return r.substr(0, r.find(':')); };
  EXPECT_EQ(frameOf(delivered[0][0]), frameOf(delivered[0][1]));
  EXPECT_EQ(delivered[0][0].substr(delivered[0][0].find(':')), ":1:3");
  EXPECT_EQ(delivered[0][1].substr(delivered[0][1].find(':')), ":2:1");
  EXPECT_FALSE(peers.host().session->desynchronized());
  EXPECT_EQ(peers.host().session->inputDelay(), 1);
  EXPECT_LT(peers.link->counters().largestMessage, 64u);
}

TEST_F(SessionTest, ThirtyPercentLossWithReorderingChangesNothing) {
  LinkSettings s;
  s.lossRate = 0.3;
  s.reorderRate = 0.3;
  s.reorderJitterSeconds = 0.08;
  // 30 ms each way is 1.5 frames at 50 per second; rounded up to 2, plus one, that gives the input
  // delay of 3 expected below.
  s.delaySeconds = 0.03;
  s.seed = 42;
  TwoPeers peers(s);
  PlayScript(peers);
  // Without a message really lost, the equal records below would prove nothing about loss.
  EXPECT_GT(peers.link->counters().lost, 0u);
  EXPECT_EQ(delivered[0].size(), 10u);
  EXPECT_EQ(delivered[0], delivered[1]);
  EXPECT_EQ(peers.host().session->inputDelay(), 3) << "60 ms round trip at 50 frames per second";
  EXPECT_FALSE(peers.host().session->desynchronized());
  EXPECT_FALSE(peers.guest().session->desynchronized());
}

TEST_F(SessionTest, ScreenStepsAndTheSynchronizedClockFollowTheLockstep) {
  TwoPeers peers;
  Configure(peers);
  peers.StartNetworkGame();
  EXPECT_TRUE(peers.host().fw->externalSynchronizedClock);
  // The synchronized clock need not stand at zero when the session starts, so its advance is
  // measured from here and must equal the lockstep frames run.
  const auto start = peers.host().fw->synchronizedFrame();
  ASSERT_TRUE(peers.RunUntilFrame(30));
  const auto frames = peers.host().session->currentFrame();
  EXPECT_EQ(peers.host().fw->synchronizedFrame() - start, frames);
  EXPECT_EQ(static_cast<RecordingScreen*>(peers.host().fw->currentScreen())->steps, frames);

  // A cut link stops the lockstep: nothing runs without the other side's values.
  peers.link->settings.lossRate = 1;
  // Inputs that arrived before the cut can still be run. Ten engine frames let them run out, so
  // the count taken next is the real standstill.
  peers.Frames(10);
  const auto stalled = peers.host().session->currentFrame();
  peers.Frames(20);
  EXPECT_EQ(peers.host().session->currentFrame(), stalled);
  peers.link->settings.lossRate = 0;
  ASSERT_TRUE(peers.RunUntilFrame(stalled + 10));
  // A short cut is made up for afterwards, but the lockstep never runs ahead of the steps.
  peers.Frames(40);
  // Fixed steps the engine took minus lockstep frames run. The 40 frames before this make up for
  // the long cut, so lagBefore is the settled value; it must rise during the short cut and return
  // to exactly the same number.
  const auto lag = [&] { return peers.host().engine.time().fixedStepCount() - peers.host().session->currentFrame(); };
  const auto lagBefore = lag();
  peers.link->settings.lossRate = 1;
  peers.Frames(6);
  EXPECT_GT(lag(), lagBefore);
  peers.link->settings.lossRate = 0;
  peers.Frames(30);
  EXPECT_EQ(lag(), lagBefore);
}

// A screen that asks for one option per confirm press, as the selection screen does.
class ConfirmScreen : public FrameworkScreen {
 public:
  int presses = 0;
  std::vector<int> selected;
  void DoFixedUpdate() override {
    if (!fightFramework().ButtonDown("return")) return;
    ++presses;
    if (auto* s = scene().FindComponent<NetcodeSession>()) s->RequestOption(s->localPlayer(), 7);
  }
  // Packs player and option into one number: option 7 from side 2 is 2 * 100 + 7 = 207.
  void SelectOption(int option, int player) override { selected.push_back(player * 100 + option); }
};

TEST(LockstepKeys, APressWhileTheLockstepWaitsReachesTheNextFrameOnce) {
  TwoPeers peers;
  for (int i = 0; i < 2; ++i)
    peers.peer(i).fw->screens[ScreenId::CharacterSelection] = {
        "confirm",
        [](engine::Scene& s) -> FrameworkScreen& { return s.CreateObject("confirm").AddComponent<ConfirmScreen>(); }};
  peers.StartNetworkGame();
  ASSERT_TRUE(peers.RunUntilFrame(10));
  auto screen = [&](int i) { return static_cast<ConfirmScreen*>(peers.peer(i).fw->currentScreen()); };
  peers.link->settings.lossRate = 1;
  peers.Frames(10);
  const auto stalled = peers.guest().session->currentFrame();
  // The key goes down and up again while no lockstep frame runs. The press has to be kept until a
  // frame does run and then be seen by that one alone, or the count below would be 0 or more than
  // 1.
  peers.guest().engine.input().PressKey("return");
  peers.Frames(1);
  peers.guest().engine.input().ReleaseKey("return");
  peers.Frames(3);
  ASSERT_EQ(peers.guest().session->currentFrame(), stalled) << "the press came while the lockstep waited";
  EXPECT_EQ(screen(1)->presses, 0);
  peers.link->settings.lossRate = 0;
  ASSERT_TRUE(peers.RunUntilFrame(stalled + 20));
  EXPECT_EQ(screen(1)->presses, 1);
  EXPECT_EQ(screen(0)->presses, 0);
  // Only the guest's screen saw the key, yet both screens get the option, since it travels as a
  // lockstep input.
  EXPECT_EQ(screen(0)->selected, std::vector<int>{207});
  EXPECT_EQ(screen(1)->selected, std::vector<int>{207});
}

TEST(LockstepButtons, HeldButtonsInEveryFrameAndGatheredPressesInExactlyOne) {
  LinkSettings s;
  s.delaySeconds = 0.02;
  s.lossRate = 0.3;
  s.reorderRate = 0.3;
  s.reorderJitterSeconds = 0.02;
  TwoPeers peers(s);
  peers.StartNetworkGame();
  // The host holds a button; the guest gathers presses and hands each to one frame.
  peers.host().session->SetLocalButtons(0x8000);
  int gathered = 0;
  // Each call uses up one press. A session that asked twice for a frame, or dropped an answer,
  // would change the sum compared at the end.
  peers.guest().session->localButtonsSource = [&gathered]() -> std::uint16_t {
    if (gathered == 0) return 0;
    --gathered;
    return 1;
  };
  std::array<std::map<std::int64_t, std::pair<std::uint16_t, std::uint16_t>>, 2> ran;
  for (int p = 0; p < 2; ++p)
    peers.peer(p).session->OnFrameRun.Subscribe(
        [&ran, p](std::int64_t frame, const FrameInput& a, const FrameInput& b) {
          ran[static_cast<std::size_t>(p)][frame] = {a.buttons, b.buttons};
        });
  int presses = 0;
  for (int k = 0; k < 200; ++k) {
    // Presses come at multiples of 9 or 13, counted once where both meet (0 and 117): 37 in all,
    // some in neighbouring engine frames such as 26 and 27.
    if (k % 9 == 0 || k % 13 == 0) {
      ++gathered;
      ++presses;
    }
    if (k == 100) peers.link->settings.lossRate = 1;  // a wait, then frames made up
    if (k == 106) peers.link->settings.lossRate = 0.3;
    peers.Frames(1);
  }
  peers.guest().session->localButtonsSource = nullptr;
  ASSERT_TRUE(
      peers.RunUntilFrame(std::max(peers.host().session->currentFrame(), peers.guest().session->currentFrame()) + 10));
  const auto last = std::min(peers.host().session->currentFrame(), peers.guest().session->currentFrame());
  int carried = 0;
  // Stops at the slower peer's count, which both have reached. A frame missing from a record would
  // read as {0, 0}.
  for (std::int64_t f = 0; f < last; ++f) {
    ASSERT_EQ(ran[0][f], ran[1][f]) << "frame " << f;
    carried += ran[0][f].second;
    // Frames before the input delay run without anything the host could have declared after the
    // start, so the held button is not expected there.
    if (f >= peers.host().session->inputDelay()) {
      EXPECT_EQ(ran[0][f].first, 0x8000) << "frame " << f;
    }
  }
  EXPECT_EQ(carried, presses) << "no press lost or repeated";
}

// Frames from a request to its application on the later of the two peers,
// in steps of the requesting peer, worst over the requests.
std::int64_t WorstRequestSteps(const LinkSettings& settings) {
  TwoPeers peers(settings);
  peers.StartNetworkGame();
  EXPECT_TRUE(peers.RunUntilFrame(5));
  // The option value identifies the request, so each of the 30 has its own. emplace keeps the
  // first step in which a peer applied it.
  std::map<int, std::int64_t> asked, applied[2];
  for (int p = 0; p < 2; ++p)
    peers.peer(p).session->OnFrameRun.Subscribe([&, p](std::int64_t, const FrameInput& a, const FrameInput& b) {
      for (const auto* in : {&a, &b})
        if (in->option) applied[p].emplace(*in->option, peers.peer(p).engine.time().fixedStepCount());
    });
  for (int r = 0; r < 30; ++r) {
    // Both engines run the same frames, so their step counts can be compared: asked in step 100
    // and applied in 102 and 103 gives 3.
    asked[r] = peers.peer(r % 2).engine.time().fixedStepCount();
    peers.peer(r % 2).session->RequestOption(r % 2 + 1, static_cast<std::int8_t>(r));
    peers.Frames(7);
  }
  peers.Frames(60);
  std::int64_t worst = 0;
  for (const auto& [r, step] : asked) {
    // A request that did not run on both peers returns a number far above the limits the tests
    // set.
    if (!applied[0].count(r) || !applied[1].count(r)) return 1000;
    worst = std::max(worst, std::max(applied[0][r], applied[1][r]) - step);
  }
  return worst;
}

TEST(LockstepPace, ThirtyPercentLossCostsAtMostTwoStepsPerRequest) {
  LinkSettings lossless;
  lossless.delaySeconds = 0.02;
  // The lossless run is the yardstick, so the limit in the loop measures what loss adds and not
  // the delay itself.
  const auto base = WorstRequestSteps(lossless);
  EXPECT_LE(base, 3) << "input delay 2 and one step to the next declared frame";
  for (std::uint32_t seed : {3u, 11u, 29u}) {
    LinkSettings lossy = lossless;
    lossy.lossRate = 0.3;
    lossy.reorderRate = 0.3;
    lossy.reorderJitterSeconds = 0.02;
    lossy.seed = seed;
    EXPECT_LE(WorstRequestSteps(lossy), base + 2) << "seed " << seed;
  }
}

TEST(LockstepPace, LossDoesNotSlowTheFramesDown) {
  LinkSettings s;
  s.delaySeconds = 0.02;
  s.lossRate = 0.3;
  s.reorderRate = 0.3;
  s.reorderJitterSeconds = 0.02;
  TwoPeers peers(s);
  peers.StartNetworkGame();
  ASSERT_TRUE(peers.RunUntilFrame(5));
  const auto lag = [&](int p) {
    return peers.peer(p).engine.time().fixedStepCount() - peers.peer(p).session->currentFrame();
  };
  const auto startLag = std::max(lag(0), lag(1));
  // Checked every ten of 600 engine frames, so a slow drift shows and not just the state at the
  // end.
  for (int k = 0; k < 60; ++k) {
    peers.Frames(10);
    for (int p = 0; p < 2; ++p) {
      EXPECT_LE(lag(p), startLag + 4) << "peer " << p << " fell behind the steps";
      EXPECT_GE(lag(p), 0) << "peer " << p << " ran ahead of the steps";
    }
  }
  EXPECT_LT(peers.link->counters().largestMessage, 64u);
}

TEST_F(SessionTest, DivergingStateLogsOneChecksumError) {
  TwoPeers peers;
  Configure(peers);
  peers.StartNetworkGame();
  ASSERT_TRUE(peers.RunUntilFrame(10));
  // Captured on the host while the change is made on the guest, so the host can learn of it only
  // from what the guest sends.
  engine::LogCapture hostLog(peers.host().engine.log());
  peers.guest().fw->p1CostumeIndex = 2;  // something only one peer did
  ASSERT_TRUE(peers.RunUntilFrame(peers.host().session->currentFrame() + 20));
  // The peers stay apart for the further frames, yet the mismatch is logged once and not again
  // with each later checksum.
  EXPECT_EQ(hostLog.Count(engine::LogLevel::Error), 1u);
  EXPECT_TRUE(HasLine(hostLog, engine::LogLevel::Error, "checksum mismatch"));
  EXPECT_TRUE(peers.host().session->desynchronized());
}

TEST_F(SessionTest, PeersWhoseScenesStartedAtDifferentFramesAgree) {
  TwoPeers peers;
  Configure(peers);
  // The host's main scene ran a while before the guest's: their synchronized
  // clocks stand at different frames when the game begins.
  for (int k = 0; k < 7; ++k) peers.host().engine.Frame();
  peers.StartNetworkGame();
  ASSERT_TRUE(peers.RunUntilFrame(30));
  // The clocks have to differ here, or the two checks below would pass without testing anything.
  EXPECT_NE(peers.host().fw->synchronizedFrame(), peers.guest().fw->synchronizedFrame());
  EXPECT_FALSE(peers.host().session->desynchronized());
  EXPECT_FALSE(peers.guest().session->desynchronized());
}

TEST_F(SessionTest, SilenceEndsTheGameOnBothSides) {
  TwoPeers peers;
  Configure(peers);
  peers.StartNetworkGame();
  // Only the host can end the game by silence: 40 engine frames at 60 per second are about 33
  // steps at 50 per second, past its limit of 25 and far from the guest's 1000.
  peers.host().session->disconnectTimeoutSteps = 25;
  peers.guest().session->disconnectTimeoutSteps = 1000;
  ASSERT_TRUE(peers.RunUntilFrame(5));
  engine::LogCapture hostLog(peers.host().engine.log());
  peers.link->settings.lossRate = 1;
  peers.Frames(40);
  EXPECT_TRUE(HasLine(hostLog, engine::LogLevel::Warning, "nothing heard"));
  EXPECT_FALSE(peers.host().session->running());
  EXPECT_FALSE(peers.host().fw->externalSynchronizedClock) << "the clock goes back to the framework";
  EXPECT_EQ(peers.host().backend->GetConnectionState(), LinkRole::Disconnected);
  // The guest learns it through the player-left handling.
  EXPECT_FALSE(peers.guest().session->running());
  EXPECT_EQ(peers.guest().backend->GetConnectionState(), LinkRole::Disconnected);
}

TEST_F(SessionTest, OpponentLeavingShowsConnectionLost) {
  TwoPeers peers;
  Configure(peers);
  for (int i = 0; i < 2; ++i)
    peers.peer(i).fw->screens[ScreenId::ConnectionLost] = {
        "lost",
        [](engine::Scene& s) -> FrameworkScreen& { return s.CreateObject("lost").AddComponent<FrameworkScreen>(); }};
  peers.StartNetworkGame();
  ASSERT_TRUE(peers.RunUntilFrame(5));
  engine::LogCapture guestLog(peers.guest().engine.log());
  peers.host().session->ForceDisconnection();
  // Only the guest's engine runs, so its change of screen comes from the player-left handler and
  // not from anything the host does later.
  peers.guest().engine.Frame();  // the leave reaches the guest in its next frame
  EXPECT_EQ(peers.guest().fw->currentScreenId(), ScreenId::ConnectionLost);
  EXPECT_EQ(peers.guest().fw->gameMode, GameMode::None);
  EXPECT_FALSE(peers.guest().session->running());
  EXPECT_TRUE(HasLine(guestLog, engine::LogLevel::Info, "left the match"));
}

}  // namespace
