// A training session with every overlay on (the frame meter, both input
// histories, the damage figures, the boxes), with moves, resets, a recording
// and its playback, allocates nothing per frame once it runs: training's
// state is fixed size and the display reuses its texts. The blows stay out of
// reach, because a landed or blocked blow allocates in the fight itself.
// Every allocation of this test program is counted, so it runs alone.
#include <gtest/gtest.h>

#include "bench/AllocationCount.h"
#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/training/TrainingScreen.h"
#include "engine/Engine.h"

namespace {

TEST(TrainingFrames, AllocateNothingWithEveryOverlayOn) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine.SetService(std::make_shared<content::LaunchOptions>());
  content::RegisterTrainingScenes(engine.catalog());
  ASSERT_TRUE(engine.LoadScene("training"));
  engine.Frame();
  auto& screen = *engine.activeScene()->FindByPath("Training")->GetComponent<content::TrainingScreen>();
  screen.SetBoxes(true);
  // Side 1 jabs, kicks, steps and guards out of reach, resets, records a
  // string for the dummy and plays it back, again and again.
  auto& keys = engine.input();
  auto press = [&](int k) {
    const int t = k % 300;
    const char* key = nullptr;
    if (t == 0) key = "r";
    if (t == 10 || t == 200) key = "z";
    if (t == 40) key = "x";
    if (t == 80) key = "q";  // recording: the dummy takes the keys
    if (t == 90 || t == 110) key = "z";
    if (t == 100) key = "down";
    if (t == 130) key = "q";
    if (t == 140) key = "w";  // the dummy plays it back
    if (t == 220) key = "left";
    for (const char* held : {"r", "z", "x", "q", "w", "down", "left"}) keys.ReleaseKey(held);
    if (key) keys.PressKey(key);
  };
  for (int k = 0; k < 600; ++k) {
    press(k);
    engine.Frame();
  }
  const int whiffsBefore = screen.round->fighter1->whiffs() + screen.round->fighter2->whiffs();
  const long long before = bench::Allocations();
  for (int k = 600; k < 1500; ++k) {
    press(k);
    engine.Frame();
  }
  const long long allocated = bench::Allocations() - before;
  EXPECT_EQ(allocated, 0) << "heap allocations over 900 frames of training with every overlay on";
  EXPECT_GT(screen.round->fighter1->whiffs() + screen.round->fighter2->whiffs(), whiffsBefore + 8)
      << "the stretch had moves, the dummy's played back among them";
  EXPECT_EQ(screen.round->fighter2->hitsTaken(), 0);
  EXPECT_TRUE(screen.boxes->shown);
}

}  // namespace
