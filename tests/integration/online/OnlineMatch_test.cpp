// Two whole clients in one process: each an Engine with its own RealtimeClient,
// FightFramework, network backends and selection screen, meeting through the
// real relay on a loopback port. One searches first and, finding nothing,
// creates the match; the other finds and joins it. Both pick in lockstep,
// leave the selection screen in the same simulation frame, and the match ends
// when one of them quits. With the game's own selection content, the host's
// stage choice and the fight run in lockstep too. Every wait is bounded in frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "content/selection/SelectionFlowScreens.h"
#include "content/selection/SelectionScenes.h"
#include "content/startup/WatchScreen.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/Replay.h"
#include "framework/matchmaking/MatchSearchScreen.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "framework/netcode/NetcodeSession.h"
#include "framework/netcode/NetworkGame.h"
#include "online/RealtimeMultiplayerAPI.h"
#include "online/RealtimeService.h"
#include "relay/Relay.h"
#include "selection/CharacterSelectionScreen.h"
#include "tests/integration/online/OnlineTesting.h"

namespace {

using framework::FightFramework;
using framework::ScreenId;

framework::FighterDefinitionPtr Fighter(const std::string& name) {
  auto f = std::make_shared<framework::FighterDefinition>();
  f->characterName = name;
  f->model = {name, [name](engine::Scene& s) -> engine::GameObject& { return s.CreateObject(name); }};
  return f;
}

using online::testing::ScreenOf;

// One game client: what the main scene holds for online play.
struct Client {
  enum class Screens { Bare, Authored };

  Client(const std::string& nickname, realtime::RealtimeSettings settings, Screens screens) : nick(nickname) {
    realtime = online::InstallRealtimeClient(engine, std::move(settings));
    realtime->SetNickname(nickname);
    auto& scene = engine.CreateScene("main");
    auto& root = scene.CreateObject("FightFramework");
    fw = &root.AddComponent<FightFramework>();
    fw->config.networkService = 1;
    fw->config.hostingService = 0;
    fw->config.gameName = "fightgame-test";
    fw->config.versusModeCharacters = {Fighter("Vela"), Fighter("Mirou"), Fighter("Ombra")};
    fw->screens[ScreenId::MainMenu] = ScreenOf<framework::FrameworkScreen>("MainMenu");
    fw->screens[ScreenId::ConnectionLost] = ScreenOf<framework::FrameworkScreen>("ConnectionLost");
    fw->screens[ScreenId::StageSelection] = ScreenOf<framework::FrameworkScreen>("StageSelection");
    fw->screens[ScreenId::SearchMatch] = ScreenOf<framework::MatchSearchScreen>("SearchMatch");
    fw->screens[ScreenId::CharacterSelection] = ScreenOf<selection::CharacterSelectionScreen>("CharacterSelection");
    // The game's selection, stage selection and fight, with its roster.
    if (screens == Screens::Authored) content::AddSelectionScreens(*fw);
    backends = &root.AddComponent<framework::NetworkBackends>();
    backends->onlineBackendFactory = [](engine::GameObject& holder) -> framework::MultiplayerBackend& {
      return holder.AddComponent<online::RealtimeMultiplayerAPI>();
    };
    fw->OnScreenChanging.Subscribe([this](ScreenId id) {
      const auto* session = framework::FindNetcodeSession(*engine.activeScene());
      screensShown.push_back({id, session && session->running() ? session->currentFrame() : -1});
    });
  }

  framework::MultiplayerBackend& backend() const { return *backends->Backend(framework::NetworkMode::Online); }
  framework::NetcodeSession* session() const { return framework::FindNetcodeSession(*engine.activeScene()); }
  content::StageSelectionScreen* stageScreen() const {
    return dynamic_cast<content::StageSelectionScreen*>(fw->currentScreen());
  }
  framework::FightRound* round() const { return engine.activeScene()->FindComponent<framework::FightRound>(); }
  // The lockstep frame named by the fight's start line, -1 when there is none.
  std::int64_t FightStartFrame() const {
    static constexpr std::string_view kMark = " in lockstep frame ";
    for (const auto& line : logs.lines())
      if (auto at = line.text.find(kMark); line.text.starts_with("Fight: ") && at != std::string::npos)
        return std::stoll(line.text.substr(at + kMark.size()));
    return -1;
  }
  void Press(const char* key) { engine.input().PressKey(key); }
  void Release(const char* key) { engine.input().ReleaseKey(key); }
  selection::CharacterSelectionScreen* selectionScreen() const {
    return dynamic_cast<selection::CharacterSelectionScreen*>(fw->currentScreen());
  }
  void OpenOnlinePlay() {
    backends->ChooseMode(framework::NetworkMode::Online);
    fw->ShowScreen(ScreenId::SearchMatch);
  }
  // The lockstep frame in which a screen was shown (-1 outside a network game).
  std::optional<std::int64_t> FrameShown(ScreenId id) const {
    for (const auto& s : screensShown)
      if (s.id == id) return s.frame;
    return std::nullopt;
  }

  struct Shown {
    ScreenId id;
    std::int64_t frame;
  };
  std::string nick;
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::LogCapture logs{engine.log()};
  std::shared_ptr<realtime::RealtimeClient> realtime;
  FightFramework* fw = nullptr;
  framework::NetworkBackends* backends = nullptr;
  std::vector<Shown> screensShown;
};

class OnlineMatchTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(online::testing::StartRelay(relay_, now_)); }

  Client& AddClient(const std::string& nickname, std::uint64_t seed, Client::Screens screens = Client::Screens::Bare,
                    realtime::RealtimeSettings settings = {}) {
    settings.serverAddress = "127.0.0.1:" + std::to_string(relay_->Port());
    settings.lossyLink.dropShare = GetParam();
    settings.seed = seed;
    clients_.push_back(std::make_unique<Client>(nickname, settings, screens));
    return *clients_.back();
  }

  void Frame() {
    now_ += 1.0 / 50.0;
    if (!relayStopped_) relay_->Poll(0);
    for (auto& c : clients_) c->engine.Frame();
  }
  template <class Pred>
  bool RunUntil(Pred done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) Frame();
    return done();
  }

  // Both meet: ann searches first and creates the match, bob joins it.
  void Meet(Client& ann, Client& bob) {
    online::testing::Meet(ann, bob, [this](auto done, int frames) { return RunUntil(done, frames); });
  }

  double now_ = 10.0;
  bool relayStopped_ = false;  // the relay hangs: it reads nothing and answers nothing
  std::unique_ptr<relay::Relay> relay_;
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_P(OnlineMatchTest, TwoClientsMeetSelectInLockstepAndEndTheMatch) {
  Client& ann = AddClient("ann", 11);
  Client& bob = AddClient("bob", 22);
  // The framework starts: each connects to the service under the game name.
  ASSERT_TRUE(RunUntil([&] { return ann.realtime->InLobby() && bob.realtime->InLobby(); }, 600));
  EXPECT_EQ(ann.realtime->VersionLabel(), "fightgame-test");

  // Ann searches first, finds nothing four times, and creates the match.
  ann.OpenOnlinePlay();
  ASSERT_TRUE(RunUntil([&] { return ann.backend().IsServer(); }, 50 * 20));
  auto* annSearch = dynamic_cast<framework::MatchSearchScreen*>(ann.fw->currentScreen());
  ASSERT_NE(annSearch, nullptr);
  EXPECT_EQ(annSearch->searches(), 4);
  EXPECT_TRUE(annSearch->waitingForOpponent());

  // Bob finds it and joins; both start the network game, ann on side 1, bob on side 2.
  ASSERT_TRUE(RunUntil([&] { return !bob.realtime->RoomList().empty(); }, 300));
  bob.OpenOnlinePlay();
  ASSERT_TRUE(RunUntil([&] { return ann.selectionScreen() && bob.selectionScreen(); }, 300));
  ASSERT_TRUE(ann.session()->running() && bob.session()->running());
  EXPECT_EQ(ann.session()->localPlayer(), 1);
  EXPECT_EQ(bob.session()->localPlayer(), 2);
  EXPECT_EQ(ann.backend().GetConnectionState(), framework::LinkRole::Server);
  EXPECT_EQ(bob.backend().GetConnectionState(), framework::LinkRole::Client);
  EXPECT_FALSE(ann.realtime->CurrentRoom()->open) << "the full match is closed to others";
  // The nicknames the selection screen shows.
  ASSERT_EQ(ann.backend().OtherPlayers().size(), 1u);
  EXPECT_EQ(ann.backend().OtherPlayers()[0].NickName(), "bob");
  EXPECT_EQ(bob.backend().OtherPlayers()[0].NickName(), "ann");
  EXPECT_EQ(bob.backend().Player().NickName(), "bob");

  // Each picks on its own side; a pick for the other side is not sent.
  ann.selectionScreen()->TrySelectCharacter(0, 1);
  bob.selectionScreen()->TrySelectCharacter(2, 2);
  bob.selectionScreen()->TrySelectCharacter(1, 1);
  ASSERT_TRUE(RunUntil(
      [&] { return ann.selectionScreen()->player2Character && bob.selectionScreen()->player1Character; }, 600));
  EXPECT_EQ(framework::DisplayName(ann.selectionScreen()->player1Character), "Vela");
  EXPECT_EQ(framework::DisplayName(bob.selectionScreen()->player2Character), "Ombra");
  ann.selectionScreen()->TrySetReady(1, 1);
  bob.selectionScreen()->TrySetReady(1, 2);
  ASSERT_TRUE(RunUntil(
      [&] { return ann.FrameShown(ScreenId::StageSelection) && bob.FrameShown(ScreenId::StageSelection); }, 50 * 10));
  EXPECT_EQ(*ann.FrameShown(ScreenId::StageSelection), *bob.FrameShown(ScreenId::StageSelection))
      << "both leave the selection screen in the same simulation frame";
  EXPECT_GE(*ann.FrameShown(ScreenId::StageSelection), 0);
  for (Client* c : {&ann, &bob}) {
    SCOPED_TRACE(c->nick);
    EXPECT_EQ(framework::DisplayName(c->fw->GetPlayer(1)), "Vela");
    EXPECT_EQ(framework::DisplayName(c->fw->GetPlayer(2)), "Ombra");
    EXPECT_FALSE(c->session()->desynchronized());
  }

  // Bob quits to the main menu: he leaves the match; ann's game ends on the connection-lost screen.
  bob.fw->ShowScreen(ScreenId::MainMenu);
  ASSERT_TRUE(RunUntil([&] { return ann.fw->currentScreenId() == ScreenId::ConnectionLost; }, 300));
  EXPECT_FALSE(ann.session()->running());
  ASSERT_TRUE(RunUntil([&] { return !ann.realtime->InRoom() && !bob.realtime->InRoom(); }, 300));
  EXPECT_EQ(ann.backend().GetConnectionState(), framework::LinkRole::Disconnected);
  EXPECT_EQ(bob.backend().GetConnectionState(), framework::LinkRole::Disconnected);
  ASSERT_TRUE(RunUntil([&] { return ann.realtime->InLobby() && bob.realtime->InLobby(); }, 300));
  EXPECT_EQ(relay_->RoomsOnLabel("fightgame-test"), 0);
}

TEST_P(OnlineMatchTest, TheHostsStageAndTheFightRunInLockstep) {
  Client& ann = AddClient("ann", 33, Client::Screens::Authored);
  Client& bob = AddClient("bob", 44, Client::Screens::Authored);
  ASSERT_NO_FATAL_FAILURE(Meet(ann, bob));
  ann.selectionScreen()->TrySelectCharacter(2, 1);
  bob.selectionScreen()->TrySelectCharacter(1, 2);
  ASSERT_TRUE(RunUntil(
      [&] { return ann.selectionScreen()->player2Character && bob.selectionScreen()->player1Character; }, 600));
  ann.selectionScreen()->TrySetReady(1, 1);
  bob.selectionScreen()->TrySetReady(1, 2);
  ASSERT_TRUE(RunUntil([&] { return ann.stageScreen() && bob.stageScreen(); }, 50 * 10));

  // The host moves to the next stage; the joiner's keys cannot choose one.
  bob.Press("right");
  ann.Press("right");
  Frame();
  ann.Release("right");
  bob.Release("right");
  ASSERT_TRUE(RunUntil([&] { return ann.stageScreen()->stageIndex == 1 && bob.stageScreen()->stageIndex == 1; }, 300));
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(bob.stageScreen()->stageIndex, 1);

  // One confirmation starts nothing; the second starts the fight on both in one frame.
  bob.stageScreen()->StartFight();
  ASSERT_TRUE(RunUntil([&] { return ann.stageScreen() && ann.stageScreen()->p2Confirmed; }, 300));
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_NE(ann.stageScreen(), nullptr);
  EXPECT_FALSE(ann.round() || bob.round()) << "the fight waits for the host";
  ann.stageScreen()->StartFight();
  ASSERT_TRUE(RunUntil([&] { return ann.round() && bob.round(); }, 300));
  EXPECT_GE(ann.FightStartFrame(), 0);
  EXPECT_EQ(ann.FightStartFrame(), bob.FightStartFrame()) << "both start the fight in the same lockstep frame";
  EXPECT_TRUE(ann.logs.Contains("Fight: Ombra Lin against Mirou on Temple in lockstep frame " +
                                std::to_string(ann.FightStartFrame())));
  ASSERT_TRUE(ann.round()->inLockstep() && bob.round()->inLockstep());
  // "Round 1" and the call to fight come first, on both devices.
  EXPECT_EQ(ann.round()->state(), framework::RoundState::Intro);
  ASSERT_TRUE(RunUntil(
      [&] {
        return ann.round()->state() == framework::RoundState::Fighting &&
               bob.round()->state() == framework::RoundState::Fighting;
      },
      300));

  // Both walk in and attack at their own moments; the fights agree frame by frame.
  std::map<std::int64_t, std::uint32_t> states[2];
  Client* const players[2] = {&ann, &bob};
  int subscriptions[2] = {0, 0};
  for (int i = 0; i < 2; ++i)
    subscriptions[i] = players[i]->session()->OnFrameRun.Subscribe(
        [c = players[i], &state = states[i]](std::int64_t, const framework::FrameInput&, const framework::FrameInput&) {
          if (auto* r = c->round()) state[r->frame()] = r->StateChecksum();
        });
  const float bobLife = ann.round()->fighter2->life;
  for (int f = 0; f < 250; ++f) {
    if (f == 0) ann.Press("right");
    if (f == 3) bob.Press("left");
    if (f == 18) ann.Release("right");
    if (f == 18) bob.Release("left");
    const bool annHits = f >= 40 && f % 8 == 0, bobHits = f >= 40 && f % 8 == 4;
    if (annHits) ann.Press("z");
    if (bobHits) bob.Press("x");
    Frame();
    if (annHits) ann.Release("z");
    if (bobHits) bob.Release("x");
  }
  for (int i = 0; i < 2; ++i) players[i]->session()->OnFrameRun.Unsubscribe(subscriptions[i]);
  int compared = 0;
  for (const auto& [frame, checksum] : states[0])
    if (auto it = states[1].find(frame); it != states[1].end()) {
      ASSERT_EQ(checksum, it->second) << "the fights differ in frame " << frame;
      ++compared;
    }
  EXPECT_GT(compared, 150);
  EXPECT_LT(ann.round()->fighter2->life, bobLife) << "the exchange landed hits";
  EXPECT_EQ(ann.round()->fighter1->life, bob.round()->fighter1->life);
  EXPECT_EQ(ann.round()->fighter2->life, bob.round()->fighter2->life);
  EXPECT_FALSE(ann.session()->desynchronized() || bob.session()->desynchronized());

  // Ann quits the fight: bob's game ends on the connection-lost screen.
  ann.fw->ShowScreen(ScreenId::MainMenu);
  ASSERT_TRUE(RunUntil([&] { return bob.fw->currentScreenId() == ScreenId::ConnectionLost; }, 300));
}

// A cancelled search leaves the room it made, also when the service's answer
// to the create comes only after the cancel: the next player to search finds
// nothing to join and hosts a match of its own.
TEST_P(OnlineMatchTest, ACancelledSearchLeavesNoRoomBehind) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "cancelled while hosting" : "cancelled with the create on its way");
    Client& ann = AddClient(answered ? "ann" : "cleo", answered ? 31 : 41);
    Client& bob = AddClient(answered ? "bob" : "dan", answered ? 32 : 42);
    ASSERT_TRUE(RunUntil([&] { return ann.realtime->InLobby() && bob.realtime->InLobby(); }, 600));
    ann.OpenOnlinePlay();
    auto search = [&] { return dynamic_cast<framework::MatchSearchScreen*>(ann.fw->currentScreen()); };
    if (answered)
      ASSERT_TRUE(RunUntil([&] { return ann.backend().IsServer(); }, 50 * 20));
    else
      ASSERT_TRUE(RunUntil([&] { return search() && search()->searches() == 4; }, 50 * 20));
    ASSERT_NE(search(), nullptr);
    search()->Cancel();
    EXPECT_EQ(ann.fw->currentScreenId(), ScreenId::MainMenu);
    // Long enough for a late answer to land and be left.
    for (int i = 0; i < 100; ++i) Frame();
    EXPECT_FALSE(ann.realtime->InRoom());
    EXPECT_EQ(ann.fw->currentScreenId(), ScreenId::MainMenu);
    for (const auto& room : bob.realtime->RoomList())
      EXPECT_FALSE(room.open && room.visible && !room.removed && room.playerCount > 0)
          << room.name << " is still offered";

    bob.OpenOnlinePlay();
    ASSERT_TRUE(RunUntil([&] { return bob.backend().IsServer(); }, 50 * 20)) << "finding nothing, bob hosts";
    bob.fw->ShowScreen(ScreenId::MainMenu);
    ASSERT_TRUE(RunUntil([&] { return !bob.realtime->InRoom(); }, 300));
  }
}

// The relay stops answering mid-game: each client's connection times out,
// each tries to come back into its seat for as long as the relay would keep
// it, and its game ends in the frame it gives up, on the connection-lost
// screen, rather than running on until the other player's silence times out.
TEST_P(OnlineMatchTest, ALostConnectionToTheRelayEndsTheGameAtOnce) {
  realtime::RealtimeSettings quick;
  quick.timeoutMinimumMs = 300;
  quick.timeoutMaximumMs = 600;
  Client& ann = AddClient("ann", 55, Client::Screens::Bare, quick);
  Client& bob = AddClient("bob", 66, Client::Screens::Bare, quick);
  ASSERT_NO_FATAL_FAILURE(Meet(ann, bob));
  for (int i = 0; i < 20; ++i) Frame();
  ASSERT_TRUE(ann.session()->running() && bob.session()->running());
  relayStopped_ = true;
  std::map<Client*, std::int64_t> framesAfterLoss;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && framesAfterLoss.size() < 2) {
    Frame();
    for (Client* c : {&ann, &bob})
      if (c->realtime->State() != realtime::ClientState::Connected && !framesAfterLoss.contains(c)) {
        SCOPED_TRACE(c->nick);
        framesAfterLoss[c] = 0;
        if (c->session()->running()) Frame();  // the step after the poll that noticed it
        EXPECT_FALSE(c->session()->running());
        EXPECT_EQ(c->fw->currentScreenId(), ScreenId::ConnectionLost);
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(framesAfterLoss.size(), 2u) << "both connections timed out";
  for (Client* c : {&ann, &bob}) {
    SCOPED_TRACE(c->nick);
    EXPECT_TRUE(c->logs.Contains(
        engine::LogLevel::Warning,
        std::string("NetcodeSession: ") + framework::NetcodeSession::kTransportLostText + "; leaving the match"));
    EXPECT_FALSE(c->logs.Contains(engine::LogLevel::Warning,
                                  "RaiseEvent refused: the client is not in a room, the event is not sent"));
  }
}

// A third client watches the fight from the middle of it: it plays the match
// from its first frame, faster than real time until it has caught up, then a
// little behind the players, and ends in the same state as the players'
// replay of the match. The players notice nothing of it.
TEST_P(OnlineMatchTest, ASpectatorComingInMidMatchEndsInThePlayersState) {
  Client& ann = AddClient("ann", 71, Client::Screens::Authored);
  Client& bob = AddClient("bob", 72, Client::Screens::Authored);
  Client& cid = AddClient("cid", 73);
  for (Client* c : {&ann, &bob, &cid}) {
    framework::ReplaySettings replays;  // no folder: nothing is saved
    replays.version = "spectator-test";
    c->engine.SetService(std::make_shared<framework::ReplaySettings>(replays));
  }
  ASSERT_NO_FATAL_FAILURE(Meet(ann, bob));
  ASSERT_NO_FATAL_FAILURE(
      online::testing::PickAndFight(ann, bob, 2, 1, [this](auto done, int frames) { return RunUntil(done, frames); }));

  auto exchange = [&](int frames) {
    for (int f = 0; f < frames; ++f) {
      if (f % 40 == 0) ann.Press("right");
      if (f % 40 == 20) ann.Release("right");
      if (f % 50 == 5) bob.Press("left");
      if (f % 50 == 25) bob.Release("left");
      const bool annHits = f % 16 == 8, bobHits = f % 16 == 0;
      if (annHits) ann.Press("z");
      if (bobHits) bob.Press("x");
      Frame();
      if (annHits) ann.Release("z");
      if (bobHits) bob.Release("x");
    }
  };
  exchange(300);

  // Cid comes in while they fight.
  // Cid's client is in the players' lobby as every client of the game is.
  EXPECT_EQ(cid.realtime->VersionLabel(), ann.realtime->VersionLabel());
  // The host hid the full room from searches: it is listed to watch.
  ASSERT_TRUE(RunUntil([&] { return cid.realtime->InLobby() && !cid.realtime->WatchOnlyRooms().empty(); }, 600));
  EXPECT_EQ(cid.realtime->WatchOnlyRooms()[0].name, ann.realtime->CurrentRoom()->name);
  const std::size_t annLines = ann.logs.lines().size(), bobLines = bob.logs.lines().size();
  auto& holder = cid.engine.activeScene()->CreateObject("SpectatorWatch");
  auto& watch = holder.AddComponent<content::SpectatorWatch>();
  watch.flow = *cid.fw;
  watch.room = ann.realtime->CurrentRoom()->name;
  cid.realtime->AddCallbackTarget(watch);
  ASSERT_TRUE(cid.realtime->WatchRoom(watch.room));
  const engine::Ref<content::SpectatorWatch> spectator(watch);
  ASSERT_TRUE(RunUntil([&] { return spectator && spectator->playback(); }, 300));
  EXPECT_GT(spectator->playback()->frames(), 200u) << "the match's frames from its start come at once";
  ASSERT_TRUE(RunUntil([&] { return spectator->caughtUp(); }, 300));
  EXPECT_GT(spectator->framesCaughtUp(), 200u) << "it caught up faster than real time";
  exchange(200);
  ASSERT_TRUE(spectator && spectator->caughtUp()) << "it stays a little behind";

  // Ann leaves, and both players keep the match's confirmed frames. The
  // spectator, a little behind, plays what both players told the relay:
  // those frames, and at most the last batch more.
  ann.fw->ShowScreen(ScreenId::MainMenu);
  ASSERT_TRUE(RunUntil([&] { return bob.fw->currentScreenId() == ScreenId::ConnectionLost; }, 300));
  ASSERT_TRUE(ann.round() && bob.round());
  std::optional<framework::Replay> replay = ann.round()->replay();
  EXPECT_EQ(replay, bob.round()->replay()) << "both players kept the same match";
  const std::size_t kept = replay->frames.size();
  bob.fw->ShowScreen(ScreenId::MainMenu);
  std::optional<std::uint32_t> seenAtKept;
  ASSERT_TRUE(RunUntil(
      [&] {
        const content::ReplayPlayback* p = spectator ? spectator->playback() : nullptr;
        if (p && p->framesPlayed() == kept) seenAtKept = p->StateChecksum();
        return p && p->result();
      },
      600));
  const content::ReplayPlayback& seen = *spectator->playback();
  ASSERT_TRUE(seen.result()->ok) << seen.result()->message;
  ASSERT_GE(seen.frames(), kept);
  EXPECT_LE(seen.frames(), kept + framework::NetcodeSession::kSpectatorBatch);
  EXPECT_TRUE(std::equal(replay->frames.begin(), replay->frames.end(), seen.replay().frames.begin()));
  for (std::size_t i = annLines; i < ann.logs.lines().size(); ++i)
    EXPECT_EQ(ann.logs.lines()[i].text.find("cid"), std::string::npos) << ann.logs.lines()[i].text;
  for (std::size_t i = bobLines; i < bob.logs.lines().size(); ++i)
    EXPECT_EQ(bob.logs.lines()[i].text.find("cid"), std::string::npos) << bob.logs.lines()[i].text;

  // The players' replay, played back with its stored hashes checked, ends in
  // the state the spectator was in at the same frame.
  ASSERT_TRUE(seenAtKept);
  EXPECT_FALSE(replay->hashes.empty());
  engine::Engine check{std::make_unique<engine::VirtualClock>(50)};
  content::ReplayResult refused;
  content::ReplayPlayback* played = content::StartReplay(check, *replay, refused);
  ASSERT_NE(played, nullptr) << refused.message;
  while (played->PlayFrame()) {
  }
  ASSERT_TRUE(played->result() && played->result()->ok) << played->result()->message;
  EXPECT_EQ(played->StateChecksum(), *seenAtKept) << "the spectator was in another state";
}

INSTANTIATE_TEST_SUITE_P(Loss, OnlineMatchTest, ::testing::Values(0.0, 0.2),
                         [](const auto& info) { return info.param == 0.0 ? "Lossless" : "TwentyPercentDropped"; });

// ---------------------------------------------------------------- coming back into a match

// Two clients in a fight of the game's own content.
class OnlineRejoinTest : public OnlineMatchTest {
 protected:
  Client& AddFighter(const std::string& nickname, std::uint64_t seed) {
    return AddClient(nickname, seed, Client::Screens::Authored);
  }

  // Ann and Bob meet, pick and start the fight.
  void StartFight(Client& ann, Client& bob) {
    ASSERT_NO_FATAL_FAILURE(Meet(ann, bob));
    ASSERT_NO_FATAL_FAILURE(online::testing::PickAndFight(
        ann, bob, 0, 1, [this](auto done, int frames) { return RunUntil(done, frames); }));
    ASSERT_TRUE(RunUntil([&] { return ann.session()->inRollback() && bob.session()->inRollback(); }, 600));
  }

  // One frame of Ann walking in and jabbing a Bob who stands still.
  void Attack(Client& ann, int f) {
    online::testing::WalkInAndJab(ann, f, [this] { Frame(); });
  }
};

// Bob's link dies for 3 s mid-fight. Ann's fight stops at its prediction
// window and says that the other player is reconnecting; Bob's says it is
// coming back. Bob takes his seat back, both play the fight out to the
// knock-out in step, and both keep the same replay, byte for byte.
TEST_P(OnlineRejoinTest, APlayerCutForThreeSecondsComesBackAndTheMatchFinishes) {
  Client& ann = AddFighter("ann", 71);
  Client& bob = AddFighter("bob", 72);
  ASSERT_NO_FATAL_FAILURE(StartFight(ann, bob));
  int f = 0;
  for (; f < 100; ++f) Attack(ann, f);
  const int bobId = bob.realtime->LocalPlayer()->Id();

  bob.realtime->DropLinkFor(3.0);
  bool annSaid = false, bobSaid = false;
  for (int k = 0; k < 50 * 10 && bob.realtime->Rejoins() == 0; ++k, ++f) {
    Attack(ann, f);
    annSaid = annSaid || (ann.session()->waitingForOtherPlayer() &&
                          std::string(ann.session()->waitingText()) == framework::NetcodeSession::kReconnectingText);
    bobSaid = bobSaid || (bob.session()->waitingForOtherPlayer() &&
                          std::string(bob.session()->waitingText()) == framework::NetcodeSession::kRejoiningText);
    ASSERT_EQ(bob.realtime->State(), realtime::ClientState::Connected) << "still in its room while it comes back";
    ASSERT_TRUE(ann.session()->running() && bob.session()->running());
  }
  ASSERT_EQ(bob.realtime->Rejoins(), 1);
  EXPECT_TRUE(annSaid) << "the other player is reconnecting";
  EXPECT_TRUE(bobSaid) << "reconnecting to the match";
  EXPECT_EQ(bob.realtime->LocalPlayer()->Id(), bobId);
  EXPECT_EQ(ann.realtime->OtherPlayers().size(), 1u);
  EXPECT_TRUE(std::any_of(bob.logs.lines().begin(), bob.logs.lines().end(),
                          [](const auto& line) { return line.text.starts_with("Back in room "); }));

  auto over = [](const Client& c) {
    const auto* r = c.round();
    return r && r->confirmed().state == framework::RoundState::FightOver;
  };
  for (int k = 0; k < 50 * 200 && !(over(ann) && over(bob)); ++k, ++f) Attack(ann, f);
  ann.engine.input().ReleaseKey("right");
  ASSERT_TRUE(over(ann) && over(bob)) << "the fight played out to its end";
  EXPECT_EQ(ann.round()->winner(), 1);
  EXPECT_EQ(bob.round()->winner(), 1);
  EXPECT_FALSE(ann.session()->desynchronized() || bob.session()->desynchronized());

  // Ann leaves; both games end on the frames both keep.
  ann.fw->ShowScreen(ScreenId::MainMenu);
  ASSERT_TRUE(RunUntil([&] { return bob.fw->currentScreenId() == ScreenId::ConnectionLost; }, 300));
  ASSERT_TRUE(ann.round() && bob.round());
  const auto annReplay = framework::EncodeReplay(ann.round()->replay());
  EXPECT_GT(ann.round()->replay().frames.size(), 200u);
  EXPECT_EQ(annReplay, framework::EncodeReplay(bob.round()->replay())) << "both replays agree byte for byte";
}

// A cut in the character selection, where the menus run in lockstep: the
// waiting side's frames stop, the other side's values catch up once Bob is
// back, and both leave the selection in the same frame.
TEST_P(OnlineRejoinTest, ACutInTheSelectionLeavesBothInStep) {
  Client& ann = AddFighter("ann", 91);
  Client& bob = AddFighter("bob", 92);
  ASSERT_NO_FATAL_FAILURE(Meet(ann, bob));
  ann.selectionScreen()->TrySelectCharacter(0, 1);
  for (int k = 0; k < 20; ++k) Frame();
  bob.realtime->DropLinkFor(3.0);
  bob.selectionScreen()->TrySelectCharacter(1, 2);
  ASSERT_TRUE(RunUntil([&] { return bob.realtime->Rejoins() == 1; }, 50 * 10));
  ASSERT_TRUE(RunUntil(
      [&] { return ann.selectionScreen()->player2Character && bob.selectionScreen()->player1Character; }, 600));
  ann.selectionScreen()->TrySetReady(1, 1);
  bob.selectionScreen()->TrySetReady(1, 2);
  ASSERT_TRUE(RunUntil(
      [&] { return ann.FrameShown(ScreenId::StageSelection) && bob.FrameShown(ScreenId::StageSelection); }, 50 * 10));
  EXPECT_EQ(*ann.FrameShown(ScreenId::StageSelection), *bob.FrameShown(ScreenId::StageSelection));
  EXPECT_FALSE(ann.session()->desynchronized() || bob.session()->desynchronized());
}

// Past the relay's 10 s nobody comes back: Bob gives up and Ann's wait ends,
// both on the connection-lost screen, as when a connection ends for good.
TEST_P(OnlineRejoinTest, PastTenSecondsBothEndOnTheConnectionLostScreen) {
  Client& ann = AddFighter("ann", 81);
  Client& bob = AddFighter("bob", 82);
  ASSERT_NO_FATAL_FAILURE(StartFight(ann, bob));
  for (int f = 0; f < 60; ++f) Attack(ann, f);
  bob.realtime->DropLinkFor(30.0);
  ASSERT_TRUE(RunUntil([&] { return bob.realtime->State() != realtime::ClientState::Connected; }, 50 * 15));
  EXPECT_EQ(bob.realtime->Rejoins(), 0);
  if (bob.session()->running()) Frame();
  EXPECT_EQ(bob.fw->currentScreenId(), ScreenId::ConnectionLost);
  EXPECT_TRUE(bob.logs.Contains("No way back into the room within the relay's rejoin window"));
  ASSERT_TRUE(RunUntil([&] { return ann.fw->currentScreenId() == ScreenId::ConnectionLost; }, 50 * 15));
  EXPECT_FALSE(ann.session()->running());
  EXPECT_FALSE(ann.session()->desynchronized() || bob.session()->desynchronized());
}

INSTANTIATE_TEST_SUITE_P(Loss, OnlineRejoinTest, ::testing::Values(0.0, 0.3),
                         [](const auto& info) { return info.param == 0.0 ? "Lossless" : "ThirtyPercentDropped"; });

}  // namespace
