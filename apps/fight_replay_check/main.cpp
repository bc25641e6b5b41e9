// fight_replay_check FILE...: plays each replay with nothing drawn and checks
// every hash stored in it, so that a build for another compiler, flags or
// CPU shows whether it computes the same fights as the build that recorded
// them. With --verdict each replay that agrees also gets a line
// "verdict W S1 S2" on standard output: the side that won (1 or 2), 0 for a
// draw, "none" for a fight left before its end; then who drove each side,
// "human" or "computer"; then a line "side N costume C weapon W fighter NAME"
// for each side (the costume's index, -1 for the fighter's own, and 1 when
// the side fought with its weapon's moves) and "frames F", the fight's length.
// Exit status 0 when every replay agrees, 1 when one does not or
// cannot be read, 2 for a bad command line or a build that rounds unlike
// the others.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/StrictFloat.h"
#include "framework/fight/Replay.h"

namespace {

constexpr std::string_view kUsage =
    "usage: fight_replay_check [--verdict] FILE...\n"
    "Plays each replay headless and checks every stored hash (replays of this version of the game).\n"
    "--verdict: print \"verdict W S1 S2\" for each replay that agrees: the winning side (0 for a draw, none if\n"
    "unfinished) and who drove each side (human or computer); then \"side N costume C weapon W fighter NAME\" for\n"
    "each side and \"frames F\", the number of frames fought.\n";

struct Outcome {
  bool ok = false;
  std::string message;
  std::string verdict;
};

Outcome Check(const std::string& file) {
  const auto loaded = framework::LoadReplayFile(file, FG_GAME_VERSION);
  if (!loaded.replay) return {false, "cannot be played: " + loaded.error, {}};
  // Each replay in an engine of its own, as the game plays one: nothing carries over.
  engine::Engine engine(std::make_unique<engine::VirtualClock>(60));
  engine.log().AddSink([&file](engine::LogLevel level, std::string_view line) {
    if (level != engine::LogLevel::Info)
      std::cerr << file << ": " << engine::LogLevelName(level) << ": " << line << "\n";
  });
  const content::ReplayResult result = content::CheckReplay(engine, *loaded.replay);
  std::string verdict = "none";
  if (const engine::Scene* scene = engine.activeScene())
    if (const auto* round = scene->FindComponent<framework::FightRound>();
        round && round->state() == framework::RoundState::FightOver)
      verdict = std::to_string(round->winner());
  for (const auto& side : loaded.replay->sides) verdict += side.computer ? " computer" : " human";
  // What each side fought with, for whoever checks what the sides were allowed to use.
  for (std::size_t i = 0; i < loaded.replay->sides.size(); ++i) {
    const auto& side = loaded.replay->sides[i];
    verdict += "\nside " + std::to_string(i + 1) + " costume " + std::to_string(side.costume) + " weapon " +
               (side.weapon ? "1" : "0") + " fighter " + side.fighter;
  }
  verdict += "\nframes " + std::to_string(loaded.replay->frames.size());
  return {result.ok, result.message, verdict};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool verdicts = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--verdict") {
      verdicts = true;
      continue;
    }
    if (arg.starts_with("-")) {
      std::cerr << "fight_replay_check: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
    files.emplace_back(arg);
  }
  if (files.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (engine::FusesMultiplyAdd()) {
    std::cerr << "fight_replay_check: this build fuses multiply-adds (built without -ffp-contract=off), so its fights "
                 "differ from other builds'\n";
    return 2;
  }
  int failed = 0;
  for (const std::string& file : files) {
    const Outcome outcome = Check(file);
    (outcome.ok ? std::cout : std::cerr) << file << ": " << (outcome.ok ? "ok: " : "FAILED: ") << outcome.message
                                         << "\n";
    if (outcome.ok && verdicts) std::cout << "verdict " << outcome.verdict << "\n";
    if (!outcome.ok) ++failed;
  }
  std::cout << files.size() - static_cast<std::size_t>(failed) << " of " << files.size() << " replays agree\n";
  return failed == 0 ? 0 : 1;
}
