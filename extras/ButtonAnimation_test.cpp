/*
 * Steps the press animation frame by frame and compares the object's scale with the expected
 * growth. The virtual clock ties one fixed step to one frame, so RunFrames counts animation steps
 * exactly.
 */
#include "extras/ButtonAnimation.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace {

struct ButtonAnimationTest : ::testing::Test {
  // 50 frames a second: exactly one fixed step per frame.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("arrows");
  engine::GameObject& arrow = scene.CreateObject("UI-arrow-right");
  extras::ButtonAnimation* animation = nullptr;

  ButtonAnimationTest() {
    // Set before the component is added, because Awake reads the resting size from it. The three
    // values differ so that mixed-up axes are noticed, and the z of 7 shows that a press sets z to
    // 1.
    arrow.transform().SetLocalScale({2, 3, 7});
    animation = &arrow.AddComponent<extras::ButtonAnimation>();
  }
  glm::vec3 scale() const { return arrow.transform().localScale(); }
};

TEST_F(ButtonAnimationTest, APressHalvesTheObjectWhichGrowsBackForFiveStepsAndSnapsOnTheSixth) {
  EXPECT_EQ(animation->initial_size_x, 2);
  EXPECT_EQ(animation->initial_size_y, 3);
  animation->Go();
  EXPECT_TRUE(animation->GO);
  EXPECT_EQ(scale(), glm::vec3(1, 1.5f, 1));
  // 1.5 grows to about 2.62 after four steps and 3.017 after five. That is past 3, so the sixth
  // step snaps back to the exact size.
  float expectedY = 1.5f;
  for (int step = 1; step <= 5; ++step) {
    engine.RunFrames(1);
    expectedY *= 1.15f;
    EXPECT_NEAR(scale().y, expectedY, 1e-5) << "step " << step;
    EXPECT_TRUE(animation->GO);
  }
  EXPECT_NEAR(scale().y / 3, 1.0057, 1e-3);
  engine.RunFrames(1);
  EXPECT_EQ(scale(), glm::vec3(2, 3, 1));
  EXPECT_FALSE(animation->GO);
  engine.RunFrames(5);
  EXPECT_EQ(scale(), glm::vec3(2, 3, 1)) << "at rest it leaves the scale alone";
}

TEST_F(ButtonAnimationTest, APressDuringTheAnimationStartsItAgainFromHalfSize) {
  animation->Go();
  engine.RunFrames(3);
  // Half of the stored size, not of the current one, so repeated presses do not shrink the object
  // further.
  arrow.SendMessage("Go");
  EXPECT_EQ(scale(), glm::vec3(1, 1.5f, 1));
  engine.RunFrames(6);
  EXPECT_EQ(scale(), glm::vec3(2, 3, 1));
}

TEST_F(ButtonAnimationTest, AnswersGoAndNothingElse) {
  engine::LogCapture log(engine.log());
  arrow.SendMessage("Go");
  EXPECT_EQ(log.Count(engine::LogLevel::Error), 0u);
  arrow.SendMessage("Stop");
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "SendMessage Stop has no receiver!"));
}

}  // namespace
