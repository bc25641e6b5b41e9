#pragma once
// The rules a match is played by: how many rounds win it, how long a round
// lasts and how well the computer fights. Read once from the command line or
// the preferences; a value out of range is clamped with one warning that
// names the setting.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

enum class CpuLevel { Easy = 0, Normal = 1, Hard = 2 };
std::string_view EnumName(CpuLevel level);
// "easy", "normal", "hard" (any case), or none.
std::optional<CpuLevel> ParseCpuLevel(std::string_view text);

struct MatchRules {
  static constexpr int kMinRoundsToWin = 1, kMaxRoundsToWin = 5;
  int roundsToWin = 2;    // best of three
  int roundSeconds = 60;  // 30, 60 or 99; 0 for no time limit
  CpuLevel cpuLevel = CpuLevel::Normal;
  friend bool operator==(const MatchRules&, const MatchRules&) = default;
};

// The rules from settings as text (absent: the default). `warn` hears one
// line per setting that had to be clamped or could not be read.
MatchRules ReadMatchRules(const std::optional<std::string>& roundsToWin, const std::optional<std::string>& roundSeconds,
                          const std::optional<std::string>& cpuLevel,
                          const std::function<void(const std::string&)>& warn);

// The nearest round length a match can have: 0 (no limit), 30, 60 or 99.
int NearestRoundSeconds(int seconds);

}  // namespace framework
