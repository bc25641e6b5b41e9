#include "content/startup/MainMenuScreen.h"

#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "records/RealtimeClientStandIn.h"

namespace content {

void MainMenuScreen::OpenLeaderboard() {
  framework::FightFramework& flow = fightFramework();
  if (!flow.HasScreen(framework::ScreenId::Leaderboard)) {
    log().Error("No leaderboard screen is set in the interface options");
    return;
  }
  flow.ShowScreen(framework::ScreenId::Leaderboard);
}

void MainMenuScreen::DoFixedUpdate() { DefaultNavigationSystem(nullptr, nullptr, nullptr, nullptr); }

void MainMenuScreen::Update() {
  if (!playerName) return;
  if (const auto* nickname = engine().Service<records::NicknameAccess>()) playerName->text = nickname->LocalNickname();
}

void MainSceneStart::Start() {
  if (auto* flow = framework::FightFramework::Find(scene())) flow->ShowScreen(framework::ScreenId::MainMenu);
}

}  // namespace content
