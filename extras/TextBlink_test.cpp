/*
 * Steps an engine on a virtual clock and compares the text's colour with the sine worked out
 * separately, first frame by frame and then as a count over a whole cycle.
 */
#include "extras/TextBlink.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"

namespace {

struct TextBlinkTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::Scene& scene = engine.CreateScene("blink");
  ui::Text& text = scene.CreateObject("textBlink").AddComponent<ui::Text>();
  extras::TextBlink& blink = scene.CreateObject("blinker").AddComponent<extras::TextBlink>();

  // The text must be set before the first frame, because Start reads its alpha.
  TextBlinkTest() { blink.textBlink = text; }
};

TEST_F(TextBlinkTest, TakesTheStartAlphaAndSwingsABlackTextOnTheSine) {
  text.color = {0.2f, 0.4f, 0.6f, 0.25f};
  blink.amplitude = 2;
  blink.period = 0.5f;
  engine.RunFrames(1);
  EXPECT_FLOAT_EQ(blink.startAlpha, 0.25f);
  for (int frame = 2; frame <= 90; ++frame) {
    engine.RunFrames(1);
    const double t = engine.time().timeSinceLevelLoad();
    EXPECT_EQ(glm::vec3(text.color), glm::vec3(0, 0, 0));
    EXPECT_NEAR(text.color.a, 2 * std::sin(t / 0.5) + 0.25, 1e-5) << "frame " << frame;
  }
}

TEST_F(TextBlinkTest, WithStartAlphaOneTheTextIsOpaqueWheneverTheSineIsNotNegative) {
  text.color.a = 1;
  // One whole cycle with the defaults: 2 pi x 5 s.
  int opaqueFrames = 0, hiddenFrames = 0;
  // One cycle is 31.4 s, or about 1885 frames at 60 a second, so 1900 covers it.
  for (int frame = 0; frame < 1900; ++frame) {
    engine.RunFrames(1);
    const double sine = std::sin(engine.time().timeSinceLevelLoad() / 5);
    if (sine >= 0) {
      EXPECT_GE(text.color.a, 1.0f);
    }
    if (text.color.a >= 1) ++opaqueFrames;
    if (text.color.a <= 0) ++hiddenFrames;
  }
  // Blinks rather than pulses: fully visible or fully gone almost all the time.
  EXPECT_GT(opaqueFrames, 900);
  // Alpha is 10 x sine + 1, so it reaches 0 once the sine is at -0.1. That takes about 30 frames
  // at each end of the 942 negative ones, leaving some 882 hidden.
  EXPECT_GT(hiddenFrames, 850);
}

}  // namespace
