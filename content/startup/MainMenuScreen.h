#pragma once
// The main menu of the main scene: the ways to the story, versus and training
// modes, to online play, the leaderboard and the shop; the local player's
// nickname and the number of players connected to the realtime service.
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FrameworkScreen.h"
#include "framework/Types.h"
#include "ui/UI.h"

namespace content {

class MainMenuScreen : public framework::FrameworkScreen {
 public:
  engine::Ref<ui::Text> playerName;         // may be absent
  engine::Ref<ui::Text> playersOnlineText;  // may be absent
  // The menu's own buttons, and the versus choice shown in their place.
  engine::Ref<engine::GameObject> menuButtons, versusChoice;

  // Sets the game mode and shows the character selection.
  void StartGameMode(framework::GameMode mode);
  // Versus asks who plays the sides first; without its choice it goes
  // straight on as two players. Escape goes back to the menu's buttons.
  void ShowVersusChoice();
  void CloseVersusChoice();
  bool versusChoiceShown() const;
  // Versus mode with these players, on to the character selection.
  void StartVersus(framework::VersusPlayers players);
  // Switches to the online backend and shows the match search.
  void OpenOnlinePlay();
  // The framework's usual screen change to the leaderboard named in the
  // interface settings; without one, an error line and nothing else.
  void OpenLeaderboard();
  void OpenShop();
  // The saved replays, to watch one.
  void OpenReplays();
  // Other players' online matches, to watch one.
  void OpenWatch();
  // Ends the game, as the start-up gate's quit does.
  void Quit();

  void DoFixedUpdate() override;
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  bool Open(framework::ScreenId id, const char* what);
};

// "Players online: N" for the service's count, "Players online: -" while not
// connected or before the service's figures have come.
std::string PlayersOnlineText(bool connected, int players);

// Shows the main menu when the main scene starts, and ends a running fight
// whenever the flow goes back to the main menu or to the connection-lost
// screen, so that no fighter of a left match keeps running.
class MainSceneStart : public engine::Component {
 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  engine::Ref<framework::FightFramework> flow_;
  int subscription_ = 0;
};

}  // namespace content
