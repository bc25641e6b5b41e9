/*
 * Checks two components that follow another object: one copies the fighter's mirroring into its
 * own scale, the other keeps a particle at an anchor. Each test sets up the objects, runs single
 * frames and compares transforms exactly. With one fixed step per frame, the mirror's search step
 * and its first writing step can be seen separately.
 */
#include "appearance/MirrorTransform.h"

#include <gtest/gtest.h>

#include "appearance/StickyParticle.h"
#include "engine/Engine.h"

using namespace appearance;

namespace {

// 50 frames per second: one fixed step per frame.
struct FixedStepTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("t");
};

TEST_F(FixedStepTest, MirrorTransformLooksUpTheAnimatorFirstThenWritesTheWholeScale) {
  auto& fighter = scene.CreateObject("Player1");
  auto& animator = fighter.AddComponent<framework::FighterAnimator>();
  auto& prop = scene.CreateObject("Prop", &fighter.transform());
  // A size other than 1 makes the first write visible, even on the axes that are not mirrored.
  prop.transform().SetLocalScale({2, 2, 2});
  auto& mirror = prop.AddComponent<MirrorTransform>();
  mirror.root = fighter.transform();
  mirror.mirrorX = true;
  animator.SetMirror(true);
  // This step finds the animator and returns, although the mirror is already on.
  engine.Frame();
  EXPECT_EQ(mirror.cachedAnimator.get(), &animator);
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(2, 2, 2)) << "the first step only looks";
  engine.Frame();
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(-1, 1, 1));
  animator.SetMirror(false);
  // With no axis chosen the component still writes, so the -1 from the step before does not stay.
  mirror.mirrorX = false;
  engine.Frame();
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(1, 1, 1)) << "all flags clear reset the scale";
  mirror.mirrorY = mirror.mirrorZ = true;
  animator.SetMirror(true);
  engine.Frame();
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(1, -1, -1));
}

TEST_F(FixedStepTest, MirrorTransformWithoutAnAnimatorKeepsLookingAndLeavesTheScale) {
  auto& fighter = scene.CreateObject("Player1");
  auto& prop = scene.CreateObject("Prop", &fighter.transform());
  prop.transform().SetLocalScale({3, 3, 3});
  auto& mirror = prop.AddComponent<MirrorTransform>();
  mirror.root = fighter.transform();
  mirror.mirrorX = true;
  // Each of these steps searches again and finds nothing, and none of them may touch the scale.
  engine.RunFrames(3);
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(3, 3, 3));
  fighter.AddComponent<framework::FighterAnimator>().SetMirror(true);
  // The step that finds the late animator still writes nothing; the scale changes one frame after.
  engine.Frame();
  EXPECT_NE(mirror.cachedAnimator.get(), nullptr);
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(3, 3, 3));
  engine.Frame();
  EXPECT_EQ(prop.transform().localScale(), glm::vec3(-1, 1, 1));
}

TEST_F(FixedStepTest, AStickyParticleFollowsItsAnchorWithTheOffsetInItsParentsSpace) {
  auto& anchor = scene.CreateObject("Hand");
  anchor.transform().SetPosition({1, 2, 3});
  auto& atOrigin = scene.CreateObject("Spark");
  // Without a parent the offset is in world units: x is 1 + 0.5 = 1.5.
  atOrigin.AddComponent<StickyParticle>().Initialize(anchor.transform(), {0.5f, 0, 0});
  auto& parent = scene.CreateObject("FightRoot");
  parent.transform().SetPosition({10, 0, 0});
  parent.transform().SetLocalScale({2, 2, 2});
  auto& scaled = scene.CreateObject("Trail", &parent.transform());
  // In the parent's space the anchor (1, 2, 3) lies at (-4.5, 1, 1.5). The offset makes x -4, and
  // back in the world that is 10 + 2 * -4 = 2.
  scaled.AddComponent<StickyParticle>().Initialize(anchor.transform(), {0.5f, 0, 0});
  auto& idle = scene.CreateObject("Idle");
  idle.transform().SetPosition({7, 7, 7});
  // Initialize is left out on purpose, so this one has no anchor to follow.
  idle.AddComponent<StickyParticle>();
  engine.Frame();
  EXPECT_EQ(atOrigin.transform().position(), glm::vec3(1.5f, 2, 3));
  EXPECT_EQ(scaled.transform().position(), glm::vec3(2, 2, 3)) << "half a unit of the parent's space is a whole unit";
  EXPECT_EQ(idle.transform().position(), glm::vec3(7, 7, 7)) << "never initialized: does nothing";

  anchor.transform().SetPosition({0, 0, 0});
  engine.Frame();
  EXPECT_EQ(atOrigin.transform().position(), glm::vec3(0.5f, 0, 0));
  // With the anchor gone, the spark must neither jump to the origin nor move by its offset again.
  scene.Destroy(anchor);
  engine.Frame();
  engine.Frame();
  EXPECT_EQ(atOrigin.transform().position(), glm::vec3(0.5f, 0, 0)) << "stays where it was last put";
}

}  // namespace
