// Two whole clients in one process: each an Engine with its own RealtimeClient,
// FightFramework, network backends and selection screen, meeting through the
// real relay on a loopback port. One searches first and, finding nothing,
// creates the match; the other finds and joins it. Both pick in lockstep,
// leave the selection screen in the same simulation frame, and the match ends
// when one of them quits. Every wait is bounded in frames.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Relay.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/matchmaking/MatchSearchScreen.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "framework/netcode/NetcodeSession.h"
#include "framework/netcode/NetworkGame.h"
#include "online/RealtimeMultiplayerAPI.h"
#include "online/RealtimeService.h"
#include "selection/CharacterSelectionScreen.h"

namespace {

using framework::FightFramework;
using framework::ScreenId;

framework::FighterDefinitionPtr Fighter(const std::string& name) {
  auto f = std::make_shared<framework::FighterDefinition>();
  f->characterName = name;
  f->model = {name, [name](engine::Scene& s) -> engine::GameObject& { return s.CreateObject(name); }};
  return f;
}

template <class Screen>
engine::Template<framework::FrameworkScreen> ScreenOf(std::string name) {
  return {name, [name](engine::Scene& s) -> framework::FrameworkScreen& { return s.CreateObject(name).AddComponent<Screen>(); }};
}

// One game client: what the main scene holds for online play.
struct Client {
  Client(const std::string& nickname, fg::realtime::RealtimeSettings settings) : nick(nickname) {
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
  std::shared_ptr<fg::realtime::RealtimeClient> realtime;
  FightFramework* fw = nullptr;
  framework::NetworkBackends* backends = nullptr;
  std::vector<Shown> screensShown;
};

class OnlineMatchTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    fg::relay::RelayOptions options;
    options.listen = "127.0.0.1:0";
    options.clock = [this] { return now_; };
    relay_ = std::make_unique<fg::relay::Relay>(options);
    ASSERT_TRUE(relay_->Start()) << relay_->Error();
  }

  Client& AddClient(const std::string& nickname, std::uint64_t seed) {
    fg::realtime::RealtimeSettings settings;
    settings.serverAddress = "127.0.0.1:" + std::to_string(relay_->Port());
    settings.unreliableDropShare = GetParam();
    settings.seed = seed;
    clients_.push_back(std::make_unique<Client>(nickname, settings));
    return *clients_.back();
  }

  void Frame() {
    now_ += 1.0 / 50.0;
    relay_->Poll(0);
    for (auto& c : clients_) c->engine.Frame();
  }
  template <class Pred>
  bool RunUntil(Pred done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) Frame();
    return done();
  }

  double now_ = 10.0;
  std::unique_ptr<fg::relay::Relay> relay_;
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
  ASSERT_TRUE(RunUntil([&] { return ann.selectionScreen()->player2Character && bob.selectionScreen()->player1Character; }, 600));
  EXPECT_EQ(framework::DisplayName(ann.selectionScreen()->player1Character), "Vela");
  EXPECT_EQ(framework::DisplayName(bob.selectionScreen()->player2Character), "Ombra");
  ann.selectionScreen()->TrySetReady(1, 1);
  bob.selectionScreen()->TrySetReady(1, 2);
  ASSERT_TRUE(RunUntil([&] { return ann.FrameShown(ScreenId::StageSelection) && bob.FrameShown(ScreenId::StageSelection); },
                       50 * 10));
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

INSTANTIATE_TEST_SUITE_P(Loss, OnlineMatchTest, ::testing::Values(0.0, 0.2),
                         [](const auto& info) { return info.param == 0.0 ? "Lossless" : "TwentyPercentDropped"; });

}  // namespace
