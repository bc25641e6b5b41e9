#pragma once
// The fighters the selection scene offers.
#include <vector>

#include "framework/FighterDefinition.h"

namespace content {

// A small stand-in roster with the game's four fighters (costumes, one
// fighter without costumes, weapons on two of them) until the fight's own
// roster replaces it in SelectionRoster().
std::vector<framework::FighterDefinitionPtr> PlaceholderRoster();

// The roster of the selection scene.
std::vector<framework::FighterDefinitionPtr> SelectionRoster();

}  // namespace content
