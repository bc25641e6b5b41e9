/*
 * Tells the player why a network game ended, going by the state of the session found in the scene,
 * and leads back to the main menu.
 */
#include "content/startup/MainSceneScreens.h"

#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetworkGame.h"

namespace content {

void ConnectionLostScreen::OnShow() {
  FrameworkScreen::OnShow();
  const framework::NetcodeSession* session = framework::FindNetcodeSession(scene());
  // Without a session in the scene this is false and kMessage is shown.
  const bool apart = session && session->desynchronized();
  if (auto* t = messageText.get()) t->text = apart ? framework::NetcodeSession::kDesyncText : kMessage;
}

void ConnectionLostScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); });
}

void ConnectionLostScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

}  // namespace content
