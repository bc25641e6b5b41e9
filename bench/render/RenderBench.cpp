// The renderer's cost for the fight scene: two dressed fighters with their
// auras burning and hit sparks flying, in steady play. Measures the CPU time
// of building the draw list and of submitting it (apart from the GPU), the
// draw calls and state changes per frame, the heap allocations per rendered
// frame, and frames per second at 1280 x 720 on the offscreen driver beside an
// empty clear-and-swap loop in the same run. Prints; asserts nothing.
//
// The renderer asks for Mesa's threaded GL dispatch, which moves the driver's
// work on the calls off the calling thread. So that nobody mistakes moved work
// for saved work, submission is reported as the calling thread's CPU, the
// GL worker thread's, the software rasterizer's threads' (the GPU's work on
// this machine) and the whole process's, per frame.
//   SDL_VIDEODRIVER=offscreen bench/render/bench_render
//   mesa_glthread=false SDL_VIDEODRIVER=offscreen bench/render/bench_render   (all on the calling thread)
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "appearance/CharacterAura.h"
#include "bench/AllocationCount.h"
#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/training/TrainingScreen.h"
#include "engine/Engine.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/FighterController.h"
#include "gl/SceneRenderer.h"
#include "gl/testing/GlTestContext.h"

namespace {

constexpr glm::ivec2 kSize{1280, 720};

struct Setup {
  gl::testing::GlTestContext context{kSize};
  std::unique_ptr<gl::SceneRenderer> renderer;
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  // The training room with every overlay on, beside the fight.
  engine::Engine training{std::make_unique<engine::VirtualClock>(60)};

  Setup() {
    if (!context.ok()) {
      std::cerr << "bench_render: " << context.error() << " (try SDL_VIDEODRIVER=offscreen)\n";
      std::exit(2);
    }
    std::string error;
    renderer = gl::SceneRenderer::Create(error);
    if (!renderer) {
      std::cerr << "bench_render: " << error << "\n";
      std::exit(2);
    }
    content::RegisterFightScenes(engine.catalog());
    engine.LoadScene("fight");
    engine::Scene& scene = *engine.activeScene();
    // Both sides on the computer, round after round, so that the hits never stop.
    scene.FindByPath("Player1")->GetComponent<framework::FighterController>()->input =
        framework::FighterInput::Computer;
    scene.FindByPath("Round")->GetComponent<framework::FightRound>()->roundsToWin = 1 << 30;
    engine.RunFrames(120);
    training.SetService(std::make_shared<content::LaunchOptions>());
    content::RegisterTrainingScenes(training.catalog());
    training.LoadScene("training");
    engine::Scene& room = *training.activeScene();
    room.FindByPath("Player1")->GetComponent<framework::FighterController>()->input = framework::FighterInput::Computer;
    auto* screen = room.FindByPath("Training")->GetComponent<content::TrainingScreen>();
    screen->SetBoxes(true);
    screen->training->Set(framework::TrainingSetting::Dummy, static_cast<int>(framework::DummyMode::ComputerHard));
    training.RunFrames(120);
  }
  // One simulation frame; the auras burn as they do below half life.
  void Play() {
    engine.Frame();
    for (const char* side : {"Player1/ps", "Player2/ps"})
      if (auto* o = engine.activeScene()->FindByPath(side))
        if (auto* aura = o->GetComponent<appearance::CharacterAura>()) aura->UpdateAura(0.3f);
  }
  engine::Scene& scene() { return *engine.activeScene(); }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Microseconds on that clock (a CPU-time clock, or CLOCK_MONOTONIC for wall time).
double CpuMicros(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// CPU time so far of the process's other threads, from /proc, by kind: the GL
// worker that Mesa's threaded dispatch starts ("...:gl0") and llvmpipe's
// rasterizer threads. Reading allocates: never inside a counted stretch.
struct DriverThreads {
  double glWorker = 0, rasterizer = 0;  // microseconds
};

DriverThreads DriverThreadTimes() {
  DriverThreads times;
  const auto self = static_cast<long>(syscall(SYS_gettid));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (task.path().filename().string() == std::to_string(self)) continue;
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    double nanoseconds = 0;
    std::ifstream(task.path() / "schedstat") >> nanoseconds;
    if (comm.find(":gl") != std::string::npos)
      times.glWorker += nanoseconds / 1e3;
    else if (comm.rfind("llvmpipe", 0) == 0)
      times.rasterizer += nanoseconds / 1e3;
  }
  return times;
}

void Report(benchmark::State& state, gl::SceneRenderer& r, long long allocs, long long frames) {
  state.counters["drawCalls"] = r.stats().drawCalls;
  state.counters["stateChanges"] = r.stats().stateChanges;
  state.counters["items"] = r.stats().items;
  state.counters["triangles"] = r.stats().triangles;
  state.counters["hidden"] = r.drawList().hidden();
  state.counters["particles"] = r.stats().particles;
  state.counters["allocs/frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
}

// Building the draw list: the scene walk, materials, bones and particles, sorted.
void BM_BuildDrawList(benchmark::State& state) {
  Setup& s = Shared();
  long long allocs = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Play();
    state.ResumeTiming();
    const long long before = bench::Allocations();
    s.renderer->BuildDrawList(s.scene(), kSize);
    allocs += bench::Allocations() - before;
    ++frames;
  }
  s.renderer->Submit();
  glFinish();
  Report(state, *s.renderer, allocs, frames);
}
BENCHMARK(BM_BuildDrawList)->Unit(benchmark::kMicrosecond);

// Submitting it: the GL calls as the CPU issues them, the GPU's work excluded
// by finishing the previous frame outside the timing. The CPU column is the
// calling thread's; the counters say where the rest of the frame's work went,
// in microseconds per frame: on the GL worker thread, on the rasterizer, and
// in the whole process from the first call to the frame's end (glFinish).
void BM_Submit(benchmark::State& state) {
  Setup& s = Shared();
  long long allocs = 0, frames = 0;
  double calling = 0, process = 0;
  const DriverThreads start = DriverThreadTimes();
  for (auto _ : state) {
    state.PauseTiming();
    s.Play();
    s.renderer->BuildDrawList(s.scene(), kSize);
    glFinish();
    state.ResumeTiming();
    const double processBefore = CpuMicros(CLOCK_PROCESS_CPUTIME_ID), threadBefore = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
    const long long before = bench::Allocations();
    s.renderer->Submit();
    allocs += bench::Allocations() - before;
    calling += CpuMicros(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
    ++frames;
    state.PauseTiming();
    glFinish();
    process += CpuMicros(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    state.ResumeTiming();
  }
  const DriverThreads end = DriverThreadTimes();
  Report(state, *s.renderer, allocs, frames);
  const double n = frames ? static_cast<double>(frames) : 1.0;
  state.counters["callingThread_us"] = calling / n;
  state.counters["glWorker_us"] = (end.glWorker - start.glWorker) / n;
  state.counters["rasterizer_us"] = (end.rasterizer - start.rasterizer) / n;
  state.counters["process_us"] = process / n;
}
BENCHMARK(BM_Submit)->Unit(benchmark::kMicrosecond);

// A frame submitted while the driver still works on the one before: with the
// threaded dispatch it is queued behind it, as long as nothing in it makes the
// calling thread wait for the driver (a large upload, a glGet). Wall time of
// the second submission, against the first's own cost above.
void BM_SubmitBehindAFrame(benchmark::State& state) {
  Setup& s = Shared();
  double wall = 0;
  long long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Play();
    s.renderer->BuildDrawList(s.scene(), kSize);
    glFinish();
    s.renderer->Submit();
    state.ResumeTiming();
    const double before = CpuMicros(CLOCK_MONOTONIC);
    s.renderer->Submit();
    wall += CpuMicros(CLOCK_MONOTONIC) - before;
    ++frames;
  }
  glFinish();
  state.counters["secondSubmitWall_us"] = frames ? wall / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_SubmitBehindAFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Per iteration, `step` untimed, then `scene()` drawn, swapped and finished, timed: the
// frames per second, the process's CPU per frame and the allocations of drawing;
// beside them the calling thread's CPU of the untimed step (the simulation and
// every component's update, the displays' texts and colours among them).
template <typename Step, typename SceneOf>
void TimeWholeFrames(benchmark::State& state, Setup& s, Step step, SceneOf scene) {
  long long allocs = 0, frames = 0;
  double process = 0, stepping = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double stepBefore = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
    step();
    stepping += CpuMicros(CLOCK_THREAD_CPUTIME_ID) - stepBefore;
    state.ResumeTiming();
    const double processBefore = CpuMicros(CLOCK_PROCESS_CPUTIME_ID);
    const long long before = bench::Allocations();
    s.renderer->Draw(scene(), kSize);
    allocs += bench::Allocations() - before;
    s.context.Swap();
    glFinish();
    process += CpuMicros(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    ++frames;
  }
  Report(state, *s.renderer, allocs, frames);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["process_ms"] = frames ? process / 1e3 / static_cast<double>(frames) : 0.0;
  state.counters["step_ms"] = frames ? stepping / 1e3 / static_cast<double>(frames) : 0.0;
}

// Whole frames on the software renderer, swapped, against the baseline below.
void BM_FightFrames(benchmark::State& state) {
  Setup& s = Shared();
  TimeWholeFrames(
      state, s, [&] { s.Play(); }, [&]() -> engine::Scene& { return s.scene(); });
}
BENCHMARK(BM_FightFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same whole frames of the training room with the hit and hurt boxes
// drawn, both sides on the computer. The frame meter, the input histories and
// the damage figures are the UI's (drawn by the window's UI pass, not this
// renderer): their cost here is their update in the step. The boxes once cost
// a third more than the fight's frame: thirty-odd spheres blended over the
// bodies at the finest detail their size on screen asked for, twice the
// fight's triangles for the software rasterizer; drawn at the coarsest, as
// shapes over everything are, they cost little more than the fight's own.
void BM_TrainingFrames(benchmark::State& state) {
  Setup& s = Shared();
  TimeWholeFrames(
      state, s, [&] { s.training.Frame(); }, [&]() -> engine::Scene& { return *s.training.activeScene(); });
}
BENCHMARK(BM_TrainingFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The baseline: an empty frame, cleared and swapped.
void BM_ClearAndSwap(benchmark::State& state) {
  Setup& s = Shared();
  long long frames = 0;
  const double processBefore = CpuMicros(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) {
    glViewport(0, 0, kSize.x, kSize.y);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.context.Swap();
    glFinish();
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["process_ms"] =
      frames ? (CpuMicros(CLOCK_PROCESS_CPUTIME_ID) - processBefore) / 1e3 / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_ClearAndSwap)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
