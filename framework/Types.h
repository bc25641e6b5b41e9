#pragma once
// Small value types of the fight framework: sounds, fixed-point seconds,
// game modes, screens.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace framework {

struct AudioClip {
  std::string name;
};
using AudioClipPtr = std::shared_ptr<const AudioClip>;
inline AudioClipPtr MakeClip(std::string name) { return std::make_shared<AudioClip>(AudioClip{std::move(name)}); }

// Fixed-point seconds (32.32), so that both peers of a network game compute
// the same number of frames for a delay.
struct Fix64 {
  std::int64_t raw = 0;
  static constexpr int kFractionBits = 32;
  static Fix64 FromDouble(double v) { return Fix64{static_cast<std::int64_t>(std::llround(v * 4294967296.0))}; }
  static Fix64 FromInt(std::int64_t v) { return Fix64{v << kFractionBits}; }
  double ToDouble() const { return static_cast<double>(raw) / 4294967296.0; }
  // Whole frames of 1/fps seconds, to the nearest frame, without floating point.
  std::int64_t ToFrames(std::int64_t fps) const {
    const __int128 scaled = static_cast<__int128>(raw) * fps;
    const __int128 half = static_cast<__int128>(1) << (kFractionBits - 1);
    return static_cast<std::int64_t>((scaled + half) >> kFractionBits);
  }
  friend bool operator==(Fix64 a, Fix64 b) { return a.raw == b.raw; }
};

enum class GameMode { None = 0, StoryMode = 1, VersusMode = 2, TrainingRoom = 3, NetworkGame = 4, ChallengeMode = 5 };
std::string_view EnumName(GameMode mode);

// Who plays the sides of a local versus match: two players at one machine,
// a player against the computer, or the computer on both sides to watch.
enum class VersusPlayers { TwoPlayers = 0, AgainstComputer = 1, ComputerAgainstComputer = 2 };
std::string_view EnumName(VersusPlayers players);

// The screens of the flow.
enum class ScreenId {
  None = 0,
  MainMenu,
  CharacterSelection,
  StageSelection,
  StoryModeIntro,
  VersusMode,
  NetworkGame,
  ConnectionLost,
  Leaderboard,
  Shop,
  Options,
  Credits,
  SearchMatch,
  Loading,
  Battle,
  Replays,
  Watch,  // other players' online matches, to watch one
};
std::string_view EnumName(ScreenId id);

}  // namespace framework
