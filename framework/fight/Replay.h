#pragma once
// A fight as a file: who fought (fighters, costumes, weapon flags, who the
// computer drove), the stage, the match's rules, every frame's inputs of both sides and the
// state hash every kHashEvery frames, so that playing it back checks itself.
// The byte form is this game's own: a magic word, a format number, the
// game's version, the fields, and a checksum over all of it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/fight/FighterController.h"
// A replay's file name comes from the folder, not from the game: whoever lists
// replays prints it through text::Printable.
#include "text/Printable.h"

namespace framework {

// What a frame's two numbers are: a local fight's key commands, or a network
// fight's button bits (LockstepButtons).
enum class ReplayInputs : std::uint8_t { Keys = 0, Buttons = 1 };

struct ReplaySide {
  std::string fighter;  // the character's name
  std::int32_t costume = -1;
  bool weapon = false;
  bool computer = false;  // the computer opponent drove this side
  friend bool operator==(const ReplaySide&, const ReplaySide&) = default;
};

// How the fight ended, kept in the file so that a list of replays can say it
// without playing the fight again.
enum class ReplayEnd : std::uint8_t { Won = 1, Draw = 2, Left = 3 };
struct ReplaySummary {
  ReplayEnd end = ReplayEnd::Left;
  int winner = 0;               // 1 or 2 when the fight was won
  std::array<int, 2> rounds{};  // rounds won by side 1 and side 2
  friend bool operator==(const ReplaySummary&, const ReplaySummary&) = default;
};

// A training session laid over the fight: what training began with that
// changes the fight (its settings and the recordings in its slots). What the
// player changed later (the training keys, the menu's choices) travels as
// the step's action in side 2's frame bits, as the round records it.
struct ReplayTraining {
  static constexpr std::size_t kMaxSettings = 16;
  static constexpr std::size_t kMaxRecordings = 8;
  static constexpr std::size_t kMaxRecordingFrames = 3000;
  std::vector<std::uint8_t> settings;                  // each 0 to 7
  std::vector<std::vector<std::uint16_t>> recordings;  // the slots in order, empty ones too
  friend bool operator==(const ReplayTraining&, const ReplayTraining&) = default;
};

struct Replay {
  // Format 2 added the match's rules (rounds, time, the computer's level)
  // and the fight's weight; a fight of format 1 played differently. Format 3
  // adds the summary; files of format 2 still read, without one. Format 4
  // keeps the rules the fight was played by (FightRules) and a training
  // session's start; a file of format 2 or 3 was played by the rules before
  // sidesteps, and plays back by them, as a fight without training.
  static constexpr std::uint32_t kFormat = 4;
  static constexpr std::uint32_t kOldestFormat = 2;
  static constexpr int kMaxRounds = 99;
  static constexpr int kFramesPerSecond = 60;
  static constexpr std::size_t kHashEvery = 60;
  static constexpr std::size_t kMaxFrames = 1'000'000;  // about five and a half hours
  static constexpr std::size_t kMaxText = 64;

  std::string version;
  ReplayInputs inputs = ReplayInputs::Keys;
  std::array<ReplaySide, 2> sides;
  std::string stage;
  std::int32_t roundsToWin = 1;
  std::int32_t roundSeconds = 0;  // 0: no time limit
  std::int32_t introFrames = 0;
  std::int32_t cpuLevel = 1;  // CpuLevel
  FightRules rules = kCurrentRules;
  std::uint32_t seed = 1;  // the computer's random numbers
  // A network fight's buttons of both sides in the frame before its first
  // (a rematch starts in the middle of a network game).
  std::array<std::uint16_t, 2> buttonsBefore{};
  std::int64_t clockBefore = 0;  // the fight's clock before the first frame
  std::vector<std::array<std::uint16_t, 2>> frames;
  // (frames run, the fight's hash after them), every kHashEvery frames.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hashes;
  std::optional<ReplaySummary> summary;    // none in files older than the summary
  std::optional<ReplayTraining> training;  // none: a plain fight
  friend bool operator==(const Replay&, const Replay&) = default;
};

std::vector<std::uint8_t> EncodeReplay(const Replay& replay);
// The replay, or why it is refused: not a replay, another version, truncated,
// corrupt, or values no fight can have.
struct ReplayLoad {
  std::optional<Replay> replay;
  std::string error;
};
ReplayLoad DecodeReplay(const std::vector<std::uint8_t>& bytes, std::string_view expectedVersion);
ReplayLoad LoadReplayFile(const std::filesystem::path& file, std::string_view expectedVersion);

std::uint16_t PackCommands(const FighterCommands& commands);
FighterCommands UnpackCommands(std::uint16_t bits);

// Where the game keeps the last fights' replays; an engine service. Without
// it (or with no folder) nothing is saved.
struct ReplaySettings {
  std::filesystem::path folder;
  int kept = 20;  // the newest this many stay
  std::string version;
};
// Writes the replay into the folder as a new file and removes the oldest
// beyond `kept`. The file's path, or none with `error` saying why.
std::optional<std::filesystem::path> SaveReplay(const Replay& replay, const ReplaySettings& settings,
                                                std::string& error);

}  // namespace framework
