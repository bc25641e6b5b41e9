// The computer opponent's levels against each other, a scripted button
// masher and an idle player: 200 seeded matches per pair (best of three,
// rounds without a time limit, weapons off, the same fighter on both sides), the win rates of each side and
// the average time a round takes. Prints; asserts nothing.
//
// What to look for: the masher beats Easy in most matches, Hard beats the
// masher in most, Normal against Normal is near even, and Easy needs well
// over 20 s to knock out an idle player.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/FighterController.h"

namespace {

enum class Player { Idle, Masher, Easy, Normal, Hard };

const char* NameOf(Player p) {
  switch (p) {
    case Player::Idle: return "idle";
    case Player::Masher: return "masher";
    case Player::Easy: return "Easy";
    case Player::Normal: return "Normal";
    case Player::Hard: return "Hard";
  }
  return "?";
}

bool IsComputer(Player p) { return p == Player::Easy || p == Player::Normal || p == Player::Hard; }

framework::CpuLevel LevelOf(Player p) {
  return p == Player::Easy   ? framework::CpuLevel::Easy
         : p == Player::Hard ? framework::CpuLevel::Hard
                             : framework::CpuLevel::Normal;
}

// Presses a random attack every few steps and walks in when out of reach; never guards.
struct Masher {
  std::uint32_t random;
  int wait = 0;
  int Roll(int below) {
    random = random * 1664525u + 1013904223u;
    return static_cast<int>((random >> 8) % static_cast<std::uint32_t>(below));
  }
  framework::FighterCommands Next(const framework::FighterController& self, const framework::FighterController& other) {
    framework::FighterCommands c;
    const float dx = other.x() - self.x();
    if (std::fabs(dx) > 1.0f) c.walk = dx > 0 ? 1 : -1;
    if (--wait <= 0) {
      c.attack = Roll(2) == 0 ? framework::ButtonPress::Button1 : framework::ButtonPress::Button2;
      wait = 3 + Roll(5);
    }
    return c;
  }
};

struct Outcome {
  int wins1 = 0, wins2 = 0, draws = 0;
  long long roundSteps = 0;
  int rounds = 0;
};

// One match; the sides are played as `a` and `b`, by the given rules.
void PlayMatch(Player a, Player b, std::uint32_t seed, framework::FightRules rules, Outcome& out) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("bench");
  auto& fw = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  const auto roster = content::FightRoster();
  fw.config.versusModeCharacters = roster;
  // The same fighter on both sides, so that the levels are measured and not the fighters.
  fw.SetPlayer(1, roster[0]);
  fw.SetPlayer(2, roster[0]);
  content::FightOptions options;
  options.p1Input = IsComputer(a) ? framework::FighterInput::Computer : framework::FighterInput::None;
  options.p2Input = IsComputer(b) ? framework::FighterInput::Computer : framework::FighterInput::None;
  options.roundsToWin = 2;
  options.roundSeconds = 0;
  options.seed = seed;
  options.rules = rules;
  framework::FightRound* round = content::BeginFight(fw, options);
  if (!round) return;
  round->recordReplay = false;
  round->SetEnabled(false);  // stepped here, with the scripted players' commands
  // Both levels of a computer pair: each side its own.
  round->fighter1->SetComputerLevel(LevelOf(a));
  round->fighter2->SetComputerLevel(LevelOf(b));
  Masher masher1{seed * 7u + 1}, masher2{seed * 13u + 5};
  auto commands = [&](Player p, framework::FighterController& self, framework::FighterController& other, Masher& m) {
    if (round->state() != framework::RoundState::Fighting) return framework::FighterCommands{};
    if (IsComputer(p)) return self.ReadCommands();
    if (p == Player::Masher) return m.Next(self, other);
    return framework::FighterCommands{};
  };
  auto& f1 = *round->fighter1;
  auto& f2 = *round->fighter2;
  long long fightingSteps = 0;
  constexpr long long kMostSteps = 50LL * 60 * 10;  // ten minutes: a match that long is cut short
  for (long long step = 0; step < kMostSteps && round->state() != framework::RoundState::FightOver; ++step) {
    const auto c1 = commands(a, f1, f2, masher1);
    const auto c2 = commands(b, f2, f1, masher2);
    fw.AdvanceFightClock();
    const bool fighting = round->state() == framework::RoundState::Fighting;
    round->Step(c1, c2);
    if (fighting) ++fightingSteps;
    if (fighting && round->state() != framework::RoundState::Fighting) {
      out.roundSteps += fightingSteps;
      ++out.rounds;
      fightingSteps = 0;
    }
  }
  if (round->state() != framework::RoundState::FightOver || round->winner() == 0)
    ++out.draws;
  else
    (round->winner() == 1 ? out.wins1 : out.wins2)++;
}

}  // namespace

int main(int argc, char** argv) {
  // [matches] [rules]: the rules a replay can name, 3 (before sidesteps) or 4 (today's, the default).
  int matches = 200;
  if (argc > 1) matches = std::max(1, std::atoi(argv[1]));
  auto rules = framework::kCurrentRules;
  if (argc > 2 && std::atoi(argv[2]) == static_cast<int>(framework::FightRules::BeforeSidesteps))
    rules = framework::FightRules::BeforeSidesteps;
  const std::pair<Player, Player> pairs[] = {
      {Player::Masher, Player::Easy},   {Player::Masher, Player::Normal}, {Player::Masher, Player::Hard},
      {Player::Normal, Player::Normal}, {Player::Easy, Player::Hard},     {Player::Easy, Player::Idle},
      {Player::Normal, Player::Idle},   {Player::Hard, Player::Idle},
  };
  std::printf("%d seeded matches per pair, best of three, rounds without a time limit, rules %d\n", matches,
              static_cast<int>(rules));
  std::printf("%-18s %8s %8s %7s %16s\n", "side 1 - side 2", "1 wins", "2 wins", "draws", "average round");
  for (const auto& [a, b] : pairs) {
    Outcome out;
    for (int m = 0; m < matches; ++m) PlayMatch(a, b, static_cast<std::uint32_t>(1000 + m), rules, out);
    const double seconds = out.rounds ? static_cast<double>(out.roundSteps) / out.rounds / 50.0 : 0;
    const std::string name = std::string(NameOf(a)) + " - " + NameOf(b);
    std::printf("%-18s %7.1f%% %7.1f%% %6.1f%% %14.1f s\n", name.c_str(), 100.0 * out.wins1 / matches,
                100.0 * out.wins2 / matches, 100.0 * out.draws / matches, seconds);
  }
  return 0;
}
