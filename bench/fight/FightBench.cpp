// The cost of one fight frame (fixed steps and update) with two fully dressed
// fighters exchanging hits, and the heap allocations per fixed step once the
// fight runs: from its start, what is made once and reused after (each
// renderer's own material, the clothing's pieces, the pooled move effects);
// in steady play, nothing. Prints; asserts nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/AllocationCount.h"
#include "content/Scenes.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/FighterController.h"

namespace {

// Two computer opponents, each fighter with its full outfit, weapon and effects.
struct Fight {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  explicit Fight(int warmUpFrames = 100) {
    content::RegisterFightScenes(engine.catalog());
    engine.LoadScene("fight");
    auto* p1 = engine.activeScene()->FindByPath("Player1")->GetComponent<framework::FighterController>();
    p1->input = framework::FighterInput::Computer;
    // Round after round, so that the hits never stop.
    engine.activeScene()->FindByPath("Round")->GetComponent<framework::FightRound>()->roundsToWin = 1 << 30;
    engine.RunFrames(warmUpFrames);  // into play: both fighters are in reach and trading hits
  }
};

// Times one frame per iteration, and counts the heap allocations per fixed step meanwhile
// (one frame at 50 fps is one fixed step).
void TimeFrames(benchmark::State& state, engine::Engine& engine) {
  const long long before = bench::Allocations();
  const auto stepsBefore = engine.time().fixedStepCount();
  for (auto _ : state) engine.Frame();
  const auto steps = engine.time().fixedStepCount() - stepsBefore;
  state.counters["allocs/step"] =
      steps ? static_cast<double>(bench::Allocations() - before) / static_cast<double>(steps) : 0.0;
}

void BM_FightFrame(benchmark::State& state) {
  Fight fight;
  TimeFrames(state, fight.engine);
}
BENCHMARK(BM_FightFrame);

// Steady play: after the outfits are worn through and every move effect has
// been made once (the pool is full: its last one comes some 20,300 steps in),
// only the fight itself is left, rounds' ends and starts included.
void BM_SteadyFightFrame(benchmark::State& state) {
  Fight fight(40000);
  auto& round = *fight.engine.activeScene()->FindByPath("Round")->GetComponent<framework::FightRound>();
  const int roundsBefore = round.round();
  TimeFrames(state, fight.engine);
  state.counters["rounds"] = round.round() - roundsBefore;
}
BENCHMARK(BM_SteadyFightFrame);

// Both sides driven by the computer at its hardest level, in steady play:
// its decisions every step on top of the fight.
void BM_HardComputersFrame(benchmark::State& state) {
  Fight fight(200);
  auto* scene = fight.engine.activeScene();
  for (const char* side : {"Player1", "Player2"})
    scene->FindByPath(side)->GetComponent<framework::FighterController>()->SetComputerLevel(framework::CpuLevel::Hard);
  fight.engine.RunFrames(20000);
  TimeFrames(state, fight.engine);
}
BENCHMARK(BM_HardComputersFrame);

// The same frame loop with the framework alone: the engine's own share.
void BM_EmptyFrameworkFrame(benchmark::State& state) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine.CreateScene("empty").CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  engine.RunFrames(100);
  TimeFrames(state, engine);
}
BENCHMARK(BM_EmptyFrameworkFrame);

}  // namespace

BENCHMARK_MAIN();
