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
#include "content/fight/FightScene.h"
#include "content/pictures/BattlePictures.h"
#include "content/training/TrainingScreen.h"
#include "engine/Engine.h"

namespace content {

void RegisterTrainingScenes(engine::SceneCatalog& catalog) {
  catalog.Add("training", 21, [](engine::Scene& scene) {
    auto& framework = AddVelaAgainstMirou(scene, framework::GameMode::TrainingRoom);
    ApplySyncTestOption(scene.engine(), BeginTraining(framework));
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
