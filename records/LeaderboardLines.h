#pragma once
// The leaderboard reply: lines separated by '/', each "name~wins~losses".
#include <string>
#include <string_view>
#include <vector>

namespace records {

struct LeaderboardLine {
  std::string rank;  // the line's position in the reply, from 1
  std::string player;
  std::string wins;
  std::string losses;
};

// Every piece of the reply in order; a piece with fewer than three fields (an
// empty piece after a trailing '/', a stray text) is skipped, and every other
// keeps the number of its position. Fields after the third are ignored.
std::vector<LeaderboardLine> ParseLeaderboard(std::string_view reply);

}  // namespace records
