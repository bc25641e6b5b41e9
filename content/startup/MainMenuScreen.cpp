#include "content/startup/MainMenuScreen.h"

#include <string>

#include "content/selection/StoryScreen.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "realtime/RealtimeClient.h"
#include "records/RealtimeClientStandIn.h"
#include "services/Application.h"

namespace content {

bool MainMenuScreen::Open(framework::ScreenId id, const char* what) {
  framework::FightFramework& flow = fightFramework();
  if (!flow.HasScreen(id)) {
    log().Error(std::string("No ") + what + " screen is set in the interface options");
    return false;
  }
  flow.ShowScreen(id);
  return true;
}

void MainMenuScreen::StartGameMode(framework::GameMode mode) {
  // A story left half-way is offered to be continued before a new one is chosen.
  if (mode == framework::GameMode::StoryMode && OpenSavedStory(fightFramework())) return;
  fightFramework().gameMode = mode;
  Open(framework::ScreenId::CharacterSelection, "character selection");
}

void MainMenuScreen::ShowVersusChoice() {
  auto* choice = versusChoice.get();
  if (!choice) {
    StartVersus(framework::VersusPlayers::TwoPlayers);
    return;
  }
  if (auto* buttons = menuButtons.get()) buttons->SetActive(false);
  choice->SetActive(true);
}

void MainMenuScreen::CloseVersusChoice() {
  if (auto* choice = versusChoice.get()) choice->SetActive(false);
  if (auto* buttons = menuButtons.get()) buttons->SetActive(true);
}

bool MainMenuScreen::versusChoiceShown() const {
  const auto* choice = versusChoice.get();
  return choice && choice->activeSelf();
}

void MainMenuScreen::StartVersus(framework::VersusPlayers players) {
  fightFramework().versusPlayers = players;
  StartGameMode(framework::GameMode::VersusMode);
}

void MainMenuScreen::OpenOnlinePlay() {
  framework::FightFramework& flow = fightFramework();
  auto* backends = flow.gameObject().GetComponent<framework::NetworkBackends>();
  if (!backends) {
    log().Error("Online play needs the network backends on the framework object");
    return;
  }
  backends->ChooseMode(framework::NetworkMode::Online);
  flow.versusPlayers = framework::VersusPlayers::TwoPlayers;  // online, each side is a player
  Open(framework::ScreenId::SearchMatch, "match search");
}

void MainMenuScreen::OpenLeaderboard() { Open(framework::ScreenId::Leaderboard, "leaderboard"); }

void MainMenuScreen::OpenShop() { Open(framework::ScreenId::Shop, "shop"); }

void MainMenuScreen::OpenReplays() { Open(framework::ScreenId::Replays, "replays"); }

void MainMenuScreen::OpenWatch() { Open(framework::ScreenId::Watch, "watch"); }

void MainMenuScreen::Quit() {
  if (auto* application = engine().Service<services::Application>()) application->Quit();
}

void MainMenuScreen::DoFixedUpdate() {
  if (versusChoiceShown()) {
    const engine::Ref<MainMenuScreen> self(*this);
    DefaultNavigationSystem(nullptr, nullptr, nullptr, [self] {
      if (auto* m = self.get()) m->CloseVersusChoice();
    });
    return;
  }
  DefaultNavigationSystem(nullptr, nullptr, nullptr, nullptr);
}

std::string PlayersOnlineText(bool connected, int players) {
  // A connected client counts itself once the service's figures have come;
  // before that the client knows no number.
  return "Players online: " + (connected && players > 0 ? std::to_string(players) : std::string("-"));
}

void MainMenuScreen::Update() {
  if (auto* t = playerName.get())
    if (const auto* nickname = engine().Service<records::NicknameAccess>()) t->text = nickname->LocalNickname();
  if (auto* t = playersOnlineText.get()) {
    const auto* client = engine().Service<realtime::RealtimeClient>();
    t->text = PlayersOnlineText(client && client->IsConnected(), client ? client->PlayersOnService() : 0);
  }
}

void MainMenuScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("playersOnline", playersOnlineText ? playersOnlineText->text : std::string());
  in("versusChoiceShown", versusChoiceShown());
}

void MainSceneStart::Start() {
  auto* flow = framework::FightFramework::Find(scene());
  if (!flow) return;
  flow_ = *flow;
  const engine::Ref<framework::FightFramework> fw(*flow);
  subscription_ = flow->OnScreenChanging.Subscribe([fw](framework::ScreenId id) {
    auto* f = fw.get();
    // Leaving for the menus or a new selection (the result screen's way on) ends the fight.
    if (!f || (id != framework::ScreenId::MainMenu && id != framework::ScreenId::ConnectionLost &&
               id != framework::ScreenId::CharacterSelection))
      return;
    if (!f->fightRunning) return;
    f->EndFight();
    // The round and both fighters are the fight's own root objects; the stage,
    // its camera and what the fight spawned hang under FightRoot, which would
    // otherwise stay behind the menus (the next fight makes a new one).
    for (const char* name : {"Round", "Player1", "Player2", "FightRoot"})
      if (auto* o = f->scene().Find(name)) f->scene().Destroy(*o);
  });
  flow->ShowScreen(framework::ScreenId::MainMenu);
}

void MainSceneStart::OnDestroy() {
  if (auto* flow = flow_.get(); flow && subscription_) flow->OnScreenChanging.Unsubscribe(subscription_);
}

}  // namespace content
