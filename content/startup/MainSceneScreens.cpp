#include "content/startup/MainSceneScreens.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetworkGame.h"
#include "realtime/RealtimeClient.h"

namespace content {

std::string PingText(int roundTripMs) { return "Ping: " + std::to_string(roundTripMs) + " ms"; }

void BattleScreen::Update() {
  std::string p1, p2, ping;
  // Outside a network game the labels stay empty: there is no one to name.
  if (framework::IsNetworkGame(scene())) {
    const int localSide = framework::LocalPlayer(scene());
    if (auto* backend = framework::ActiveBackend(scene())) {
      const std::string local = backend->Player().NickName();
      const auto others = backend->OtherPlayers();
      const std::string other = others.empty() ? std::string() : others.front().NickName();
      p1 = localSide == 2 ? other : local;
      p2 = localSide == 2 ? local : other;
    }
    if (const auto* client = engine().Service<fg::realtime::RealtimeClient>()) ping = PingText(client->RoundTripTime());
  }
  if (auto* t = p1NicknameText.get()) t->text = p1;
  if (auto* t = p2NicknameText.get()) t->text = p2;
  if (auto* t = pingText.get()) t->text = ping;
}

void BattleScreen::Quit() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

void BattleScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("p1Nickname", p1NicknameText ? p1NicknameText->text : std::string());
  in("p2Nickname", p2NicknameText ? p2NicknameText->text : std::string());
  in("ping", pingText ? pingText->text : std::string());
}

void ConnectionLostScreen::OnShow() {
  FrameworkScreen::OnShow();
  if (auto* t = messageText.get()) t->text = kMessage;
}

void ConnectionLostScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); });
}

void ConnectionLostScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

}  // namespace content
