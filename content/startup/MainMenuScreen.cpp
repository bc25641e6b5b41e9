#include "content/startup/MainMenuScreen.h"

#include <string>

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
  fightFramework().gameMode = mode;
  Open(framework::ScreenId::CharacterSelection, "character selection");
}

void MainMenuScreen::OpenOnlinePlay() {
  framework::FightFramework& flow = fightFramework();
  auto* backends = flow.gameObject().GetComponent<framework::NetworkBackends>();
  if (!backends) {
    log().Error("Online play needs the network backends on the framework object");
    return;
  }
  backends->ChooseMode(framework::NetworkMode::Online);
  Open(framework::ScreenId::SearchMatch, "match search");
}

void MainMenuScreen::OpenLeaderboard() { Open(framework::ScreenId::Leaderboard, "leaderboard"); }

void MainMenuScreen::OpenShop() { Open(framework::ScreenId::Shop, "shop"); }

void MainMenuScreen::OpenReplays() { Open(framework::ScreenId::Replays, "replays"); }

void MainMenuScreen::OpenWatch() { Open(framework::ScreenId::Watch, "watch"); }

void MainMenuScreen::Quit() {
  if (auto* application = engine().Service<services::Application>()) application->Quit();
}

void MainMenuScreen::DoFixedUpdate() { DefaultNavigationSystem(nullptr, nullptr, nullptr, nullptr); }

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
