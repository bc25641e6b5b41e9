// The "fight" scene: Vela against Mirou, both with their weapons, a match by
// the chosen rules (best of three rounds of 60 s unless --rounds-to-win and
// --round-seconds say otherwise).
// Side 1 plays on the arrow keys and z (weak), x (heavy), c and v (the weapon's
// moves), down guards, up changes stance. Side 2 is the computer opponent, or,
// with --p2 script, the script's keys: j and l walk, a (weak), s (heavy), d and
// f (the weapon's moves), k guards, i changes stance. With --sync-test N every
// step of the fight goes back N frames and simulates forward again.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/battle/BattleScreen.h"
#include "content/fight/FightContent.h"
#include "content/fight/FightScene.h"
#include "content/pictures/BattlePictures.h"
#include "engine/Engine.h"

namespace content {

void RegisterFightScenes(engine::SceneCatalog& catalog) {
  catalog.Add("fight", 20, [](engine::Scene& scene) {
    auto& framework = AddVelaAgainstMirou(scene, framework::GameMode::VersusMode);

    FightOptions options = OptionsFor(ChosenRules(scene.engine()));
    const auto* launch = scene.engine().Service<LaunchOptions>();
    if (launch && launch->Get("p2") == "script") options.p2Input = framework::FighterInput::Script;
    // --p1 cpu: the computer against the computer, to watch.
    if (launch && launch->Get("p1") == "cpu") options.p1Input = framework::FighterInput::Computer;
    // --stage NAME: Temple (the default), Harbor or Rooftop.
    if (launch) options.stage = launch->Get("stage", "Temple");
    framework::FightRound* round = BeginFight(framework, options);
    ApplySyncTestOption(scene.engine(), round);
  });
}

framework::FightFramework& AddVelaAgainstMirou(engine::Scene& scene, framework::GameMode mode) {
  auto& framework =
      scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  const auto roster = FightRoster();
  if (mode == framework::GameMode::TrainingRoom)
    framework.config.trainingModeCharacters = roster;
  else
    framework.config.versusModeCharacters = roster;
  framework.gameMode = mode;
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
  return framework;
}

void ApplySyncTestOption(const engine::Engine& engine, framework::FightRound* round) {
  const auto* launch = engine.Service<LaunchOptions>();
  if (const std::string depth = launch ? launch->Get("sync-test") : std::string(); round && !depth.empty())
    round->syncTestFrames = std::max(0, std::atoi(depth.c_str()));
}

}  // namespace content
