/*
 * Checks when tasks advance, using a component whose coroutines log their steps or call back when
 * done. Whole frames on a 60 fps virtual clock drive the scheduler.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"

using namespace engine;

namespace {

class Runner : public Component {
 public:
  std::vector<std::string> steps;

  Task WaitFrames(int n) {
    steps.push_back("begin");
    for (int i = 0; i < n; ++i) co_await NextFrame(engine());
    steps.push_back("end");
  }
  Task WaitSeconds(double s, std::function<void()> done) {
    co_await WaitForSeconds(engine(), s);
    done();
  }
  Task Child() {
    steps.push_back("child");
    co_await NextFrame(engine());
    steps.push_back("child done");
  }
  Task Parent() {
    co_await Child();
    steps.push_back("parent done");
  }
};

struct TaskTest : ::testing::Test {
  Engine engine{std::make_unique<VirtualClock>(60)};
  Scene& scene = engine.CreateScene("test");
  GameObject& obj = scene.CreateObject("o");
  Runner& r = obj.AddComponent<Runner>();
};

TEST_F(TaskTest, FirstStepRunsInsideTheStartingCallThenOnePerFrame) {
  r.StartTask(r.WaitFrames(2));
  EXPECT_EQ(r.steps, (std::vector<std::string>{"begin"}));
  // This frame ends the first wait, and the loop at once begins a second, so nothing is logged
  // yet.
  engine.Frame();
  EXPECT_EQ(r.steps.size(), 1u);
  engine.Frame();
  EXPECT_EQ(r.steps.back(), "end");
  engine.Frame();
  EXPECT_EQ(r.runningTasks(), 0u);
}

TEST_F(TaskTest, SecondsFollowGameTime) {
  bool done = false;
  r.StartTask(r.WaitSeconds(0.8, [&] { done = true; }));
  // 47 frames are about 0.783 s. Frame 48 is 48'000'000'000 / 60 = 800'000'000 ns, just what the
  // wait asks for.
  engine.RunFrames(47);
  EXPECT_FALSE(done);
  engine.Frame();  // frame 48 ends at exactly 0.8 s
  EXPECT_TRUE(done);
}

TEST_F(TaskTest, DestroyingTheOwnerEndsTheTaskWithoutCallback) {
  bool done = false;
  r.StartTask(r.WaitSeconds(0.1, [&] { done = true; }));
  EXPECT_EQ(engine.scheduler().waiting(), 1u);
  scene.Destroy(obj);
  engine.Frame();
  EXPECT_EQ(engine.scheduler().waiting(), 0u) << "the waiter left with the destroyed frame";
  // Twenty frames are a third of a second, well past the 0.1 s wait, so a surviving task would
  // have called back.
  engine.RunFrames(20);
  EXPECT_FALSE(done);
}

TEST_F(TaskTest, AwaitedTaskResumesItsParent) {
  r.StartTask(r.Parent());
  EXPECT_EQ(r.steps, (std::vector<std::string>{"child"}));
  // One frame is enough for both steps: the child's final suspend hands control straight to the
  // parent.
  engine.Frame();
  EXPECT_EQ(r.steps, (std::vector<std::string>{"child", "child done", "parent done"}));
}

}  // namespace
