// The frame loop's cost per component call, per frame and per fixed step,
// with 10,000 components, and the heap allocations a running scene makes per
// frame (a counting operator new). Prints; asserts nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/AllocationCount.h"
#include "engine/Engine.h"

namespace {

class Spinner : public engine::Component {
 public:
  float angle = 0;

 protected:
  void Update() override { angle += engine().time().deltaTime(); }
  void FixedUpdate() override { angle -= 0.001f; }
};

constexpr int kComponents = 10'000;

struct World {
  // 50 frames per second: exactly one fixed step per frame.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  World() {
    auto& scene = engine.CreateScene("bench");
    for (int i = 0; i < kComponents / 10; ++i) {
      auto& parent = scene.CreateObject("group");
      for (int j = 0; j < 10; ++j) scene.CreateObject("spinner", &parent.transform()).AddComponent<Spinner>();
    }
    engine.RunFrames(3);  // starts done, lists built
  }
};

void BM_FrameWith10kComponents(benchmark::State& state) {
  World world;
  const long long before = bench::Allocations();
  std::int64_t frames = 0;
  for (auto _ : state) {
    world.engine.Frame();
    ++frames;
  }
  const long long allocs = bench::Allocations() - before;
  // Two calls per component per frame: one fixed step and one update.
  state.counters["ns_per_component_call"] = benchmark::Counter(
      static_cast<double>(frames) * kComponents * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_FrameWith10kComponents)->Unit(benchmark::kMicrosecond);

// Baseline in the same run: one virtual call per component and pass over a
// plain vector, the least a frame loop can do. The calls must stay indirect:
// the objects come from a factory the optimizer cannot see into, and of two
// kinds, so that it can neither devirtualize the loop nor guess the target.
struct Plain {
  virtual ~Plain() = default;
  virtual void Step(float dt) = 0;
};
struct PlainSpinner : Plain {
  float angle = 0;
  void Step(float dt) override { angle += dt; }
};
struct PlainCounter : Plain {
  float total = 0;
  void Step(float dt) override { total -= dt; }
};

[[gnu::noinline]] std::unique_ptr<Plain> MakePlain(int kind) {
  if (kind == 0) return std::make_unique<PlainSpinner>();
  return std::make_unique<PlainCounter>();
}

void BM_BaselinePlainVirtualCalls(benchmark::State& state) {
  std::vector<std::unique_ptr<Plain>> all;
  int kind = 0;
  for (int i = 0; i < kComponents; ++i) {
    benchmark::DoNotOptimize(kind);  // unknown to the optimizer, so both kinds stay possible
    all.push_back(MakePlain(kind));
    kind = (kind + 1) % 2;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (auto& c : all) c->Step(0.02f);
    for (auto& c : all) c->Step(-0.001f);
    benchmark::ClobberMemory();
    ++frames;
  }
  state.counters["ns_per_component_call"] = benchmark::Counter(
      static_cast<double>(frames) * kComponents * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BaselinePlainVirtualCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
