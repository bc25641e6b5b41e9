// The fight camera: both fighters wholly in view wherever they stand, never a
// look past the stage's ends, smooth and still, and nothing of the fight changed.
#include "content/fight/FightCamera.h"
#include "content/testing/FightSceneStart.h"

#include <gtest/gtest.h>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/Transform.h"
#include "framework/fight/FighterController.h"

namespace {

using content::CameraFraming;
using content::FightCameraSettings;

// The part of the fighters' plane the framing shows.
struct Span {
  float lo, hi;
};
Span Shown(const FightCameraSettings& s, CameraFraming f) {
  const float w = s.HalfWidthAt(f.distance);
  return {f.x - w, f.x + w};
}

TEST(FightCameraFraming, HoldsBothFightersWithTheMarginAndNothingPastTheStagesEnds) {
  const FightCameraSettings s;
  const float reach = s.bodyReach + s.screenMargin, edge = s.stageHalfWidth;
  struct Case {
    const char* what;
    float x1, x2;
  };
  const Case cases[] = {
      {"close in the middle", -0.4f, 0.4f}, {"the start", -1.5f, 1.5f}, {"both at the right end", 3.36f, 4},
      {"both at the left end", -4, -3.36f}, {"at the two ends", -4, 4}, {"one at an end, one in the middle", 0, 4},
      {"passed each other", 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CameraFraming f = content::TargetFraming(s, c.x1, c.x2);
    const Span shown = Shown(s, f);
    EXPECT_GE(f.distance, s.closest - 1e-4f);
    EXPECT_LE(shown.lo, std::min(c.x1, c.x2) - reach + 1e-3f) << "the left fighter and his margin";
    EXPECT_GE(shown.hi, std::max(c.x1, c.x2) + reach - 1e-3f) << "the right fighter and his margin";
    EXPECT_GE(shown.lo, -s.viewLimit() - 1e-3f) << "nothing past the left end";
    EXPECT_LE(shown.hi, s.viewLimit() + 1e-3f) << "nothing past the right end";
    EXPECT_EQ(f, content::KeepInView(s, f, c.x1, c.x2)) << "a target framing needs no correction";
  }
  // Close together they are seen close up, centred between them.
  const CameraFraming close = content::TargetFraming(s, -0.4f, 0.4f);
  EXPECT_FLOAT_EQ(close.distance, s.closest);
  EXPECT_FLOAT_EQ(close.x, 0);
  // The farther apart, the farther back.
  EXPECT_GT(content::TargetFraming(s, -4, 4).distance, content::TargetFraming(s, -1.5f, 1.5f).distance);
  // At an end the picture stops short of the midpoint rather than look past the end.
  EXPECT_LT(content::TargetFraming(s, 3.36f, edge).x, (3.36f + edge) / 2);
}

TEST(FightCameraFraming, AFramingLeftBehindIsPulledOverSoThatBothFightersStayInView) {
  const FightCameraSettings s;
  // The picture still on the middle while both fighters are at the right end, and too close.
  const CameraFraming f = content::KeepInView(s, {0, s.closest}, 3.36f, 4);
  const Span shown = Shown(s, f);
  EXPECT_GE(shown.hi, 4 + s.bodyReach - 1e-3f);
  EXPECT_LE(shown.lo, 3.36f - s.bodyReach + 1e-3f);
  EXPECT_LE(shown.hi, s.viewLimit() + 1e-3f);
  // A framing far too far back comes in to the farthest the stage allows.
  EXPECT_LE(Shown(s, content::KeepInView(s, {0, 100}, -1, 1)).hi, s.viewLimit() + 1e-3f);
}

struct FightCameraScene : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  FightCameraScene() {
    auto launch = std::make_shared<content::LaunchOptions>();
    launch->values["p2"] = "script";  // side 2 stands still
    engine.SetService(launch);
    content::RegisterFightScenes(engine.catalog());
  }
  engine::Scene& scene() { return *engine.activeScene(); }
  framework::FighterController& Fighter(int side) {
    return *scene().FindByPath(side == 1 ? "Player1" : "Player2")->GetComponent<framework::FighterController>();
  }
  content::FightCamera& Camera() { return *scene().FindComponent<content::FightCamera>(); }
  glm::vec3 CameraPosition() { return Camera().transform().position(); }
  // Both fighters with their reach in the part of the plane the camera shows now.
  bool BothInView() {
    const auto& s = Camera().settings;
    const glm::vec3 p = CameraPosition();
    // Measured at the nearer fighter's depth, where the picture is narrowest.
    const float nearest = std::min(Fighter(1).transform().position().z, Fighter(2).transform().position().z);
    const float w = s.HalfWidthAt(nearest - p.z);
    const float lo = std::min(Fighter(1).x(), Fighter(2).x()) - s.bodyReach;
    const float hi = std::max(Fighter(1).x(), Fighter(2).x()) + s.bodyReach;
    return p.x - w <= lo + 1e-3f && p.x + w >= hi - 1e-3f;
  }
};

TEST_F(FightCameraScene, FollowsAFighterWalkingToAnEndSmoothlyKeepingBothInViewThenHoldsStill) {
  ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
  engine.RunFrames(3);
  ASSERT_TRUE(scene().FindComponent<content::FightCamera>()) << "the stage's camera follows the fight";
  EXPECT_TRUE(BothInView());
  const glm::vec3 before = CameraPosition();
  float largestStep = 0;
  glm::vec3 last = before;
  for (int i = 0; i < 400; ++i) {
    // Side 2 walks to the right end.
    if (i % 10 == 0 && i < 120) engine.input().PressKey("l");
    engine.Frame();
    engine.input().ReleaseKey("l");
    ASSERT_TRUE(BothInView()) << "frame " << i;
    largestStep = std::max(largestStep, glm::length(CameraPosition() - last));
    EXPECT_GE(CameraPosition().x, last.x) << "frame " << i << ": it never swings back while the fighter walks one way";
    last = CameraPosition();
  }
  ASSERT_FLOAT_EQ(Fighter(2).x(), Fighter(2).stageHalfWidth) << "side 2 stands at the end";
  EXPECT_GT(last.x, before.x + 0.5f) << "the picture moved over towards the right end";
  EXPECT_LT(last.z, before.z - 0.3f) << "and pulled back to hold them both";
  EXPECT_LT(largestStep, glm::length(last - before) / 20) << "in many small steps, not a jump";
  const content::CameraFraming settled = Camera().framing();
  engine.RunFrames(30);
  EXPECT_EQ(CameraPosition(), last) << "nothing moves, so the picture holds exactly still";
  EXPECT_EQ(Camera().framing(), settled);

  // Thrown there at once, a fighter is in the picture from the very next frame.
  Fighter(1).ResetForRound(-4);
  engine.Frame();
  EXPECT_TRUE(BothInView());

  // Side 2 sidesteps out of the screen, towards the camera, twice: the picture steps back with it.
  for (int i = 0; i < 60; ++i) {
    if (i % 25 == 0) {
      engine.input().PressKey("k");
      engine.input().PressKey("h");
    }
    engine.Frame();
    engine.input().ReleaseKey("h");
    engine.input().ReleaseKey("k");
    ASSERT_TRUE(BothInView()) << "frame " << i;
  }
  EXPECT_LT(Fighter(2).z(), -1.f) << "side 2 stands near the camera";
  engine.RunFrames(120);
  EXPECT_GE(Fighter(2).transform().position().z - CameraPosition().z, Camera().framing().distance - 1e-3f)
      << "once settled, no nearer the camera than the framing's distance";
}

TEST(FightCameraChecksums, TheFightIsTheSameWithOrWithoutTheCamera) {
  auto run = [](bool withCamera) {
    engine::Engine e{std::make_unique<engine::VirtualClock>(60)};
    content::RegisterFightScenes(e.catalog());
    content::testing::LoadFightAndOpenRound(e);
    e.RunFrames(1);
    if (!withCamera) e.activeScene()->Destroy(*e.activeScene()->FindComponent<content::FightCamera>());
    for (int i = 0; i < 300; ++i) {
      if (i % 15 == 0) e.input().PressKey(i % 45 == 0 ? "z" : "right");
      e.Frame();
      e.input().ReleaseKey("right");
      e.input().ReleaseKey("z");
    }
    return e.activeScene()->FindComponent<framework::FightRound>()->StateChecksum();
  };
  EXPECT_EQ(run(true), run(false));
}

}  // namespace
