/*
 * Checks the smoothed frame time, the label's text and its place on the screen. The engine tests
 * run on a virtual clock of 60 frames a second, so each frame feeds the same time into the
 * average. The text test calls LabelText directly and needs no engine.
 */
#include "extras/FPSDisplay.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "services/Application.h"

namespace {

struct FPSDisplayTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::Scene& scene = engine.CreateScene("fps");
  extras::FPSDisplay& display = scene.CreateObject("FPSDisplay").AddComponent<extras::FPSDisplay>();
};

TEST_F(FPSDisplayTest, ASteadySixtyFramesASecondShowsSixteenPointSevenMsAndSixtyFps) {
  engine.RunFrames(1);
  EXPECT_NEAR(display.deltaTime, 0.1f / 60, 1e-6) << "the average starts at 0 and moves a tenth of the way";
  // After 300 frames the gap to the true frame time has shrunk by 0.9 to the power of 300, which
  // is practically nothing.
  engine.RunFrames(299);
  EXPECT_NEAR(display.deltaTime, 1.0f / 60, 1e-5);
  EXPECT_EQ(display.version, services::Application::Version());
  // One label after 300 frames: the list holds the labels of a single frame and does not grow.
  ASSERT_EQ(engine.guiLabels().size(), 1u);
  EXPECT_EQ(engine.guiLabels()[0].text, "16.7 ms (60 fps) Version: " + std::string(services::Application::Version()));
}

TEST_F(FPSDisplayTest, TheLabelRunsAlongTheTopAtTwoHundredthsOfTheScreenHeight) {
  struct Case {
    int width, height, expected;
  };
  // Integer division drops the fraction: 1080 * 2 / 100 is 21, and 49 pixels give 98 / 100, so 0.
  // At 50 the height first reaches 1.
  for (const Case& c : {Case{1920, 1080, 21}, Case{800, 49, 0}, Case{640, 50, 1}, Case{1280, 720, 14}}) {
    engine.screen() = {c.width, c.height};
    engine.RunFrames(1);
    ASSERT_EQ(engine.guiLabels().size(), 1u);
    const engine::GuiLabel& label = engine.guiLabels()[0];
    EXPECT_EQ(label.fontSize, c.expected) << c.height;
    EXPECT_EQ(label.height, static_cast<float>(c.expected)) << c.height;
    EXPECT_EQ(label.width, static_cast<float>(c.width));
    EXPECT_EQ(label.x, 0);
    EXPECT_EQ(label.y, 0);
    EXPECT_EQ(label.anchor, "UpperLeft");
    EXPECT_EQ(label.color, glm::vec4(0, 0, 0.5f, 1));
  }
}

TEST(FPSDisplayText, MillisecondsWithOneDecimalAndWholeFramesPerSecond) {
  struct Case {
    float deltaTime;
    const char* expected;
  };
  // 0.4 seconds makes 2.5 frames a second, a half that rounds up to 3; rounding to even would give
  // 2.
  for (const Case& c : {Case{1.0f / 60, "16.7 ms (60 fps) Version: v"}, Case{0.02f, "20.0 ms (50 fps) Version: v"},
                        Case{1.0f / 144, "6.9 ms (144 fps) Version: v"}, Case{0.3f, "300.0 ms (3 fps) Version: v"},
                        Case{0.4f, "400.0 ms (3 fps) Version: v"}, Case{0, "0.0 ms (\u221E fps) Version: v"}})
    EXPECT_EQ(extras::FPSDisplay::LabelText(c.deltaTime, "v"), c.expected) << c.deltaTime;
}

}  // namespace
