#include "content/startup/MainSceneScreens.h"

#include "engine/Engine.h"
#include "framework/FightFramework.h"

namespace content {

void ConnectionLostScreen::OnShow() {
  FrameworkScreen::OnShow();
  if (auto* t = messageText.get()) t->text = kMessage;
}

void ConnectionLostScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); });
}

void ConnectionLostScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

}  // namespace content
