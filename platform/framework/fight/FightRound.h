#pragma once
// The round: steps both fighters once per simulation step while the fight
// runs, ends the round when a life reaches 0, refills both fighters for the
// next round, and ends the fight when a side has won enough rounds.
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/fight/FighterController.h"
#include "framework/netcode/NetcodeSession.h"

namespace framework {

class FightFramework;

enum class RoundState { Fighting = 0, RoundOver = 1, FightOver = 2 };

// One side's 16 button bits in a lockstep frame. Held keys travel as levels;
// a press travels as a count that changes once per press, so that a frame
// declared with the same bits twice is still one press, and a press waiting
// for the next declared frame is not lost. Bits 0-1 walk (1 towards +x, 2
// towards -x), 2 guard, 3-5 the latest attack's button, 6-7 the attack
// presses so far (modulo 4), 8-9 the stance changes so far (modulo 4).
struct LockstepButtons {
  int walk = 0;
  bool block = false;
  ButtonPress attack = ButtonPress::None;
  std::uint8_t attackCount = 0;
  std::uint8_t stanceCount = 0;
  friend bool operator==(const LockstepButtons&, const LockstepButtons&) = default;
};
std::uint16_t PackButtons(const LockstepButtons& buttons);
LockstepButtons UnpackButtons(std::uint16_t bits);
// The commands of a frame, given the side's buttons in the frame before.
FighterCommands CommandsFrom(const LockstepButtons& now, const LockstepButtons& before);
std::string_view EnumName(RoundState state);

class FightRound : public engine::Component, public StateChecksumSource {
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

  // One simulation step (FixedUpdate calls it while the framework's fight runs).
  void Step();
  // One simulation step with the given commands for the two sides, whatever
  // drives the fighters otherwise.
  void Step(const FighterCommands& side1, const FighterCommands& side2);

  // A network game: from now on the round steps once per lockstep frame of
  // the session, with both sides' commands from that frame's buttons, so that
  // both peers run the same fight frame by frame. Each simulation step it
  // reads the local player's keys (side 1's keys, whichever side the player
  // has) and hands them to the session as the local side's buttons.
  void RunInLockstep(NetcodeSession& session);
  bool inLockstep() const { return lockstep_; }

  // The round and both fighters: everything a later step depends on.
  std::uint32_t StateChecksum() const override;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  void EndRound();
  void NextRound();
  void LockstepFrame(const FrameInput& side1, const FrameInput& side2);
  void ReadLocalKeys();

  engine::Ref<FightFramework> framework_;
  engine::Ref<NetcodeSession> session_;
  bool lockstep_ = false;
  int frameSubscription_ = 0;
  LockstepButtons local_;                 // what the local player's keys say now
  LockstepButtons before1_, before2_;     // each side's buttons in the last lockstep frame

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
// round on an object "Round", and starts the framework's fight. In a network
// game (a running NetcodeSession in the scene) both fighters take their
// commands from the lockstep frames, whatever the setup's inputs say, and the
// round runs in lockstep. Returns none, with an error line, when a side has no
// fighter or its model has no FighterController.
FightRound* StartFightRound(FightFramework& framework, const FightSetup& setup);

}  // namespace framework
