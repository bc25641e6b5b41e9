#pragma once
// The screens around the character selection in the selection scene: a
// small main menu and the stage selection, which leads into the fight with
// the fighters chosen (the story's screen is StoryScreen.h).
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FrameworkScreen.h"
#include "framework/netcode/NetcodeSession.h"
#include "ui/UI.h"

namespace content {

// Starts the fight with what the selection handed over (fighters, weapon
// flags, costume indexes) on the given stage.
void StartSelectedFight(framework::FightFramework& fightFramework, const std::string& stage);

// Back to the character selection on confirm.
class SelectionMainMenuScreen : public framework::FrameworkScreen {
 public:
  engine::Ref<ui::Button> startButton;
  framework::AudioClipPtr moveCursorSound, selectSound, cancelSound;
  void OnShow() override;
  void DoFixedUpdate() override;
};

// The values the stage selection sends through the netcode session in a
// network game: a stage index (side 1 only) shows that stage on both devices;
// kConfirm confirms the side, -kConfirm withdraws the confirmation.
namespace stage_requests {
inline constexpr int kConfirm = 100;
inline constexpr int kLargestStage = 63;
}  // namespace stage_requests

// Alone, the player moves through the stages and starts the fight. In a
// network game the host (side 1) chooses the stage, both players confirm, and
// every choice travels through the netcode session, so that both devices show
// the same stage and start the fight in the same lockstep frame.
class StageSelectionScreen : public framework::FrameworkScreen, public framework::StateChecksumSource {
 public:
  std::vector<std::string> stages{"Harbor", "Temple", "Rooftop"};
  engine::Ref<ui::Text> stageNameText;
  engine::Ref<ui::Image> stagePreview;  // the shown stage's picture ("stage_NAME")
  engine::Ref<ui::Button> startFightButton;
  // The computer's level, shown when side 2 is the computer (story and training, never online).
  engine::Ref<ui::Element> cpuLevelChoice;
  framework::AudioClipPtr moveCursorSound, selectSound, cancelSound;
  int stageIndex = 0;
  bool closing = false;
  bool p1Confirmed = false, p2Confirmed = false;  // network game only

  void OnShow() override;
  void DoFixedUpdate() override;
  void SelectOption(int option, int player) override;
  // Alone: the fight starts on the shown stage. In a network game: the local
  // side confirms (the fight starts once both have).
  void StartFight();
  std::uint32_t StateChecksum() const override;
  void Inspect(engine::Inspector& in) const override;

 private:
  void ShowStage();
  bool NetworkGame() const;
  int LocalSide() const;
  void Request(int value);
  void Begin();
  bool& Confirmed(int player) { return player == 1 ? p1Confirmed : p2Confirmed; }

  int requestedStage_ = 0;  // the host's latest stage request, ahead of its delivery
};

}  // namespace content
