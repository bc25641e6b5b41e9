// The "training" scene: Vela against Mirou as the dummy, with no timer and no
// rounds, the frame meter, the input history, the damage figures, the boxes
// and the training menu. Side 1 plays on the arrow keys and z x c v; the
// training keys are r (reset), q (record), w (play), p (frame by frame),
// o (one frame), b (boxes). With --sync-test N every step goes back N frames
// and simulates forward again.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/battle/BattleScreen.h"
#include "content/fight/FightContent.h"
#include "content/pictures/BattlePictures.h"
#include "content/training/TrainingScreen.h"
#include "engine/Engine.h"

namespace content {

void RegisterTrainingScenes(engine::SceneCatalog& catalog) {
  catalog.Add("training", 21, [](engine::Scene& scene) {
    auto& framework = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
    const auto roster = FightRoster();
    framework.config.trainingModeCharacters = roster;
    framework.gameMode = framework::GameMode::TrainingRoom;
    framework.SetPlayer(1, roster[0]);
    framework.SetCharacterIndex(1, 0);
    framework.SetUseWeapon(1, true);
    framework.SetPlayer(2, roster[1]);
    framework.SetCharacterIndex(2, 1);
    framework.SetUseWeapon(2, true);
    framework.config.languages = {EnglishBattlePictures()};
    InstallPictureLooks(scene.engine());
    framework.screens[framework::ScreenId::Battle] = {"Battle", &BuildBattleScreen};
    framework.ShowScreen(framework::ScreenId::Battle);

    framework::FightRound* round = BeginTraining(framework);
    const auto* launch = scene.engine().Service<LaunchOptions>();
    if (const std::string depth = launch ? launch->Get("sync-test") : std::string(); round && !depth.empty())
      round->syncTestFrames = std::max(0, std::atoi(depth.c_str()));
  });
}

framework::FightRound* BeginTraining(framework::FightFramework& framework) {
  FightOptions options;
  options.p2Input = framework::FighterInput::None;  // the dummy: training drives it
  options.roundsToWin = 1;
  options.roundSeconds = 0;
  options.cpuLevel = ChosenRules(framework.engine()).cpuLevel;
  framework::FightRound* round = BeginFight(framework, options);
  if (round) StartTraining(framework, *round);
  return round;
}

}  // namespace content
