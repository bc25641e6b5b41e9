#pragma once
// The authored fighters and the fight: the roster of fighter definitions,
// and the call that starts a fight on a FightFramework from its chosen
// fighters, costume indexes and weapon flags.
#include <string>
#include <vector>

#include "framework/FightFramework.h"
#include "framework/FighterDefinition.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/Replay.h"

namespace content {

// "Vela", "Mirou", "Ombra Lin", "Brisa Kade", in roster order. Each has one
// alternative costume and a weapon.
std::vector<framework::FighterDefinitionPtr> FightRoster();

struct FightOptions {
  framework::FighterInput p1Input = framework::FighterInput::Keyboard;
  framework::FighterInput p2Input = framework::FighterInput::Computer;
  int roundsToWin = 1;
};

// Builds the fighters of FightConfig's player1 and player2 in the sides'
// costumes (FightFramework's p1CostumeIndex, p2CostumeIndex) with the weapon
// flags p1UseWeapon, p2UseWeapon, and starts the fight. None, with an error
// line, when a side has no fighter.
// The floor, the background and (when the scene has none) the camera of a
// fight, under `parent`; built once, later calls return the same stage.
engine::GameObject& BuildFightStage(engine::Scene& scene, engine::Transform* parent);

framework::FightRound* BeginFight(framework::FightFramework& framework, const FightOptions& options = {});

// Plays a replay back in a scene of its own in `engine`, frame by frame,
// checking every stored hash. Refused before anything runs when it names a
// fighter or costume this game does not have; stops at the first hash that
// differs, naming the frame.
struct ReplayResult {
  bool ok = false;
  std::string message;
  std::size_t framesPlayed = 0;
};
ReplayResult PlayReplay(engine::Engine& engine, const framework::Replay& replay);

}  // namespace content
