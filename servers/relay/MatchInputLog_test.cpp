/*
 * Checks which input words the log keeps, skips or refuses, how far both sides are confirmed, and
 * how a change of match or the size bound affects it.
 */
#include "relay/MatchInputLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace relay {
namespace {

using Added = MatchInputLog::Added;

TEST(MatchInputLog, KeepsEachSidesWordsInOrderAndConfirmsWhatBothHaveTold) {
  MatchInputLog log;
  ASSERT_TRUE(log.Enter(0));
  const std::vector<std::uint16_t> six(6, 1);
  struct Case {
    int side;
    std::uint32_t first;
    std::size_t words;
    Added added;
    std::size_t confirmed;
  };
  const Case cases[] = {
      {1, 0, 6, Added::Kept, 0},   // side 2 has told nothing yet
      {2, 0, 6, Added::Kept, 6},   //
      {1, 3, 6, Added::Kept, 6},   // overlapping what is known: the new part only
      {1, 0, 6, Added::Stale, 6},  // all known already
      {2, 12, 6, Added::Gap, 6},   // frames 6..11 missing: refused
      {2, 6, 6, Added::Kept, 9},   // side 1 has 9
  };
  // The rows share one log, so their order matters. The third sends frames 3 to 8 when 0 to 5 are
  // known: three words are skipped, three appended, and side 1 stands at 9. Side 2 is still at 6,
  // so the confirmed count does not move until the last row.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " from " << c.first);
    EXPECT_EQ(log.Add(c.side, c.first, std::span(six).first(c.words)), c.added);
    EXPECT_EQ(log.Confirmed(), c.confirmed);
  }
  EXPECT_EQ(log.Frames(1), 9u);
  EXPECT_EQ(log.Frames(2), 12u);
}

TEST(MatchInputLog, ANewerMatchStartsOverAndAnOlderOneIsRefused) {
  MatchInputLog log;
  ASSERT_TRUE(log.Enter(3));
  log.SetSetup(std::vector<std::uint8_t>{1});
  log.SetSetup(std::vector<std::uint8_t>{2});
  EXPECT_EQ(log.Setup(), std::vector<std::uint8_t>{1}) << "the first setup of a match holds";
  log.Add(1, 0, std::vector<std::uint16_t>(4, 7));
  EXPECT_FALSE(log.Enter(2));
  EXPECT_TRUE(log.Enter(3));
  EXPECT_EQ(log.Frames(1), 4u) << "the same match goes on";
  EXPECT_TRUE(log.Enter(4));
  EXPECT_EQ(log.Frames(1), 0u);
  EXPECT_FALSE(log.Setup());
}

TEST(MatchInputLog, StopsAtItsBound) {
  MatchInputLog log;
  log.Enter(0);
  // Two frames short of the bound, so of the five words sent next two are kept and three dropped.
  // Full therefore does not mean that nothing was added.
  const std::vector<std::uint16_t> words(realtime::protocol::kMaxLoggedFrames - 2, 1);
  EXPECT_EQ(log.Add(1, 0, words), Added::Kept);
  EXPECT_EQ(log.Add(1, static_cast<std::uint32_t>(words.size()), std::vector<std::uint16_t>(5, 1)), Added::Full);
  EXPECT_EQ(log.Frames(1), realtime::protocol::kMaxLoggedFrames);
}

}  // namespace
}  // namespace relay
