#pragma once
// What the "fight" and "training" scenes set up alike: Vela against Mirou on
// the battle display, and the --sync-test depth.
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"

namespace content {

// A FightFramework in `scene` for `mode`, with the roster as that mode's
// characters, Vela (side 1) against Mirou (side 2), both with their weapons, and
// the battle display over the fight, with the game's pictures.
framework::FightFramework& AddVelaAgainstMirou(engine::Scene& scene, framework::GameMode mode);

// --sync-test N: every step of `round` goes back N frames and runs forward again.
void ApplySyncTestOption(const engine::Engine& engine, framework::FightRound* round);

}  // namespace content
