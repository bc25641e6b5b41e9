/*
 * Turns three optional text settings into a MatchRules value. Each is handled on its own: absent
 * text keeps the default silently, unreadable text keeps it with a warning, and a number that is
 * not permitted moves to the closest one with a warning. The warn callback is called without a
 * check, so it must hold a function.
 */
#include "framework/fight/MatchRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace framework {

std::string_view EnumName(CpuLevel level) {
  switch (level) {
    case CpuLevel::Easy: return "easy";
    case CpuLevel::Normal: return "normal";
    case CpuLevel::Hard: return "hard";
  }
  return "normal";
}

std::optional<CpuLevel> ParseCpuLevel(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (CpuLevel level : {CpuLevel::Easy, CpuLevel::Normal, CpuLevel::Hard})
    if (lower == EnumName(level)) return level;
  return std::nullopt;
}

namespace {

std::optional<long> ParseWhole(const std::string& text) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Comparing ptr with end rejects trailing text: "1e3" parses as 1 and stops at the e. Empty text
  // and values too large for long set ec.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

int NearestRoundSeconds(int seconds) {
  if (seconds <= 0) return 0;
  static constexpr std::array<int, 3> kLengths{30, 60, 99};
  int best = kLengths[0];
  for (int length : kLengths)
    if (std::abs(length - seconds) < std::abs(best - seconds)) best = length;
  return best;
}

MatchRules ReadMatchRules(const std::optional<std::string>& roundsToWin, const std::optional<std::string>& roundSeconds,
                          const std::optional<std::string>& cpuLevel,
                          const std::function<void(const std::string&)>& warn) {
  MatchRules rules;
  if (roundsToWin) {
    if (const auto n = ParseWhole(*roundsToWin)) {
      const long clamped = std::clamp<long>(*n, MatchRules::kMinRoundsToWin, MatchRules::kMaxRoundsToWin);
      rules.roundsToWin = static_cast<int>(clamped);
      if (clamped != *n)
        warn("roundsToWin " + *roundsToWin + " is out of range (1 to 5); " + std::to_string(clamped) + " is used");
    } else {
      warn("roundsToWin '" + *roundsToWin + "' is not a whole number; " + std::to_string(rules.roundsToWin) +
           " is used");
    }
  }
  if (roundSeconds) {
    if (*roundSeconds == "unlimited") {
      rules.roundSeconds = 0;
    } else if (const auto n = ParseWhole(*roundSeconds)) {
      // Clamping before the cast keeps a huge long from narrowing to an unrelated int. The result
      // is unaffected, since -1 still gives 0 and 1000 still gives 99.
      const int nearest = NearestRoundSeconds(static_cast<int>(std::clamp<long>(*n, -1, 1000)));
      rules.roundSeconds = nearest;
      if (nearest != *n)
        warn("roundSeconds " + *roundSeconds + " is not 30, 60, 99 or unlimited (0); " +
             (nearest == 0 ? std::string("unlimited") : std::to_string(nearest)) + " is used");
    } else {
      warn("roundSeconds '" + *roundSeconds + "' is not a number of seconds; " + std::to_string(rules.roundSeconds) +
           " is used");
    }
  }
  if (cpuLevel) {
    if (const auto level = ParseCpuLevel(*cpuLevel))
      rules.cpuLevel = *level;
    else
      warn("cpuLevel '" + *cpuLevel + "' is not easy, normal or hard; " + std::string(EnumName(rules.cpuLevel)) +
           " is used");
  }
  return rules;
}

}  // namespace framework
