#pragma once
// The "selection" scene: the character selection in the game mode of the
// launch options (--mode story|versus|training), leading through the stage
// selection or the story opening into the fight.
#include <string>

#include "engine/Scene.h"
#include "framework/FightFramework.h"

namespace content {

// The game mode for a --mode value; versus mode (with a warning) for an unknown one.
framework::GameMode SelectionGameMode(const std::string& mode, const engine::Log& log);

// Adds the selection flow's screens, sounds and rosters to a framework.
void AddSelectionScreens(framework::FightFramework& fightFramework);

void BuildSelectionScene(engine::Scene& scene);

}  // namespace content
