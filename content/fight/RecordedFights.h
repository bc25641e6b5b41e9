#pragma once
// Network fights made up frame by frame and recorded as their replays, with
// the state hashes a peer would have stored: for checking what a server does
// with a played match, and for measuring how fast a replay is checked.
#include <cstddef>
#include <cstdint>

#include "framework/fight/Replay.h"

namespace content {

struct RecordedFight {
  framework::Replay replay;
  int winner = 0;  // the side that won, 0 when the fight is not over
};

// Side `attacker` (1 or 2) walks in and attacks while the other side stands
// still, until the fight is over (and a few frames more) or `maxFrames` have
// run. With `attacker` 0 both sides step to and fro without a blow, for
// `maxFrames` frames, whatever the fight's clock says. `version` is the game version the replay carries. With
// `computerSide` (1 or 2) the computer drives that side instead, deciding inside each frame. The fight is
// played by `rules`.
RecordedFight RecordOneSidedFight(int attacker, std::size_t maxFrames, const std::string& version, int computerSide = 0,
                                  framework::FightRules rules = framework::kCurrentRules);

}  // namespace content
