#pragma once
// The authored fighters and the fight: the roster of fighter definitions,
// and the call that starts a fight on a FightFramework from its chosen
// fighters, costume indexes and weapon flags.
#include <vector>

#include "framework/FightFramework.h"
#include "framework/FighterDefinition.h"
#include "framework/fight/FightRound.h"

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

}  // namespace content
