#include "records/LeaderboardLines.h"

#include <gtest/gtest.h>

namespace {

std::string Show(const std::vector<records::LeaderboardLine>& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + l.rank + " " + l.player + " " + l.wins + " " + l.losses + "]";
  return out;
}

TEST(LeaderboardLines, KeepsTheReplysOrderAndPositions) {
  struct Case {
    const char* reply;
    const char* lines;
  } cases[] = {
      {"Ann~12~3/Bob~9~7", "[1 Ann 12 3][2 Bob 9 7]"},
      {"Bob~1~70/Ann~90~0", "[1 Bob 1 70][2 Ann 90 0]"},  // the game does not sort
      {"", ""},
      {"Ann~1~2~extra~more", "[1 Ann 1 2]"},
      {"Ann~1~2/", "[1 Ann 1 2]"},                         // the empty piece after a trailing '/'
      {"Ann~1~2/broken/Cy~3~4", "[1 Ann 1 2][3 Cy 3 4]"},  // a short piece keeps its place
      {"Could not connect to server", ""},
      {"~~", "[1   ]"},  // three empty fields still make a line
  };
  for (const auto& c : cases) EXPECT_EQ(Show(records::ParseLeaderboard(c.reply)), c.lines) << c.reply;
}

}  // namespace
