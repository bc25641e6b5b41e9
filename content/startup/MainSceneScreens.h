#pragma once
// The main scene's own screens around the fight: the battle screen, which
// in a network game shows both players' nicknames and the round-trip time,
// and the connection-lost screen that ends a network game whose opponent left.
#include <string>

#include "engine/Ref.h"
#include "framework/BattleDisplay.h"
#include "framework/FrameworkScreen.h"
#include "ui/UI.h"

namespace content {

// Shown while the fight runs (the fight's battle display lives on it). Side 1's
// label shows side 1's player: the creator of the match, whichever device shows it.
class BattleScreen : public framework::FrameworkScreen {
 public:
  engine::Ref<framework::BattleDisplay> battleDisplay;
  engine::Ref<ui::Text> p1NicknameText, p2NicknameText, pingText;

  // Back to the main menu; in a network game that leaves the match.
  void Quit();
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;
};

// "Ping: N ms".
std::string PingText(int roundTripMs);

class ConnectionLostScreen : public framework::FrameworkScreen {
 public:
  static constexpr const char* kMessage = "Connection lost: the other player has left the match";
  engine::Ref<ui::Text> messageText;

  void OnShow() override;
  void DoFixedUpdate() override;
  void BackToMainMenu();
};

}  // namespace content
