// The records gateway's leaderboard reply as the leaderboard screen splits it: every
// line keeps the number of its place in the reply, and no field carries a separator.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/LeaderboardLines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const auto lines = records::ParseLeaderboard(reply);
  const std::size_t pieces = reply.empty() ? 0 : 1 + std::count(reply.begin(), reply.end(), '/');
  if (lines.size() > pieces) __builtin_trap();
  long last = 0;
  for (const auto& line : lines) {
    const long rank = std::stol(line.rank);
    if (rank <= last || static_cast<std::size_t>(rank) > pieces) __builtin_trap();
    last = rank;
    for (const std::string* field : {&line.player, &line.wins, &line.losses}) {
      if (field->find('/') != std::string::npos || field->find('~') != std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
