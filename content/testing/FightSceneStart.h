#pragma once
// Loads the authored "fight" scene and runs it through round 1's opening
// ("Round 1", then the call to fight), so that a test's fighters may act at once.
#include <string>

#include "engine/Engine.h"
#include "framework/fight/FightRound.h"

namespace content::testing {

inline bool LoadFightAndOpenRound(engine::Engine& engine, const std::string& scene = "fight") {
  if (!engine.LoadScene(scene)) return false;
  // The opening lasts a known number of steps; the bound only keeps a broken round from hanging the test.
  for (int i = 0; i < 1000; ++i) {
    const engine::Scene* active = engine.activeScene();
    const auto* round = active ? active->FindComponent<framework::FightRound>() : nullptr;
    if (round && round->state() == framework::RoundState::Fighting) return true;
    engine.Frame();
  }
  return false;
}

}  // namespace content::testing
