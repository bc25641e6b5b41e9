/*
 * Runs the component in an engine on a virtual clock to check the frame on which its object goes,
 * and that a zero delay keeps it.
 */
#include "extras/SelfDestruct.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace {

struct SelfDestructTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::Scene& scene = engine.CreateScene("selfdestruct");
};

TEST_F(SelfDestructTest, RemovesItsObjectTheGivenSecondsAfterItStarted) {
  // Started a little after the scene, so the delay counts from the start.
  engine.RunFrames(30);
  engine::GameObject& object = scene.CreateObject("fx");
  object.AddComponent<extras::SelfDestruct>();
  engine::Ref<engine::GameObject> ref(object);
  engine.RunFrames(1);  // starts here
  // The clock makes 60 frames a second, so the default 4 s is 240 frames: after 239 the object is
  // still there, and the next frame removes it.
  engine.RunFrames(239);
  EXPECT_TRUE(ref) << "3.98 s after the start";
  engine.RunFrames(1);
  EXPECT_FALSE(ref) << "4 s after the start";
}

TEST_F(SelfDestructTest, ZeroKeepsTheObjectForGood) {
  engine::GameObject& object = scene.CreateObject("keeper");
  object.AddComponent<extras::SelfDestruct>().selfdestruct_in = 0;
  engine::Ref<engine::GameObject> ref(object);
  engine.RunSeconds(60);
  EXPECT_TRUE(ref);
}

}  // namespace
