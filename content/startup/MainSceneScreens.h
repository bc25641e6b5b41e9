#pragma once
// The main scene's own screens around the fight: the battle screen (its own
// header) and the connection-lost screen that ends a network game whose
// opponent left or whose two games went out of step.
#include <string>

#include "content/battle/BattleScreen.h"
#include "engine/Ref.h"
#include "framework/FrameworkScreen.h"
#include "ui/UI.h"

namespace content {

class ConnectionLostScreen : public framework::FrameworkScreen {
 public:
  static constexpr const char* kMessage = "Connection lost: the other player has left the match";
  // Shown instead when the game ended because the two games went out of step
  // (on both sides alike, whichever found it).
  engine::Ref<ui::Text> messageText;

  void OnShow() override;
  void DoFixedUpdate() override;
  void BackToMainMenu();
};

}  // namespace content
