#pragma once
// What training keeps from step to step: its settings, the dummy, the
// recordings, the frame meter, the input history and the damage figures.
// All of it is fixed size and without padding, so that the round saves it
// byte for byte, restores it exactly and hashes it with the fight.
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "framework/fight/FighterController.h"

namespace framework {

enum class RefillMode : std::int32_t { Refill = 0, Keep = 1, LowLife1 = 2, LowLife2 = 3 };
enum class DummyMode : std::int32_t {
  Stand = 0,
  Crouch = 1,  // the low stance
  WalkForward = 2,
  WalkBack = 3,
  ComputerEasy = 4,
  ComputerNormal = 5,
  ComputerHard = 6,
  Playback = 7,
};
enum class GuardMode : std::int32_t { None = 0, All = 1, AfterFirstHit = 2, Random = 3 };
enum class PlayMode : std::int32_t { One = 0, Loop = 1, Random = 2 };
// What the dummy does in the other's throw: whatever drives it does (a dummy
// that stands stays in it), breaks it at once, or breaks one in two at random.
enum class ThrowEscape : std::int32_t { Off = 0, Always = 1, Random = 2 };
std::string_view EnumName(RefillMode mode);
std::string_view EnumName(DummyMode mode);
std::string_view EnumName(GuardMode mode);
std::string_view EnumName(PlayMode mode);
std::string_view EnumName(ThrowEscape mode);

// One letter per fighter per frame on the frame meter. A throw counts as a
// move (its reach the start-up, the frame it takes hold or misses and the
// frames it holds active, then its recovery); Held is the thrown fighter in the other's hold.
enum class FramePhase : std::uint8_t {
  Free = 0,
  StartUp = 1,
  Active = 2,
  Recovery = 3,
  HitStun = 4,
  BlockStun = 5,
  Held = 6
};
char PhaseLetter(FramePhase phase);  // - S A R H B T
FramePhase PhaseOf(const FighterController& fighter);
// A throw's frames as the meter gives a move's: the steps before the one it
// reaches on, that one, and the steps until the thrower is free again after a miss.
struct ThrowFrames {
  int startUp = 0, active = 0, recovery = 0;
};
ThrowFrames ThrowFramesOf(const FighterController& thrower);

// The settings a player changes in the training menu; each is one of a few
// values, so that a change travels as one action byte in the replay.
enum class TrainingSetting : std::int32_t {
  Refill = 0,
  Dummy = 1,
  Guard = 2,
  ReactionAfterBlock = 3,  // 0 nothing, 1-4 the attack button the dummy answers with, 5 its fastest move
  ReactionAfterHit = 4,
  Slot = 5,  // 0-3
  Play = 6,
  ThrowEscape = 7,
};
inline constexpr int kTrainingSettings = 8;
inline constexpr int kFastestMove = 5;  // a reaction: the move with the shortest start-up
int SettingChoices(TrainingSetting setting);
std::string_view SettingName(TrainingSetting setting);
// The name of one choice of a setting ("Refill", "Computer (hard)", "Attack 2").
std::string ChoiceName(TrainingSetting setting, int value);

// The actions of a step, one byte each (0: none).
namespace training_action {
inline constexpr std::uint8_t kResetCentre = 1, kResetLeft = 2, kResetRight = 3, kResetLeftSwitched = 4,
                              kResetRightSwitched = 5, kRecord = 8, kPlay = 9;
// A setting change: 0x40 | setting << 3 | value.
inline constexpr std::uint8_t kSetting = 0x40;
constexpr std::uint8_t Setting(TrainingSetting s, int value) {
  return static_cast<std::uint8_t>(kSetting | (static_cast<int>(s) << 3) | (value & 7));
}
}  // namespace training_action

inline constexpr int kRecordingSlots = 4;
inline constexpr int kRecordingFrames = 500;  // 10 s of 0.02 s steps
inline constexpr int kMeterCells = 120;
inline constexpr int kHistoryLines = 12;

struct InputLine {
  std::uint16_t bits = 0;    // forward 1, back 2, guard 4, stance 8, attack button << 4, throw 0x80
  std::uint16_t frames = 0;  // how long it was held (up to 999)
};

struct TrainingState {
  std::array<std::int32_t, kTrainingSettings> settings{};
  // The dummy.
  std::int32_t quietFrames = 0;  // steps since the last hit of either side
  std::int32_t knockedOutFrames = 0;
  std::int32_t guardLeft = 0;    // steps the dummy still guards (after a hit, a random guard)
  std::int32_t dummyWasHit = 0;  // since the last refill
  std::int32_t reaction = 0;     // the attack button the dummy presses on its next free step
  std::int32_t dummyPhase = 0;   // its phase in the step before
  std::int32_t opponentWasAttacking = 0;
  std::int32_t escapeThis = -1;  // whether the dummy breaks the throw it is in (-1: not in one)
  std::uint32_t random = 0x2545F491u;
  // Recording and playback.
  std::int32_t recording = 0, playing = 0;
  std::int32_t recordSlot = 0, playSlot = 0, playPos = 0;
  std::int32_t message = 0, messageFrames = 0;  // a line on screen (1: the slot is full)
  std::array<std::int32_t, kRecordingSlots> lengths{};
  std::array<std::array<std::uint16_t, kRecordingFrames>, kRecordingSlots> slots{};
  // The frame meter over the last exchange.
  std::int32_t cells = 0;  // cells filled in the current exchange
  std::int32_t exchangeOpen = 0, attacker = 0, freeFrame1 = -1, freeFrame2 = -1, blocked = 0, hit = 0;
  std::int32_t held = 0;                               // the defender was in the attacker's throw
  std::int32_t startUp = 0, active = 0, recovery = 0;  // the last move started, from its definition
  std::int32_t hasAdvantage = 0, advantage = 0, advantageOnBlock = 0;
  // Each side's first busy run of the exchange: 0 not yet, 1 in it, 2 over
  // (freeFrame then says where); the advantage is settled once both are over.
  std::int32_t run1 = 0, run2 = 0, settled = 0;
  std::array<std::array<std::uint8_t, kMeterCells>, 2> meter{};
  // The input history of each side, newest first, and the damage figures.
  std::array<std::array<InputLine, kHistoryLines>, 2> history{};
  std::array<std::int32_t, 2> historyCount{};
  std::array<std::int32_t, 2> lastHitDamage{}, comboDamage{}, comboHits{}, hitsSeen{};
  std::array<std::int32_t, 2> lifeBefore{};
};
static_assert(std::is_trivially_copyable_v<TrainingState>, "training's state is saved byte for byte");
static_assert(std::has_unique_object_representations_v<TrainingState>, "training's state has no padding to hash");

}  // namespace framework
