/*
 * Checks frame timing, scene loading, events, input and floating-point rounding. The engine tests
 * run on a virtual clock and step the frames themselves, so elapsed time follows from the clock's
 * rate and the number of frames, not from the speed of the machine.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Event.h"
#include "engine/StrictFloat.h"

using namespace engine;

namespace {

class StepCounter : public Component {
 public:
  int fixed = 0, frames = 0;

 protected:
  void FixedUpdate() override { ++fixed; }
  void Update() override { ++frames; }
};

TEST(EngineTime, FixedStepsFollowTheVirtualClockExactly) {
  struct Case {
    int fps;
    int frames;
    float timeScale;
    int fixedSteps;
  };
  // The expected counts follow from a 20 ms step: 48 frames at 60 fps last 0.8 s and give 40
  // steps, while 60 frames at half scale last 0.5 s and give 25. At scale zero no fixed step runs,
  // yet Update still runs every frame.
  for (const Case& c : {Case{60, 48, 1, 40}, Case{30, 30, 1, 50}, Case{50, 10, 1, 10}, Case{120, 12, 1, 5},
                        Case{60, 60, 0.5f, 25}, Case{60, 60, 0, 0}}) {
    Engine engine(std::make_unique<VirtualClock>(c.fps));
    engine.time().SetTimeScale(c.timeScale);
    Scene& s = engine.CreateScene("t");
    auto& counter = s.CreateObject("o").AddComponent<StepCounter>();
    engine.RunFrames(c.frames);
    EXPECT_EQ(counter.fixed, c.fixedSteps) << c.fps << " fps, " << c.frames << " frames, scale " << c.timeScale;
    EXPECT_EQ(counter.frames, c.frames);
    EXPECT_EQ(engine.time().frameCount(), c.frames);
  }
}

TEST(EngineTime, TimeSinceLevelLoadRestartsWithEachScene) {
  // At ten frames a second each delta is 0.1 s, below the engine's clamp, so five frames make 0.5
  // s.
  Engine engine(std::make_unique<VirtualClock>(10));
  engine.catalog().Add("a", 0, [](Scene&) {});
  engine.catalog().Add("b", 1, [](Scene&) {});
  engine.LoadScene("a");
  engine.RunFrames(5);
  EXPECT_NEAR(engine.time().timeSinceLevelLoad(), 0.5, 1e-9);
  engine.LoadScene(1);
  EXPECT_EQ(engine.activeScene()->name(), "b");
  EXPECT_EQ(engine.time().timeSinceLevelLoad(), 0);
  // Switching scenes leaves the last frame's delta as it was.
  EXPECT_NEAR(engine.time().unscaledDeltaTime(), 0.1, 1e-6);
}

TEST(EngineScenes, AsyncLoadHoldsActivationUntilAllowed) {
  Engine engine;
  engine.catalog().Add("start", 0, [](Scene& s) { s.CreateObject("gate"); });
  engine.catalog().Add("main", 1, [](Scene& s) { s.CreateObject("menu"); });
  engine.LoadScene(0);
  auto load = engine.LoadSceneAsync(1);
  load->allowSceneActivation = false;
  // Progress reaches 0.9 on the second frame; the other three show that it holds there.
  engine.RunFrames(5);
  EXPECT_FLOAT_EQ(load->progress(), 0.9f);
  EXPECT_FALSE(load->isDone());
  EXPECT_EQ(engine.activeScene()->buildIndex(), 0);
  load->allowSceneActivation = true;
  // One frame is enough: the load completes and its scene is activated before Frame returns.
  engine.Frame();
  EXPECT_TRUE(load->isDone());
  EXPECT_NE(engine.activeScene()->Find("menu"), nullptr);

  LogCapture log(engine.log());
  EXPECT_FALSE(engine.LoadScene(7));
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
}

TEST(EngineEvent, SubscribersChangedDuringARaiseTakeEffectNextTime) {
  Event<int> ev;
  std::vector<int> seen;
  int second = 0;
  int first = ev.Subscribe([&](int v) {
    seen.push_back(v);
    // Captured by reference, because the id is assigned only after this handler has been
    // subscribed.
    ev.Unsubscribe(second);
  });
  second = ev.Subscribe([&](int v) { seen.push_back(v * 10); });
  ev.Raise(1);
  ev.Raise(2);
  // The first raise calls both handlers from its snapshot, giving 1 and 10; the next finds only
  // the first, giving 2.
  EXPECT_EQ(seen, (std::vector<int>{1, 10, 2}));
  ev.Unsubscribe(first);
  EXPECT_TRUE(ev.empty());
}

TEST(EngineInput, KeysAndPointerAreNewsForOneFrame) {
  Engine engine;
  engine.CreateScene("t");
  engine.input().PressKey("z");
  engine.input().PressPointer();
  EXPECT_TRUE(engine.inputMapping().GetKeyDown("z"));
  EXPECT_TRUE(engine.inputMapping().GetMouseButtonDown(0));
  engine.Frame();
  // The end of the frame clears the press but not the held state.
  EXPECT_FALSE(engine.inputMapping().GetKeyDown("z"));
  EXPECT_TRUE(engine.inputMapping().GetKey("z"));
  engine.input().ReleaseKey("z");
  EXPECT_TRUE(engine.inputMapping().GetKeyUp("z"));
  EXPECT_TRUE(IsKeyName("return"));
  EXPECT_FALSE(IsKeyName("Z"));
}

}  // namespace

TEST(StrictFloat, ThisBuildRoundsEveryMultiplyAndAddOnItsOwn) {
  // Where the CPU has a fused multiply-add (ARM, x86 with -mfma), a build that
  // contracted a*b+c would compute other fights than the rest.
  EXPECT_FALSE(engine::FusesMultiplyAdd());
}
