/*
 * Runs a fight frame by frame and checks when objects carrying the script are switched off. Spawn
 * puts an object under the fight root and on the framework's list, and RunToFightFrame then moves
 * the fight on to the frame of interest.
 */
#include "extras/DestroyScript.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "framework/FightFramework.h"

namespace {

struct DestroyScriptTest : ::testing::Test {
  // 50 frames a second: one fixed step, so one fight frame, per frame.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("fight");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();

  engine::GameObject& Spawn(const char* name) {
    engine::GameObject& o = scene.CreateObject(name, &fw.fightRoot().transform());
    // The object joins the framework's list before another frame runs, so it is already known
    // there when the script's Start hands over the frame.
    o.AddComponent<extras::DestroyScript>();
    fw.AddSpawnedObject(o);
    return o;
  }
  // Needs a started fight, since it loops until the counter arrives. It returns at once if the
  // frame has already been reached.
  void RunToFightFrame(std::int64_t frame) {
    while (fw.currentFightFrame() < frame) engine.RunFrames(1);
  }
};

TEST_F(DestroyScriptTest, TheDefaultKeepsASpawnedObjectUpToFightFrameThirty) {
  fw.StartFight();
  engine::GameObject& early = Spawn("early");
  RunToFightFrame(30);
  ASSERT_EQ(fw.spawnedObjects().size(), 1u);
  EXPECT_EQ(fw.spawnedObjects()[0].destructionFrame, 30);
  // Frame 30 is the last active one; the object goes off at 31.
  EXPECT_TRUE(early.activeSelf());
  RunToFightFrame(31);
  EXPECT_FALSE(early.activeSelf());
}

TEST_F(DestroyScriptTest, AnObjectSpawnedAfterTheFrameIsDeactivatedAtTheNextPass) {
  fw.StartFight();
  RunToFightFrame(40);
  engine::GameObject& late = Spawn("late");
  engine.RunFrames(1);
  EXPECT_EQ(fw.currentFightFrame(), 41);
  EXPECT_FALSE(late.activeSelf());
}

TEST_F(DestroyScriptTest, ObjectsTheFrameworkDidNotSpawnAreLeftAlone) {
  fw.StartFight();
  engine::GameObject& own = scene.CreateObject("own");
  // With frame 0 already behind the fight, a listed object would be off long before frame 5.
  own.AddComponent<extras::DestroyScript>().destroyTime = 0;
  RunToFightFrame(5);
  EXPECT_TRUE(own.activeSelf());
  EXPECT_TRUE(fw.spawnedObjects().empty());

  // Nor does a scene without a framework mind.
  engine::Scene& bare = engine.CreateScene("bare");
  engine::GameObject& lone = bare.CreateObject("lone");
  lone.AddComponent<extras::DestroyScript>();
  // Forty frames go well past the default of 30.
  engine.RunFrames(40);
  EXPECT_TRUE(lone.activeSelf());
}

}  // namespace
