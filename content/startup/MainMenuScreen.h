#pragma once
// The main menu of the main scene: for now the way to the leaderboard, and the
// local player's nickname.
#include "engine/Ref.h"
#include "framework/FrameworkScreen.h"
#include "ui/UI.h"

namespace content {

class MainMenuScreen : public framework::FrameworkScreen {
 public:
  engine::Ref<ui::Text> playerName;  // may be absent

  // The framework's usual screen change to the leaderboard named in the
  // interface settings; without one, an error line and nothing else.
  void OpenLeaderboard();

  void DoFixedUpdate() override;

 protected:
  void Update() override;
};

// Shows the main menu when the main scene starts.
class MainSceneStart : public engine::Component {
 protected:
  void Start() override;
};

}  // namespace content
