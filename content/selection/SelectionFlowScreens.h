#pragma once
// The screens around the character selection in the selection scene: a
// small main menu, the stage selection and the story opening, both of which
// lead into the fight with the fighters chosen.
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FrameworkScreen.h"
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

class StageSelectionScreen : public framework::FrameworkScreen {
 public:
  std::vector<std::string> stages{"Harbor", "Temple", "Rooftop"};
  engine::Ref<ui::Text> stageNameText;
  engine::Ref<ui::Button> startFightButton;
  framework::AudioClipPtr moveCursorSound, selectSound, cancelSound;
  int stageIndex = 0;
  bool closing = false;

  void OnShow() override;
  void DoFixedUpdate() override;
  void StartFight();
  void Inspect(engine::Inspector& in) const override;

 private:
  void ShowStage();
};

class StoryOpeningScreen : public framework::FrameworkScreen {
 public:
  engine::Ref<ui::Text> storyText;
  std::string stage = "Temple";
  double openingSeconds = 3;  // the fight starts by itself after this
  bool closing = false;

  void OnShow() override;
  void DoFixedUpdate() override;
  void StartFight();
  void Inspect(engine::Inspector& in) const override;
};

}  // namespace content
