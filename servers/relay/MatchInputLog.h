#pragma once
// One room's match as the relay keeps it for its spectators: the setup a
// player declared and each side's input words from the match's first frame.
// A frame is confirmed once both sides' words for it are in. The log is
// bounded (kMaxLoggedFrames per side); what comes past the bound is dropped,
// so a spectator sees the match up to there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "realtime/Protocol.h"

namespace relay {

class MatchInputLog {
 public:
  enum class Added { Kept, Stale, Gap, Full };

  // The match a message belongs to: a newer number starts the log over (a
  // rematch), an older one is stale.
  bool Current(std::uint32_t match) const { return started_ && match == match_; }
  // False for a message of an older match than the one logged.
  bool Enter(std::uint32_t match) {
    if (started_ && match < match_) return false;
    if (!started_ || match > match_) {
      started_ = true;
      match_ = match;
      setup_.reset();
      for (auto& side : sides_) side.clear();
    }
    return true;
  }
  // The first setup declared for the match holds: both players declare the same one.
  void SetSetup(std::span<const std::uint8_t> setup) {
    if (!setup_) setup_.emplace(setup.begin(), setup.end());
  }
  const std::optional<std::vector<std::uint8_t>>& Setup() const { return setup_; }
  std::uint32_t Match() const { return match_; }

  // Words of side (1 or 2) from firstFrame on. What is known already is
  // skipped; a message past the end of what is known leaves a gap and is refused.
  Added Add(int side, std::uint32_t firstFrame, std::span<const std::uint16_t> words) {
    std::vector<std::uint16_t>& log = sides_[side == 2 ? 1 : 0];
    if (firstFrame > log.size()) return Added::Gap;
    const std::size_t skip = log.size() - firstFrame;
    if (skip >= words.size()) return Added::Stale;
    const std::size_t room =
        realtime::protocol::kMaxLoggedFrames - std::min(log.size(), realtime::protocol::kMaxLoggedFrames);
    const std::size_t take = std::min(words.size() - skip, room);
    log.insert(log.end(), words.begin() + static_cast<std::ptrdiff_t>(skip),
               words.begin() + static_cast<std::ptrdiff_t>(skip + take));
    return take < words.size() - skip ? Added::Full : Added::Kept;
  }

  // Frames below this have both sides' words.
  std::size_t Confirmed() const { return std::min(sides_[0].size(), sides_[1].size()); }
  std::span<const std::uint16_t> Side(int side, std::size_t from, std::size_t count) const {
    const std::vector<std::uint16_t>& log = sides_[side == 2 ? 1 : 0];
    return std::span<const std::uint16_t>(log).subspan(from, count);
  }
  std::size_t Frames(int side) const { return sides_[side == 2 ? 1 : 0].size(); }

 private:
  bool started_ = false;
  std::uint32_t match_ = 0;
  std::optional<std::vector<std::uint8_t>> setup_;
  std::vector<std::uint16_t> sides_[2];
};

}  // namespace relay
