#pragma once
// The round: steps both fighters once per simulation step while the fight
// runs, ends the round when a life reaches 0, refills both fighters for the
// next round, and ends the fight when a side has won enough rounds.
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/fight/FighterController.h"

namespace framework {

class FightFramework;

enum class RoundState { Fighting = 0, RoundOver = 1, FightOver = 2 };
std::string_view EnumName(RoundState state);

class FightRound : public engine::Component {
 public:
  engine::Ref<FighterController> fighter1, fighter2;
  int roundsToWin = 1;
  int roundOverFrames = 90;  // the pause between a knock-out and the next round
  float startDistance = 3;   // the fighters start this far apart, side 1 on the left

  RoundState state() const { return state_; }
  int round() const { return round_; }
  int wins(int side) const { return side == 1 ? p1Wins_ : p2Wins_; }
  // The winner's side once the fight is over, 0 for none or a draw.
  int winner() const { return winner_; }
  std::int64_t frame() const { return frame_; }

  // One simulation step (FixedUpdate calls it while the framework's fight runs;
  // a netcode session may call it instead).
  void Step();

  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;

 private:
  void EndRound();
  void NextRound();

  RoundState state_ = RoundState::Fighting;
  int round_ = 1;
  int p1Wins_ = 0, p2Wins_ = 0;
  int winner_ = 0;
  int waitFrames_ = 0;
  std::int64_t frame_ = 0;
};

// How a fight is set up from the framework's per-side values.
struct FightSetup {
  FighterInput p1Input = FighterInput::Keyboard;
  FighterInput p2Input = FighterInput::Computer;
  int roundsToWin = 1;
  float startDistance = 3;
  AttachStickyParticle attachStickyParticle{};  // handed to both fighters
};

// Builds both fighters from the framework's chosen fighters (FightConfig) in
// their chosen costumes, as root objects "Player1" and "Player2", adds the
// round on an object "Round", and starts the framework's fight. Returns none,
// with an error line, when a side has no fighter or its model has no
// FighterController.
FightRound* StartFightRound(FightFramework& framework, const FightSetup& setup);

}  // namespace framework
