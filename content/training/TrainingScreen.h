#pragma once
// The training room as a player sees it: the frame meter under the life
// bars, each side's input history beside its life bar, the damage figures,
// the hit and hurt boxes, the training menu beside the pause menu, and the
// training keys. Everything drawn here reads the fight's state; only the keys
// and the menu ask the training for actions, which take effect in the next step.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/training/Training.h"
#include "render/Render.h"
#include "ui/UI.h"

namespace content {

// The training keys, engine key names. Kept in the preferences as
// keys.training.NAME; one that collides with a window key, a fighter's key
// (its default, or the key the preferences bind to it, either side) or
// another training key is refused at load with a warning, and its default
// kept. A default that a fighter's binding has taken is warned about.
struct TrainingKeys {
  std::string reset = "r";   // with left or right held: that corner; with down as well: sides switched
  std::string record = "q";  // starts and stops recording the chosen slot
  std::string play = "w";    // plays the chosen slot, or stops it
  std::string pause = "p";   // frame by frame: stops the fight, and goes on again
  std::string step = "o";    // one frame, while stopped
  std::string boxes = "b";   // the hit and hurt boxes on or off
};
// Reads the training keys from the preferences (none: the defaults), refusing collisions with a warning each.
TrainingKeys ReadTrainingKeys(const engine::Engine& engine);

// The frame meter: one cell per frame per fighter over the last exchange.
class FrameMeterView : public ui::Element {
 public:
  engine::Ref<framework::Training> training;
  std::array<std::array<engine::Ref<ui::Image>, framework::kMeterCells>, 2> cells;
  engine::Ref<ui::Text> numbers;
  void Inspect(engine::Inspector& in) const override;
};

// Spheres over every hit box (the fighters' bodies, where blows land) and the
// strike of a move in its active frames, drawn where the fight tests them.
class HitBoxOverlay : public engine::Component {
 public:
  struct Sphere {
    engine::Ref<engine::GameObject> object;
    engine::Ref<engine::Transform> follows;  // a hurt box; none for a strike
    int fighter = 0;                         // 1 or 2 for a strike
  };
  std::vector<Sphere> spheres;
  bool shown = false;
  void Show(bool on);
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  void Build(const framework::FightRound& round);
  bool built_ = false;
};

class TrainingScreen : public engine::Component {
 public:
  engine::Ref<framework::Training> training;
  engine::Ref<framework::FightRound> round;
  engine::Ref<framework::FightFramework> framework;
  engine::Ref<FrameMeterView> meter;
  engine::Ref<ui::Text> inputHistory1, inputHistory2, damageText, messageText, stoppedText;
  engine::Ref<HitBoxOverlay> boxes;
  engine::Ref<ui::Panel> menu;  // TrainingMenu: shown beside the pause menu
  engine::Ref<ui::Panel> pauseMenu;
  std::array<engine::Ref<ui::Button>, framework::kTrainingSettings> settingButtons;
  engine::Ref<ui::Toggle> boxesToggle;
  TrainingKeys keys;
  std::filesystem::path recordingsFolder;  // empty: recordings are not kept
  bool frameByFrame = false;

  // The menu's choice for a setting: the next value, kept in the preferences.
  void NextChoice(framework::TrainingSetting setting);
  void SetBoxes(bool on);
  void ToggleFrameByFrame();
  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
  void Update() override;

 private:
  void ReadKeys();
  void SaveSlotIfRecorded();
  void Refresh();
  int recordingBefore_ = 0;
  std::array<int, framework::kTrainingSettings> shownSettings_{};
  std::string scratch_;
};

// Starts the framework's chosen fighters as a training session (no timer, no
// rounds, side 2 the dummy) and lays training over it.
framework::FightRound* BeginTraining(framework::FightFramework& framework);

// Lays training over a fight started by BeginFight: the dummy on object
// "Dummy", the display on "Training", settings and recordings from the
// preferences' folder. A recording file that cannot be read is reported once
// and left out.
TrainingScreen* StartTraining(framework::FightFramework& framework, framework::FightRound& round);

}  // namespace content
