/*
 * Cuts a reply into pieces and each piece into fields with the same splitter, copying the fields
 * into owned strings so that the result does not depend on the reply's buffer.
 */
#include "records/LeaderboardLines.h"

namespace records {

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    // Without a separator left, at is npos and substr takes the whole rest.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::vector<LeaderboardLine> ParseLeaderboard(std::string_view reply) {
  std::vector<LeaderboardLine> lines;
  if (reply.empty()) return lines;
  int position = 1;
  for (std::string_view piece : Split(reply, '/')) {
    const auto fields = Split(piece, '~');
    if (fields.size() >= 3)
      lines.push_back(
          {std::to_string(position), std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    ++position;
  }
  return lines;
}

}  // namespace records
