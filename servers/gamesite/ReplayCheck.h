#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace gamesite {

// How the headless replay checker saw an uploaded replay.
struct ReplayVerdict {
  enum class Kind {
    Agrees = 0,     // played back and every stored hash agrees
    Refused = 1,    // not a replay of this game, or a hash that differs
    TimedOut = 2,   // still playing when the time bound ran out: stopped
    Unchecked = 3,  // the checker could not be run
  };
  Kind kind = Kind::Unchecked;
  int winner = 0;      // when it agrees: the side that won, 0 for a draw or an unfinished fight
  std::string detail;  // the checker's last words, for the log
};

struct ReplayCheckSettings {
  std::filesystem::path checker;  // the fight_replay_check program
  std::filesystem::path workDir;  // where the replay is written for it
  std::chrono::milliseconds timeLimit{10'000};
};

// Plays `replay` (the file's bytes) in the checker as a child process of its own, so that
// the site links none of the fight and a replay that would play for ever is killed at the
// bound. Blocks for as long as the check runs: call it off the I/O threads.
ReplayVerdict CheckReplayBytes(const ReplayCheckSettings& settings, const std::vector<unsigned char>& replay);

}  // namespace gamesite
