/*
 * Runs ReadMatchRules over a table of settings and compares both the resulting rules and the
 * warnings collected by a lambda. Only the start of each warning is checked, so the rest of its
 * wording can change.
 */
#include "framework/fight/MatchRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework::CpuLevel;
using framework::MatchRules;
using framework::ReadMatchRules;

struct Case {
  std::optional<std::string> rounds, seconds, cpu;
  MatchRules expected;
  std::vector<std::string> warnedSettings;  // each warning names one of these, in order
};

TEST(MatchRules, SettingsAreReadAndWhatIsOutOfRangeIsClampedWithOneWarningNamingIt) {
  // Empty braces in the first three columns mean an absent setting. The twenty-digit entry
  // overflows long, so it keeps the default 2 instead of being clamped to 5.
  const Case cases[] = {
      {{}, {}, {}, {2, 60, CpuLevel::Normal}, {}},
      {"3", "99", "HARD", {3, 99, CpuLevel::Hard}, {}},
      {"1", "unlimited", "easy", {1, 0, CpuLevel::Easy}, {}},
      {"5", "0", "normal", {5, 0, CpuLevel::Normal}, {}},
      {"9", "45", {}, {5, 30, CpuLevel::Normal}, {"roundsToWin", "roundSeconds"}},
      {"0", "200", {}, {1, 99, CpuLevel::Normal}, {"roundsToWin", "roundSeconds"}},
      {"-4", "-1", "expert", {1, 0, CpuLevel::Normal}, {"roundsToWin", "roundSeconds", "cpuLevel"}},
      {"two", "1e3", {}, {2, 60, CpuLevel::Normal}, {"roundsToWin", "roundSeconds"}},
      {"99999999999999999999", {}, {}, {2, 60, CpuLevel::Normal}, {"roundsToWin"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const MatchRules rules =
        ReadMatchRules(c.rounds, c.seconds, c.cpu, [&](const std::string& w) { warnings.push_back(w); });
    EXPECT_EQ(rules, c.expected) << c.rounds.value_or("-") << " " << c.seconds.value_or("-") << " "
                                 << c.cpu.value_or("-");
    // ASSERT ends the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(warnings.size(), c.warnedSettings.size()) << c.rounds.value_or("-");
    // Searching with rfind from position 0 can match only at the start.
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_EQ(warnings[i].rfind(c.warnedSettings[i], 0), 0u) << warnings[i];
  }
}

}  // namespace
