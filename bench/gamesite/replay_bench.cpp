// Replay checks of a 90-second match per second on one core: as the site makes them (the
// replay written to a file and played in the checker, a process of its own, under the time
// bound) and, as the baseline, the same check in this process with nothing around it.
// Interleaved rounds; prints and asserts nothing.
//
//   gamesite_replay_bench --checker PATH [--seconds S] [--rounds R]
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "content/fight/FightContent.h"
#include "content/fight/RecordedFights.h"
#include "engine/Engine.h"
#include "gamesite/GameVersion.h"
#include "gamesite/ReplayCheck.h"

namespace {

template <typename Check>
double ChecksPerSecond(double seconds, Check&& check) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int done = 0;
  double elapsed = 0;
  do {
    check();
    ++done;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return done / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string checker;
  double seconds = 3;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--checker")
      checker = argv[i + 1];
    else if (arg == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (arg == "--rounds")
      rounds = std::atoi(argv[i + 1]);
  }
  if (checker.empty()) {
    std::cerr << "usage: gamesite_replay_bench --checker PATH [--seconds S] [--rounds R]\n";
    return 2;
  }
  const auto fight = content::RecordOneSidedFight(0, 90 * 60, std::string(gamesite::kGameVersion));
  const auto bytes = framework::EncodeReplay(fight.replay);
  const std::vector<unsigned char> upload(bytes.begin(), bytes.end());
  gamesite::ReplayCheckSettings settings;
  settings.checker = checker;
  settings.workDir = std::filesystem::temp_directory_path() / ("replay-bench-" + std::to_string(::getpid()));
  std::cout << "a 90-second match: " << fight.replay.frames.size() << " frames, " << fight.replay.hashes.size()
            << " stored hashes, " << bytes.size() << " bytes\n";
  double site = 0, inside = 0;
  for (int r = 0; r < rounds; ++r) {
    const double s = ChecksPerSecond(seconds, [&] {
      if (gamesite::CheckReplayBytes(settings, upload).kind != gamesite::ReplayVerdict::Kind::Agrees) {
        std::cerr << "the checker refused the benchmark's replay\n";
        std::exit(1);
      }
    });
    const double b = ChecksPerSecond(seconds, [&] {
      engine::Engine engine(std::make_unique<engine::VirtualClock>(60));
      if (!content::CheckReplay(engine, fight.replay).ok) std::exit(1);
    });
    std::cout << "round " << r + 1 << ": site's check " << s << "/s, in-process baseline " << b << "/s\n";
    site += s / rounds;
    inside += b / rounds;
  }
  std::filesystem::remove_all(settings.workDir);
  std::cout << "replay checks of a 90-second match per second per core (means): site " << site << ", in-process "
            << inside << ", ratio " << (inside > 0 ? site / inside : 0) << "\n";
  return 0;
}
