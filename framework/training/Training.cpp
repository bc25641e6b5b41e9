/*
 * Runs training on top of a fight round, with side 1 as the player and side 2 as the dummy. Attach
 * hooks it into the round. BeforeStep then applies at most one action, records the player or
 * replaces the dummy's commands, and keeps the commands and lives that AfterStep needs for the
 * history, frame meter, damage and refills. What has to survive a rollback sits in state_, which
 * is copied byte for byte into the round's snapshot. Replays and recording files carry the
 * settings and recorded slots, which are laid over a round again in a fixed order.
 */
#include "framework/training/Training.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/fight/MoveSet.h"

namespace framework {

std::string_view EnumName(RefillMode mode) {
  switch (mode) {
    case RefillMode::Refill: return "Refill";
    case RefillMode::Keep: return "Keep";
    case RefillMode::LowLife1: return "LowLife1";
    case RefillMode::LowLife2: return "LowLife2";
  }
  // Reached when an integer cast to the enum is outside its values, which ChoiceName allows.
  return "?";
}

std::string_view EnumName(DummyMode mode) {
  switch (mode) {
    case DummyMode::Stand: return "Stand";
    case DummyMode::Crouch: return "Crouch";
    case DummyMode::WalkForward: return "WalkForward";
    case DummyMode::WalkBack: return "WalkBack";
    case DummyMode::ComputerEasy: return "ComputerEasy";
    case DummyMode::ComputerNormal: return "ComputerNormal";
    case DummyMode::ComputerHard: return "ComputerHard";
    case DummyMode::Playback: return "Playback";
  }
  return "?";
}

std::string_view EnumName(GuardMode mode) {
  switch (mode) {
    case GuardMode::None: return "None";
    case GuardMode::All: return "All";
    case GuardMode::AfterFirstHit: return "AfterFirstHit";
    case GuardMode::Random: return "Random";
  }
  return "?";
}

std::string_view EnumName(PlayMode mode) {
  switch (mode) {
    case PlayMode::One: return "One";
    case PlayMode::Loop: return "Loop";
    case PlayMode::Random: return "Random";
  }
  return "?";
}

std::string_view EnumName(ThrowEscape mode) {
  switch (mode) {
    case ThrowEscape::Off: return "Off";
    case ThrowEscape::Always: return "Always";
    case ThrowEscape::Random: return "Random";
  }
  return "?";
}

char PhaseLetter(FramePhase phase) {
  switch (phase) {
    case FramePhase::Free: return '-';
    case FramePhase::StartUp: return 'S';
    case FramePhase::Active: return 'A';
    case FramePhase::Recovery: return 'R';
    case FramePhase::HitStun: return 'H';
    case FramePhase::BlockStun: return 'B';
    case FramePhase::Held: return 'T';
  }
  return '?';
}

// Sorts a fighter's state into the phases the meter shows. A guard held without block stun counts
// as Free, so merely blocking opens no exchange, and a knock-out counts as HitStun.
FramePhase PhaseOf(const FighterController& f) {
  switch (f.state()) {
    case FighterState::Attacking:
      if (f.InStartUp()) return FramePhase::StartUp;
      return f.InActiveFrames() ? FramePhase::Active : FramePhase::Recovery;
    case FighterState::HitStun:
    case FighterState::KnockedOut: return FramePhase::HitStun;
    case FighterState::Blocking: return f.InBlockStun() ? FramePhase::BlockStun : FramePhase::Free;
    case FighterState::Throwing:
      // With grabStartUpFrames at 10, state frames 0 to 9 are start-up, 10 is active and later
      // ones are recovery, unless the grab caught and the throw is still held.
      if (f.HoldsThrow() || f.stateFrame() == f.grabStartUpFrames) return FramePhase::Active;
      return f.stateFrame() < f.grabStartUpFrames ? FramePhase::StartUp : FramePhase::Recovery;
    case FighterState::Held: return FramePhase::Held;
    case FighterState::Sidestepping:
      // Busy until it is off the line, then recovering there.
      return f.stateFrame() <= f.sidestepStartUpFrames + f.sidestepMoveFrames ? FramePhase::StartUp
                                                                              : FramePhase::Recovery;
    default: return FramePhase::Free;
  }
}

ThrowFrames ThrowFramesOf(const FighterController& f) {
  // Counted as a move's are: the press's own step is not start-up, and the
  // step the thrower turns free again is the last of the recovery.
  return {f.grabStartUpFrames - 1, 1, f.grabRecoveryFrames};
}

// How many values a setting has, numbered from 0. SetInitial and Apply clamp to it and
// TrainingRefusal checks against it. An action carries the value in three bits, so Apply can't
// reach more than eight choices.
int SettingChoices(TrainingSetting setting) {
  switch (setting) {
    case TrainingSetting::Refill: return 4;
    case TrainingSetting::Dummy: return 8;
    case TrainingSetting::Guard: return 4;
    case TrainingSetting::ReactionAfterBlock:
    case TrainingSetting::ReactionAfterHit: return 6;
    case TrainingSetting::Slot: return kRecordingSlots;
    case TrainingSetting::Play: return 3;
    case TrainingSetting::ThrowEscape: return 3;
  }
  // An unknown setting has the single choice 0, so clamping against this still gives a valid
  // range.
  return 1;
}

std::string_view SettingName(TrainingSetting setting) {
  switch (setting) {
    case TrainingSetting::Refill: return "refill";
    case TrainingSetting::Dummy: return "dummy";
    case TrainingSetting::Guard: return "guard";
    case TrainingSetting::ReactionAfterBlock: return "reactionAfterBlock";
    case TrainingSetting::ReactionAfterHit: return "reactionAfterHit";
    case TrainingSetting::Slot: return "slot";
    case TrainingSetting::Play: return "play";
    case TrainingSetting::ThrowEscape: return "throwEscape";
  }
  return "?";
}

std::string ChoiceName(TrainingSetting setting, int value) {
  switch (setting) {
    case TrainingSetting::Refill: return std::string(EnumName(static_cast<RefillMode>(value)));
    case TrainingSetting::Dummy: return std::string(EnumName(static_cast<DummyMode>(value)));
    case TrainingSetting::Guard: return std::string(EnumName(static_cast<GuardMode>(value)));
    case TrainingSetting::ReactionAfterBlock:
    case TrainingSetting::ReactionAfterHit:
      // Reactions are 0 for none, kFastestMove for the quickest move, and otherwise the number of
      // the button to press.
      return value == 0 ? "Nothing" : value == kFastestMove ? "Fastest" : "Attack" + std::to_string(value);
    // Slots count from 0 inside and from 1 on screen.
    case TrainingSetting::Slot: return std::to_string(value + 1);
    case TrainingSetting::Play: return std::string(EnumName(static_cast<PlayMode>(value)));
    case TrainingSetting::ThrowEscape: return std::string(EnumName(static_cast<ThrowEscape>(value)));
  }
  return "?";
}

namespace {

// The bit just above the three-bit attack field, so recordings made without throws stay below
// 0x80.
constexpr std::uint16_t kThrowBit = 0x80u;

// A recorded command keeps its walk relative to the way the dummy faced, so
// that a string recorded on one side plays the same on the other.
std::uint16_t PackRelative(const FighterCommands& c, int facing) {
  // Bit 0 is forward, 1 back, 2 block, 3 the stance change, 4 to 6 the attack or sidestep and 7
  // the throw. Blocking while pressing attack 3 gives 4 + 0x30 = 0x34. Recording files hold these
  // numbers, so changing the layout changes what saved files mean.
  std::uint16_t bits = 0;
  // A walk of -1 while facing -1 is stored as forward; unpacked for a dummy facing 1, it becomes a
  // walk of 1.
  const int forward = c.walk * (facing >= 0 ? 1 : -1);
  if (forward > 0) bits |= 1u;
  if (forward < 0) bits |= 2u;
  if (c.block) bits |= 4u;
  if (c.nextStance) bits |= 8u;
  if (c.grab) bits |= kThrowBit;
  // A sidestep in the attack's field, as the value after the four buttons (a player's keys give one or the other).
  bits |= static_cast<std::uint16_t>(((c.sidestep ? 5u : static_cast<unsigned>(c.attack)) & 7u) << 4);
  return bits;
}

// The reverse of PackRelative for the way the dummy faces now. Odd values from a file do no harm:
// both walk bits together cancel out, and the attack values 6 and 7 press nothing.
FighterCommands UnpackRelative(std::uint16_t bits, int facing) {
  FighterCommands c;
  const int sign = facing >= 0 ? 1 : -1;
  if ((bits & 1u) && !(bits & 2u)) c.walk = sign;
  if ((bits & 2u) && !(bits & 1u)) c.walk = -sign;
  c.block = (bits & 4u) != 0;
  c.nextStance = (bits & 8u) != 0;
  c.grab = (bits & kThrowBit) != 0;
  const unsigned attack = (bits >> 4) & 7u;
  if (attack <= 4) c.attack = static_cast<ButtonPress>(attack);
  c.sidestep = attack == 5;
  return c;
}

// Lives are compared as whole numbers, so damage comes out whole too. Halves round away from zero.
std::int32_t Round(float v) { return static_cast<std::int32_t>(std::lround(v)); }

}  // namespace

// Has to come before the settings take effect on a fighter, because ApplySettingToFighters finds
// the dummy through round.
void Training::Attach(FightRound& fightRound) {
  round = fightRound;
  fightRound.stepHook = *this;
  fightRound.roundFrames = 0;
  fightRound.introFrames = 0;
  FighterController* f1 = fightRound.fighter1.get();
  FighterController* f2 = fightRound.fighter2.get();
  // Gives the damage count a starting point even before the first BeforeStep, which takes the
  // lives again in each step.
  if (f1) state_.lifeBefore[0] = Round(f1->life);
  if (f2) state_.lifeBefore[1] = Round(f2->life);
  ApplySettingToFighters();
}

// Action 0 means none and is not queued. When the queue is full, further requests are dropped.
void Training::Request(std::uint8_t action) {
  if (action && pendingCount_ < pending_.size()) pending_[pendingCount_++] = action;
}

// Hands out the oldest request and moves the others up; 0 when nothing waits. One action per call
// keeps requests made together in their order over several steps.
std::uint8_t Training::TakeAction() {
  if (pendingCount_ == 0) return 0;
  const std::uint8_t first = pending_[0];
  std::copy(pending_.begin() + 1, pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_), pending_.begin());
  --pendingCount_;
  return first;
}

void Training::SetInitial(TrainingSetting setting, int value) {
  // Out-of-range values are pulled to the nearest choice without a word, which is why replays are
  // checked by TrainingRefusal first.
  state_.settings[static_cast<std::size_t>(setting)] = std::clamp(value, 0, SettingChoices(setting) - 1);
  ApplySettingToFighters();
}

// Replaces a slot. Frames beyond the slot's size are cut off, and what an older, longer recording
// left behind the new length stays in the array unused.
void Training::SetRecording(int slot, const std::vector<std::uint16_t>& frames) {
  if (slot < 0 || slot >= kRecordingSlots) return;
  auto& s = state_.slots[static_cast<std::size_t>(slot)];
  const auto n = std::min<std::size_t>(frames.size(), kRecordingFrames);
  std::copy_n(frames.begin(), n, s.begin());
  state_.lengths[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(n);
}

std::vector<std::uint16_t> Training::Recording(int slot) const {
  if (slot < 0 || slot >= kRecordingSlots) return {};
  const auto& s = state_.slots[static_cast<std::size_t>(slot)];
  // Copies only the recorded part; an empty slot gives an empty vector.
  return {s.begin(), s.begin() + state_.lengths[static_cast<std::size_t>(slot)]};
}

// The dummy's input source is derived from the setting, so this has to run after whatever changes
// the settings: SetInitial, Apply and RestoreHook call it.
void Training::ApplySettingToFighters() {
  // Who drives the dummy follows its mode; the round reads it on the next step.
  FighterController* dummy = round ? round->fighter2.get() : nullptr;
  if (!dummy) return;
  const auto mode = static_cast<DummyMode>(setting(TrainingSetting::Dummy));
  switch (mode) {
    case DummyMode::ComputerEasy:
    case DummyMode::ComputerNormal:
    case DummyMode::ComputerHard:
      dummy->input = FighterInput::Computer;
      dummy->SetComputerLevel(mode == DummyMode::ComputerEasy     ? CpuLevel::Easy
                              : mode == DummyMode::ComputerNormal ? CpuLevel::Normal
                                                                  : CpuLevel::Hard);
      break;
    // In the other modes the commands come from DummyCommands, so the fighter's own source is
    // switched off.
    default: dummy->input = FighterInput::None; break;
  }
}

// Each call moves the state on, so a resimulation must roll at the same points to get the same
// numbers. From state 1 the next is 270369, and Roll(2) gives 1. A state of 0 would stay 0 for
// good.
std::uint32_t Training::Roll(std::uint32_t below) {
  // xorshift32, kept in the saved state.
  std::uint32_t x = state_.random;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state_.random = x;
  // A limit of 0 returns 0 but has still moved the state on.
  return below ? x % below : 0;
}

// Full life first, then the clothing as saved in fresh_, then the low life if the setting asks it
// for this side. side counts from 1 here, unlike in UpdateHistory.
void Training::Refill(FighterController& fighter, int side) {
  fighter.SetLife(fighter.maxLife());
  const auto& fresh = fresh_[static_cast<std::size_t>(side - 1)];
  const auto& pieces = fighter.clothingPieces();
  // Bounded by both counts, so a piece added after the saved state was taken is left alone.
  for (std::size_t i = 0; i < pieces.size() && i < static_cast<std::size_t>(fresh.clothingCount); ++i)
    if (pieces[i]) pieces[i]->RestoreClothing(fresh.clothing[i]);
  const auto refill = static_cast<RefillMode>(setting(TrainingSetting::Refill));
  // Rounded down to a whole life: a maximum of 170 with a share of 0.25 is 42.5 and becomes 42.
  if ((refill == RefillMode::LowLife1 && side == 1) || (refill == RefillMode::LowLife2 && side == 2))
    fighter.SetLife(std::floor(fighter.maxLife() * lowLifeShare));
}

// Places both fighters, refills them and clears what belonged to the running exchange. Settings,
// recordings, history and the random state stay as they are.
void Training::Reset(FighterController& player, FighterController& dummy, std::uint8_t where) {
  const float distance = round ? round->startDistance : 3.f;
  // The narrower stage of the two decides, less a margin of 0.4. With a half width of 6 and a
  // distance of 3, the left corner puts the player at -5.6 and the dummy at -4.1, and the right
  // one puts them at 4.1 and 5.6.
  const float wall = std::min(player.stageHalfWidth, dummy.stageHalfWidth) - 0.4f;
  float x1 = -distance / 2, x2 = distance / 2;
  using namespace training_action;
  if (where == kResetLeft || where == kResetLeftSwitched) {
    x1 = -wall;
    x2 = -wall + distance * 0.5f;
  } else if (where == kResetRight || where == kResetRightSwitched) {
    x1 = wall - distance * 0.5f;
    x2 = wall;
  }
  // Switched: the dummy takes the corner (or the player's place).
  if (where == kResetLeftSwitched || where == kResetRightSwitched) std::swap(x1, x2);
  player.ResetForRound(x1);
  dummy.ResetForRound(x2);
  // The facing is tested only once both stand in their new places.
  player.FacingTest();
  dummy.FacingTest();
  Refill(player, 1);
  Refill(dummy, 2);
  state_.quietFrames = 0;
  state_.knockedOutFrames = 0;
  state_.guardLeft = 0;
  state_.dummyWasHit = 0;
  state_.reaction = 0;
  state_.exchangeOpen = 0;
  // A playback that is running starts again from its first frame, so a recorded string can be
  // tried from the same position each time.
  state_.playPos = 0;
  state_.lifeBefore = {Round(player.life), Round(dummy.life)};
}

void Training::Apply(std::uint8_t action, FighterController& player, FighterController& dummy) {
  using namespace training_action;
  if (action & kSetting) {
    // A setting action packs its choice into one byte: bits 3 to 5 name the setting and bits 0 to
    // 2 the value. Index 1 with value 3 adds 8 + 3 = 11 to the kSetting bit.
    const int s = (action >> 3) & 7;
    if (s >= kTrainingSettings) return;
    const auto which = static_cast<TrainingSetting>(s);
    state_.settings[static_cast<std::size_t>(s)] = std::clamp(action & 7, 0, SettingChoices(which) - 1);
    if (which == TrainingSetting::Dummy) {
      ApplySettingToFighters();
      // Choosing Playback starts it at once from the chosen slot; choosing another mode also stops
      // a playback begun with kPlay.
      state_.playing = static_cast<DummyMode>(setting(which)) == DummyMode::Playback ? 1 : 0;
      state_.playSlot = setting(TrainingSetting::Slot);
      state_.playPos = 0;
    }
    // AfterStep refills only when the count is exactly refillFrames. Starting it over lets a new
    // choice take effect even after a long quiet time.
    if (which == TrainingSetting::Refill) state_.quietFrames = 0;
    return;
  }
  // Relies on the reset actions being numbered without gaps from kResetCentre to
  // kResetRightSwitched.
  if (action >= kResetCentre && action <= kResetRightSwitched) {
    Reset(player, dummy, action);
    return;
  }
  if (action == kRecord) {
    if (state_.recording) {
      state_.recording = 0;
    } else {
      state_.recording = 1;
      state_.playing = 0;
      // The slot is fixed at the start, so changing the slot setting in the middle does not move
      // the recording. The old content counts as gone from here on.
      state_.recordSlot = setting(TrainingSetting::Slot);
      state_.lengths[static_cast<std::size_t>(state_.recordSlot)] = 0;
    }
    return;
  }
  // Starts or stops playback, but not during a recording, when side 2 is under the player's
  // control.
  if (action == kPlay && !state_.recording) {
    state_.playing = state_.playing ? 0 : 1;
    state_.playSlot = setting(TrainingSetting::Slot);
    state_.playPos = 0;
  }
}

// Decides what the dummy does in a step: a playback if one runs, else the mode's movement with
// guard and reaction laid over it.
FighterCommands Training::DummyCommands(const FighterCommands& fromRound, FighterController& dummy,
                                        const FighterController& player) {
  // Playback returns before the guard and the reactions, so the recorded commands reach the dummy
  // unchanged except for the throw escape.
  if (state_.playing) {
    auto slot = static_cast<std::size_t>(state_.playSlot);
    if (state_.playPos >= state_.lengths[slot]) {
      state_.playPos = 0;
      const auto play = static_cast<PlayMode>(setting(TrainingSetting::Play));
      // PlayMode::One stops at the end, except when the dummy's mode itself is Playback, which
      // goes on repeating.
      const bool again =
          play != PlayMode::One || static_cast<DummyMode>(setting(TrainingSetting::Dummy)) == DummyMode::Playback;
      if (play == PlayMode::Random) {
        int filled = 0;
        for (int n : state_.lengths) filled += n > 0 ? 1 : 0;
        if (filled > 0) {
          // Counts through the filled slots only. With lengths 5, 0 and 8, two are filled, and a
          // pick of 1 passes the first and takes the third. The first pass plays the chosen slot;
          // the random choice begins when it ends.
          auto pick = static_cast<int>(Roll(static_cast<std::uint32_t>(filled)));
          for (std::size_t i = 0; i < state_.lengths.size(); ++i)
            if (state_.lengths[i] > 0 && pick-- == 0) state_.playSlot = static_cast<std::int32_t>(i);
        }
        slot = static_cast<std::size_t>(state_.playSlot);
      }
      // An empty slot has length 0, so it gets here in its first step and playback ends instead of
      // reading a frame that isn't there.
      if (!again || state_.lengths[slot] == 0) {
        state_.playing = 0;
        return {};
      }
    }
    return UnpackRelative(state_.slots[slot][static_cast<std::size_t>(state_.playPos++)], dummy.facing);
  }

  FighterCommands c;
  const auto mode = static_cast<DummyMode>(setting(TrainingSetting::Dummy));
  const float toPlayer = player.x() - dummy.x();
  const int forward = toPlayer > 0 ? 1 : -1;
  const MoveSet* moves = dummy.moveSet();
  const int stances = moves ? static_cast<int>(moves->stances.size()) : 0;
  const int stance = moves ? moves->currentStance() : 0;
  switch (mode) {
    // The change is asked for again in each step until the wanted stance is reached: index 0 here,
    // index 1 for Crouch. With a single stance or no move set, nothing is asked.
    case DummyMode::Stand: c.nextStance = stances > 1 && stance != 0; break;
    case DummyMode::Crouch: c.nextStance = stances > 1 && stance != 1; break;
    case DummyMode::WalkForward: c.walk = forward; break;
    case DummyMode::WalkBack: c.walk = -forward; break;
    case DummyMode::Playback: break;
    default: c = fromRound; break;  // the computer decided already
  }

  const auto guard = static_cast<GuardMode>(setting(TrainingSetting::Guard));
  const bool opponentAttacking = player.state() == FighterState::Attacking;
  // Rolls once per attack, in the first step the opponent is seen attacking. The earlier
  // conditions stand before the roll so that the random state moves only when a decision is due.
  if (guard == GuardMode::Random && opponentAttacking && !state_.opponentWasAttacking && Roll(2) == 0) {
    const MoveDefinition* m = player.currentMove();
    // A move of 30 frames gives 40 frames of guard. AfterStep counts them down only while the
    // dummy is free, so block stun does not use them up.
    state_.guardLeft = m ? m->totalFrames() + 10 : 20;
  }
  state_.opponentWasAttacking = opponentAttacking ? 1 : 0;
  const bool guarding = guard == GuardMode::All ||
                        ((guard == GuardMode::AfterFirstHit || guard == GuardMode::Random) && state_.guardLeft > 0);
  // The guard waits while the stance changes: a fighter changes it only standing free.
  if (guarding && !c.nextStance) {
    // Also overrides the computer's commands, since c may have come from the round.
    c.block = true;
    c.walk = 0;
  }
  // A reaction: the button is pressed through the stun, with the guard let
  // go, so that the move comes out on the dummy's first free step.
  // "Fastest": the button of the dummy's move with the shortest start-up now.
  auto button = [&](int value) {
    if (value != kFastestMove) return value;
    const MoveDefinition* fastest = nullptr;
    if (moves)
      for (const MoveDefinition& m : moves->moves())
        if (!fastest || m.startUpFrames < fastest->startUpFrames) fastest = &m;
    return fastest ? static_cast<int>(fastest->button) : 1;
  };
  const int afterBlock = button(setting(TrainingSetting::ReactionAfterBlock));
  const int afterHit = button(setting(TrainingSetting::ReactionAfterHit));
  if (afterBlock > 0 && dummy.InBlockStun()) {
    c.block = false;
    c.attack = static_cast<ButtonPress>(afterBlock);
  } else if (afterHit > 0 && dummy.state() == FighterState::HitStun) {
    c.block = false;
    c.attack = static_cast<ButtonPress>(afterHit);
  }
  return c;
}

// escapeThis holds the decision for the current throw: -1 is open, 0 stays in it and 1 breaks it.
// It opens again once the dummy is no longer held, so the next throw is decided anew.
FighterCommands Training::EscapeThrow(FighterCommands c, const FighterController& dummy) {
  // In the other's throw: broken on its first step there, always or at
  // random (one roll per throw); off leaves it to whatever drives the dummy.
  const auto escape = static_cast<ThrowEscape>(setting(TrainingSetting::ThrowEscape));
  if (dummy.state() != FighterState::Held || escape == ThrowEscape::Off) {
    state_.escapeThis = -1;
    return c;
  }
  if (state_.escapeThis < 0)
    state_.escapeThis = escape == ThrowEscape::Always || (escape == ThrowEscape::Random && Roll(2) == 0) ? 1 : 0;
  // Replaces whatever the dummy's driver asked for, so a computer or a recording can't break a
  // throw that the setting has decided to let through.
  c.grab = state_.escapeThis == 1;
  return c;
}

// Order matters here: the saved state has to exist before an action may refill from it, and the
// lives are taken last so that a reset or refill in this step does not count as damage.
void Training::BeforeStep(std::uint8_t action, FighterCommands& side1, FighterCommands& side2) {
  FighterController* player = round ? round->fighter1.get() : nullptr;
  FighterController* dummy = round ? round->fighter2.get() : nullptr;
  if (!player || !dummy) return;
  if (!freshTaken_) {
    // Both fighters as the first step finds them, their clothing ready by
    // then (it may not be when training is laid over the fight): what a refill gives back.
    freshTaken_ = true;
    player->SaveState(fresh_[0]);
    dummy->SaveState(fresh_[1]);
  }
  if (action) Apply(action, *player, *dummy);
  if (state_.recording) {
    // Side 2's controls are the player's while recording.
    auto slot = static_cast<std::size_t>(state_.recordSlot);
    auto& length = state_.lengths[slot];
    // A full slot ends the recording and raises a message for messageShowFrames steps. The
    // commands are not swapped in this step, so the player has control back at once.
    if (length >= kRecordingFrames) {
      state_.recording = 0;
      state_.message = 1;
      state_.messageFrames = messageShowFrames;
    } else {
      // Packed with the dummy's facing, since the dummy is the one who moves, and before side1 is
      // cleared.
      state_.slots[slot][static_cast<std::size_t>(length++)] = PackRelative(side1, dummy->facing);
      side2 = side1;
      side1 = {};
    }
  }
  // Tested again and not an else, because the recording may have just stopped on a full slot; the
  // dummy then needs its commands in this same step.
  if (!state_.recording) side2 = EscapeThrow(DummyCommands(side2, *dummy, *player), *dummy);
  // Kept for AfterStep, so the history shows what each side was really given, swapped or replaced
  // commands included.
  stepCommands_ = {side1, side2};
  state_.lifeBefore = {Round(player->life), Round(dummy->life)};
}

// Follows one exchange from the first busy step until both are free, writing a cell per step. The
// numbers of the last exchange stay readable until newer ones replace them.
void Training::UpdateMeter(const FighterController& f1, const FighterController& f2) {
  const std::array<FramePhase, 2> phase{PhaseOf(f1), PhaseOf(f2)};
  const std::array<const FighterController*, 2> fighters{&f1, &f2};
  const bool busy = phase[0] != FramePhase::Free || phase[1] != FramePhase::Free;
  if (!state_.exchangeOpen) {
    if (!busy) return;
    state_.exchangeOpen = 1;
    state_.cells = 0;
    for (auto& row : state_.meter) row.fill(0);
    // The first to be busy is the attacker; if both begin in the same step, side 1 is.
    state_.attacker = phase[0] != FramePhase::Free ? 1 : 2;
    state_.blocked = state_.hit = state_.held = 0;
    state_.freeFrame1 = state_.freeFrame2 = -1;
    state_.run1 = state_.run2 = state_.settled = 0;
  }
  // Goes on counting past kMeterCells, where cells are no longer stored, so the advantage stays
  // right in long exchanges.
  const int cell = state_.cells++;
  for (std::size_t i = 0; i < 2; ++i) {
    if (cell < kMeterCells) state_.meter[i][static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(phase[i]);
    // The attacker's move started in this step: its numbers, from its own
    // definition (a punish that follows does not replace them).
    if (!state_.settled && static_cast<int>(i) + 1 == state_.attacker && phase[i] == FramePhase::StartUp &&
        fighters[i]->stateFrame() == 0) {
      if (const MoveDefinition* m = fighters[i]->currentMove()) {
        state_.startUp = m->startUpFrames;
        state_.active = m->activeFrames;
        state_.recovery = m->recoveryFrames;
        state_.advantageOnBlock = FighterController::AdvantageOnBlock(*m);
      } else if (fighters[i]->state() == FighterState::Throwing) {
        const ThrowFrames t = ThrowFramesOf(*fighters[i]);
        state_.startUp = t.startUp;
        state_.active = t.active;
        state_.recovery = t.recovery;
        state_.advantageOnBlock = 0;  // a guard is no answer to a throw
      }
    }
    std::int32_t& freeAt = i == 0 ? state_.freeFrame1 : state_.freeFrame2;
    std::int32_t& run = i == 0 ? state_.run1 : state_.run2;
    // run goes from 0 (not busy yet) to 1 (busy) to 2 (free again) and then stays, so only the
    // first return to Free sets the frame the advantage is measured from.
    if (run == 0 && phase[i] != FramePhase::Free) run = 1;
    if (run == 1 && phase[i] == FramePhase::Free) {
      run = 2;
      freeAt = cell;
    }
  }
  const std::size_t defender = state_.attacker == 1 ? 1 : 0;
  if (!state_.settled) {
    if (phase[defender] == FramePhase::BlockStun) state_.blocked = 1;
    if (phase[defender] == FramePhase::HitStun) state_.hit = 1;
    if (phase[defender] == FramePhase::Held) state_.held = 1;
    // Both have come out of what the first move did to them: the advantage is
    // the frames between, whatever either does next (a punish starts at once).
    if (state_.run1 == 2 && state_.run2 == 2) {
      state_.settled = 1;
      const int attackerFree = state_.attacker == 1 ? state_.freeFrame1 : state_.freeFrame2;
      const int defenderFree = state_.attacker == 1 ? state_.freeFrame2 : state_.freeFrame1;
      // If both were busy but nothing connected, as when two moves miss each other, there is no
      // advantage to show.
      state_.hasAdvantage = state_.blocked || state_.hit || state_.held ? 1 : 0;
      // Positive when the attacker is free first: attacker at cell 27 and defender at 30 gives 3,
      // the other way round -3.
      state_.advantage = defenderFree - attackerFree;
    }
  }
  // Both free again: the exchange is over.
  if (!busy) state_.exchangeOpen = 0;
}

void Training::UpdateHistory(int side, const FighterCommands& c, int facing) {
  const std::uint16_t bits = PackRelative(c, facing);
  auto& lines = state_.history[static_cast<std::size_t>(side)];
  auto& count = state_.historyCount[static_cast<std::size_t>(side)];
  // The mask covers the stance change, attack, sidestep and throw. Those begin a new line each
  // step, while an unchanged walk or guard lengthens the top line: 30 steps forward are one line
  // with 30 frames.
  const bool press = (bits & 0xF8u) != 0;
  if (count > 0 && !press && lines[0].bits == bits) {
    if (lines[0].frames < 999) ++lines[0].frames;
    return;
  }
  // Copied from the back because the ranges overlap. The newest line is at the front and the
  // oldest drops out.
  std::copy_backward(lines.begin(), lines.end() - 1, lines.end());
  lines[0] = {bits, 1};
  count = std::min(count + 1, kHistoryLines);
}

void Training::UpdateDamage(const FighterController& f1, const FighterController& f2) {
  const std::array<const FighterController*, 2> f{&f1, &f2};
  for (std::size_t d = 0; d < 2; ++d) {
    const FighterController& defender = *f[d];
    // The fighter's own hit count tells whether something landed, so a step without a new hit
    // leaves the numbers alone.
    if (defender.hitsTaken() == state_.hitsSeen[d]) continue;
    state_.hitsSeen[d] = defender.hitsTaken();
    state_.quietFrames = 0;
    if (d == 1) {
      state_.dummyWasHit = 1;
      // The guard begins with the hit and lasts refillFrames of the dummy's free time.
      if (static_cast<GuardMode>(setting(TrainingSetting::Guard)) == GuardMode::AfterFirstHit)
        state_.guardLeft = refillFrames;
    }
    if (defender.lastHitTaken() != HitResult::Clean) continue;
    const std::size_t a = 1 - d;
    const std::int32_t damage = state_.lifeBefore[d] - Round(defender.life);
    const int combo = f[a]->comboHits();
    state_.lastHitDamage[a] = damage;
    // A first hit starts the sum over and later hits add to it: 12, then 8 in the same combo,
    // shows 20.
    state_.comboDamage[a] = combo <= 1 ? damage : state_.comboDamage[a] + damage;
    state_.comboHits[a] = std::max(combo, 1);
  }
}

void Training::AfterStep() {
  FighterController* player = round ? round->fighter1.get() : nullptr;
  FighterController* dummy = round ? round->fighter2.get() : nullptr;
  if (!player || !dummy) return;
  UpdateHistory(0, stepCommands_[0], player->facing);
  UpdateHistory(1, stepCommands_[1], dummy->facing);
  UpdateMeter(*player, *dummy);
  // Counted up before UpdateDamage, which sets it back to 0, so the step of a hit is quiet frame
  // 0.
  ++state_.quietFrames;
  UpdateDamage(*player, *dummy);
  if (state_.messageFrames > 0 && --state_.messageFrames == 0) state_.message = 0;
  if (state_.guardLeft > 0 && PhaseOf(*dummy) == FramePhase::Free) --state_.guardLeft;

  // A knock-out: the fallen fighter lies a second, then both stand again where they are.
  if (player->state() == FighterState::KnockedOut || dummy->state() == FighterState::KnockedOut) {
    if (++state_.knockedOutFrames >= refillFrames) {
      state_.knockedOutFrames = 0;
      // Both are refilled even when the setting is Keep, since the fallen fighter has to stand up
      // again to go on.
      for (auto* f : {player, dummy}) {
        f->ResetForRound(f->x());
        Refill(*f, f == player ? 1 : 2);
      }
    }
    return;
  }
  state_.knockedOutFrames = 0;
  const auto refill = static_cast<RefillMode>(setting(TrainingSetting::Refill));
  // Equality makes this happen once per quiet stretch; the next hit starts the count again.
  if (refill != RefillMode::Keep && state_.quietFrames == refillFrames) {
    Refill(*player, 1);
    Refill(*dummy, 2);
    state_.dummyWasHit = 0;
  }
}

// Copies the state as raw bytes, so TrainingState has to stay trivially copyable: a string or
// vector among its fields would break the snapshot. Saved fighters, queued requests and the last
// commands are not part of it.
void Training::SaveHook(HookState& out) const {
  static_assert(sizeof(TrainingState) <= HookState::kBytes, "training's state fits the round's snapshot");
  std::memcpy(out.bytes.data(), &state_, sizeof state_);
}

void Training::RestoreHook(const HookState& in) {
  std::memcpy(&state_, in.bytes.data(), sizeof state_);
  ApplySettingToFighters();
}

// Takes the settings and recordings as they stand now, with empty slots included, so the counts
// match what TrainingRefusal expects.
std::optional<ReplayTraining> Training::ReplayStart() const {
  ReplayTraining start;
  for (const std::int32_t value : state_.settings) start.settings.push_back(static_cast<std::uint8_t>(value));
  for (int slot = 0; slot < kRecordingSlots; ++slot) start.recordings.push_back(Recording(slot));
  return start;
}

// Gives the reason a replay can't be laid over, or nothing if it can. SetInitial would clamp and
// SetRecording would cut such data silently, and the replay would then run differently from what
// was recorded.
std::optional<std::string> TrainingRefusal(const ReplayTraining& start) {
  if (start.settings.size() != static_cast<std::size_t>(kTrainingSettings) ||
      start.recordings.size() != static_cast<std::size_t>(kRecordingSlots))
    return "the replay's training has other settings or slots than this game's";
  for (std::size_t i = 0; i < start.settings.size(); ++i)
    if (start.settings[i] >= SettingChoices(static_cast<TrainingSetting>(i)))
      return "the replay's training has a setting this game's training does not have";
  for (const auto& frames : start.recordings)
    if (frames.size() > static_cast<std::size_t>(kRecordingFrames))
      return "the replay's training has a recording longer than a slot";
  return std::nullopt;
}

Training* LayTrainingOver(FightRound& round, const ReplayTraining& start, std::string& error) {
  // Checked before the object is created, so a refused replay leaves the scene as it was.
  if (const auto why = TrainingRefusal(start)) {
    error = *why;
    return nullptr;
  }
  // In the order the training room lays it: attached, then its settings, then its recordings.
  auto& training = round.scene().CreateObject("Dummy").AddComponent<Training>();
  training.Attach(round);
  for (std::size_t i = 0; i < start.settings.size(); ++i)
    training.SetInitial(static_cast<TrainingSetting>(i), start.settings[i]);
  for (std::size_t slot = 0; slot < start.recordings.size(); ++slot)
    training.SetRecording(static_cast<int>(slot), start.recordings[slot]);
  // The scene's object holds the component; the caller gets a pointer without ownership.
  return &training;
}

std::string_view Training::meterCells(int side) const {
  // The view points into this object's own buffer, so the next call for the same side overwrites
  // its text. Sides other than 1 read the second row.
  auto& text = cellText_[side == 1 ? 0 : 1];
  const auto& row = state_.meter[side == 1 ? 0 : 1];
  const int n = std::min(state_.cells, kMeterCells);
  for (int i = 0; i < n; ++i)
    text[static_cast<std::size_t>(i)] = PhaseLetter(static_cast<FramePhase>(row[static_cast<std::size_t>(i)]));
  return {text.data(), static_cast<std::size_t>(n)};
}

std::string Training::AdvantageText() const {
  if (!state_.hasAdvantage) return {};
  // Gives texts such as +3 on block or -2 on hit. A block is named before a hit when an exchange
  // had both.
  return (state_.advantage > 0 ? "+" : "") + std::to_string(state_.advantage) +
         (state_.blocked ? " on block"
          : state_.hit   ? " on hit"
                         : " on escape");
}

void Training::Inspect(engine::Inspector& in) const {
  in("mode", std::string(EnumName(static_cast<DummyMode>(setting(TrainingSetting::Dummy)))));
  in("guard", std::string(EnumName(static_cast<GuardMode>(setting(TrainingSetting::Guard)))));
  in("reaction", ChoiceName(TrainingSetting::ReactionAfterBlock, setting(TrainingSetting::ReactionAfterBlock)) + " / " +
                     ChoiceName(TrainingSetting::ReactionAfterHit, setting(TrainingSetting::ReactionAfterHit)));
  in("slot", setting(TrainingSetting::Slot) + 1);
  in("recording", state_.recording != 0);
  in("playing", state_.playing != 0);
  in("refill", std::string(EnumName(static_cast<RefillMode>(setting(TrainingSetting::Refill)))));
  in("play", std::string(EnumName(static_cast<PlayMode>(setting(TrainingSetting::Play)))));
  in("throwEscape", std::string(EnumName(static_cast<ThrowEscape>(setting(TrainingSetting::ThrowEscape)))));
  for (int s = 0; s < kRecordingSlots; ++s)
    in("slot" + std::to_string(s + 1) + "Frames", state_.lengths[static_cast<std::size_t>(s)]);
}

bool SaveRecordingFile(const std::filesystem::path& path, const std::vector<std::uint16_t>& frames,
                       std::string& error) {
  std::error_code ec;
  // A failure here is not reported by itself; it shows when the file below can't be written.
  std::filesystem::create_directories(path.parent_path(), ec);
  const auto temp = path.string() + ".part";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "fightgame-recording 2\n";
    for (std::uint16_t f : frames) out << f << '\n';
    // Flushed before the check, so that an error still waiting in the buffer is seen. The closing
    // brace then closes the file before it is renamed.
    out.flush();
    if (!out) {
      error = "cannot write " + temp;
      return false;
    }
  }
  // Written whole, then put in place: a crash never leaves half a recording.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    error = "cannot write " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The error texts leave out their subject, so the caller can put the file's name in front. error
// is set only when nothing is returned.
std::optional<std::vector<std::uint16_t>> LoadRecordingFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot be opened";
    return std::nullopt;
  }
  std::string line;
  // Format 1 came before the throw: its lines never carry the throw's bit, and mean the same in format 2.
  if (!std::getline(in, line) || (line != "fightgame-recording 1" && line != "fightgame-recording 2")) {
    error = line.starts_with("fightgame-recording ") ? "is a recording of a later version (" + line + ")"
                                                     : "is not a recording";
    return std::nullopt;
  }
  // The header's last digit decides: format 1 has seven bits per frame, format 2 has eight with
  // the throw.
  const unsigned long highest = line.back() == '1' ? 0x7Fu : 0xFFu;
  std::vector<std::uint16_t> frames;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::size_t used = 0;
    unsigned long v = 0;
    try {
      v = std::stoul(line, &used);
    } catch (const std::exception&) {
      // stoul throws on text and on numbers too large for it. With used at 0 the check below
      // refuses the line, since empty lines were skipped before.
      used = 0;
    }
    // Comparing the length catches trailing characters, as in 12x. A line of -1 wraps to a huge
    // number and fails the limit.
    if (used != line.size() || v > highest) {
      // After three good frames with no blank lines between, the bad line is 5: the header and the
      // three come first.
      error = "has a bad line " + std::to_string(frames.size() + 2);
      return std::nullopt;
    }
    // Tested before adding, so a file of exactly kRecordingFrames frames is accepted, and
    // SetRecording does not have to cut it.
    if (frames.size() >= static_cast<std::size_t>(kRecordingFrames)) {
      error = "is longer than " + std::to_string(kRecordingFrames) + " frames";
      return std::nullopt;
    }
    frames.push_back(static_cast<std::uint16_t>(v));
  }
  return frames;
}

}  // namespace framework
