// The fight as a player sees it on the screen: drawn into an offscreen
// window, then looked at by properties that hold on any GPU (colours in the
// region a fighter's body projects to) and against a small reference image.
//
// Refresh the reference image after a deliberate change of the looks:
//   FG_UPDATE_REFERENCE=1 SDL_VIDEODRIVER=offscreen build/content/fight/content_fight_picture_tests
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "appearance/CharacterAura.h"
#include "appearance/CostumeManager.h"
#include "appearance/DestructibleClothing.h"
#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/fight/Looks.h"
#include "content/testing/FightSceneStart.h"
#include "engine/Physics.h"
#include "framework/fight/FighterController.h"
#include "gl/testing/ScenePictureTest.h"

namespace {

// Both corners are inclusive pixel coordinates, so every loop over a Rect runs to `<=` max, and a
// Rect whose min equals its max still covers one pixel.
struct Rect {
  glm::ivec2 min, max;
};

// Four bytes a pixel, row after row. At drops the fourth byte and scales the others to 0..1. It
// checks no bounds, so the caller must keep x and y inside `size`; Region clamps its corners for
// that reason.
struct Picture {
  glm::ivec2 size;
  std::vector<std::uint8_t> rgba;
  glm::vec3 At(int x, int y) const {
    const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * size.x + x) * 4)];
    return glm::vec3(p[0], p[1], p[2]) / 255.f;
  }
};

// The same hue and saturation, whatever the light: chromaticity close, and not too dark to tell.
bool LooksLike(glm::vec3 pixel, glm::vec3 color) {
  // Dividing by the sum of the channels takes the brightness out. A jacket of (0.6, 0.2, 0.2) and
  // its shaded pixel (0.3, 0.1, 0.1) both become (0.6, 0.2, 0.2) and match, while a grey pixel
  // becomes a third in each channel, about 0.33 away, and does not.
  const float sum = pixel.r + pixel.g + pixel.b;
  // In a dark pixel the rounding to whole bytes shifts the ratios strongly, and a black one would
  // divide by zero.
  if (sum < 0.2f) return false;
  return glm::length(pixel / sum - color / (color.r + color.g + color.b)) < 0.05f;
}

bool Whitish(glm::vec3 p) {
  // The spread between the channels is measured against the brightest one, so a shaded white still
  // passes: (0.8, 0.75, 0.7) has a spread of 0.1 against a limit of 0.144, whereas (0.8, 0.7, 0.6)
  // has 0.2 and fails.
  const float lo = std::min({p.r, p.g, p.b}), hi = std::max({p.r, p.g, p.b});
  return hi > 0.45f && hi - lo < 0.18f * hi;
}

struct FightPicturesTest : gl::testing::ScenePictureTest {
  void SetUp() override {
    ScenePictureTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failed base SetUp has to be
    // noticed here before the engine is used.
    if (HasFatalFailure()) return;
    // The launch options and the scene catalog go in before the fight is loaded, because loading
    // is what reads them.
    auto launch = std::make_shared<content::LaunchOptions>();
    launch->values["p2"] = "script";  // side 2 stands still
    engine.SetService(launch);
    content::RegisterFightScenes(engine.catalog());
    ASSERT_TRUE(content::testing::LoadFightAndOpenRound(engine));
    for (int i = 0; i < 5; ++i) engine.Frame();
  }
  engine::Scene& scene() { return *engine.activeScene(); }
  engine::GameObject& Fighter(int side) { return *scene().FindByPath(side == 1 ? "Player1" : "Player2"); }

  // The qualifier reaches the base class's Shoot, which this one hides. The bare bytes are paired
  // with their size here because At needs the row length.
  Picture Shoot(const char* name = nullptr) { return Picture{kSize, ScenePictureTest::Shoot(name)}; }
  // The screen rectangle of a box around a bone of the fighter.
  Rect Region(int side, const char* bone, glm::vec3 halfExtent) {
    // The view is built with the picture's own aspect; with another one the projected corners
    // would not fall on the pixels that were drawn.
    const gl::CameraView view = gl::ViewOf(*scene().mainCamera(), static_cast<float>(kSize.x) / kSize.y);
    // `bone` is a path below Hips. The box around it keeps to the world's axes and does not turn
    // with the bone.
    const glm::vec3 centre = Fighter(side).transform().Find(std::string("Hips/") + bone)->position();
    // Starts inside out, min at the far corner and max at zero, so that the first projected corner
    // sets both.
    Rect r{kSize, {0, 0}};
    for (int corner = 0; corner < 8; ++corner) {
      // Each bit of the number picks the sign of one axis: corner 5 is binary 101, which gives
      // (+1, -1, +1).
      const glm::vec3 d{corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1};
      auto p = gl::ProjectToPixels(view, centre + d * halfExtent, kSize);
      EXPECT_TRUE(p) << "the fighter is behind the camera";
      if (!p) continue;
      r.min = glm::min(r.min, glm::ivec2(*p));
      r.max = glm::max(r.max, glm::ivec2(*p));
    }
    // A box partly off the screen shrinks to its visible part, which keeps Count from reading
    // outside the pixel buffer.
    r.min = glm::clamp(r.min, glm::ivec2(0), kSize - 1);
    r.max = glm::clamp(r.max, glm::ivec2(0), kSize - 1);
    return r;
  }
  template <class F>
  int Count(const Picture& pic, Rect r, F&& match) {
    int n = 0;
    for (int y = r.min.y; y <= r.max.y; ++y)
      for (int x = r.min.x; x <= r.max.x; ++x) n += match(pic.At(x, y)) ? 1 : 0;
    return n;
  }
  // The ones are there because the corners are inclusive: (10, 20) to (19, 24) is 10 by 5, so 50
  // pixels.
  static int Area(Rect r) { return (r.max.x - r.min.x + 1) * (r.max.y - r.min.y + 1); }
  Rect Torso(int side) { return Region(side, "Spine/Chest", {0.2f, 0.22f, 0.1f}); }
  // Tall enough for the whole figure, and so it takes in much background too; tests that use it
  // ask for smaller shares than those on Torso.
  Rect Body(int side) { return Region(side, "Spine", {0.3f, 0.9f, 0.2f}); }
};

TEST_F(FightPicturesTest, TheFightIsDrawnAndEachFighterShowsItsOwnColours) {
  const Picture pic = Shoot("fight");
  // Colours are counted in buckets of 32 levels a channel, five bits each packed into one key, so
  // that tiny differences in shade do not count as new colours. The bytes 200, 100, 50 become 25,
  // 12, 6.
  std::map<std::uint32_t, int> colours;
  for (std::size_t i = 0; i + 3 < pic.rgba.size(); i += 4)
    ++colours[(pic.rgba[i] >> 3) << 10 | (pic.rgba[i + 1] >> 3) << 5 | (pic.rgba[i + 2] >> 3)];
  EXPECT_GT(colours.size(), 50u) << "a blank or flat picture";
  EXPECT_GT(renderer->stats().items, 40) << "both fighters and the stage, part by part";
  EXPECT_LT(renderer->stats().drawCalls, renderer->stats().items) << "shapes of a kind in one call";

  const glm::vec3 vela(content::PaletteOf("Vela").jacket), mirou(content::PaletteOf("Mirou").jacket);
  const Rect one = Torso(1), two = Torso(2);
  // Were the two regions to overlap, one fighter's jacket would be counted in the other's, and the
  // shares below would mean nothing.
  ASSERT_LT(one.max.x, two.min.x) << "side 1 stands left of side 2";
  const auto like = [](glm::vec3 c) { return [c](glm::vec3 p) { return LooksLike(p, c); }; };
  EXPECT_GT(Count(pic, one, like(vela)), Area(one) / 4) << "Vela's red jacket on the left";
  EXPECT_GT(Count(pic, two, like(mirou)), Area(two) / 4) << "Mirou's green jacket on the right";
  EXPECT_LT(Count(pic, one, like(mirou)), Area(one) / 50);
  EXPECT_LT(Count(pic, two, like(vela)), Area(two) / 50);
  const glm::vec3 skin(content::PaletteOf("Vela").skin);
  EXPECT_GT(Count(pic, Region(1, "Spine/Chest/Neck/Head", {0.13f, 0.13f, 0.13f}), like(skin)), 20) << "Vela's face";
}

TEST_F(FightPicturesTest, ACostumeChangeChangesTheFightersDominantColour) {
  // Projected once, so that the pictures before and after the change are compared over the same
  // pixels.
  const Rect body = Body(1);
  const glm::vec3 before(content::PaletteOf("Vela").jacket);
  const auto like = [](glm::vec3 c) { return [c](glm::vec3 p) { return LooksLike(p, c); }; };
  const int red = Count(Shoot(), body, like(before));
  auto* costumes = Fighter(1).GetComponentInChildren<appearance::CostumeManager>();
  ASSERT_TRUE(costumes);
  costumes->SetCostume(true);
  // Read from the material the costume uses, so the test follows a change of the authored colour.
  const glm::vec3 after(costumes->costumeDatas[0].altMaterial->GetColor("_Color"));
  const Picture pic = Shoot("costume-alt");
  // Makes sure the baseline is large enough for the two comparisons below. With an area of 5000
  // and 1200 red pixels, fewer than 120 may stay red and more than 600 must take the new colour.
  EXPECT_GT(red, Area(body) / 10);
  EXPECT_LT(Count(pic, body, like(before)), red / 10) << "the old jacket colour is gone";
  EXPECT_GT(Count(pic, body, like(after)), red / 2) << "the new one took its place";
}

TEST_F(FightPicturesTest, ADestroyedJacketIsGoneAndTheShirtBelowShows) {
  const glm::vec3 jacket(content::PaletteOf("Mirou").jacket);
  const auto green = [jacket](glm::vec3 p) { return LooksLike(p, jacket); };
  const Rect torso = Torso(2);
  const Picture before = Shoot("jacket-on");
  EXPECT_GT(Count(before, torso, green), Area(torso) / 4);
  // Without this, white seen after the destruction could have been there all along.
  EXPECT_LT(Count(before, torso, Whitish), Area(torso) / 20) << "the shirt is hidden under the jacket";

  auto* jacketPiece =
      Fighter(2).transform().Find("Outfit/Jacket")->gameObject().GetComponent<appearance::DestructibleClothing>();
  ASSERT_TRUE(jacketPiece);
  jacketPiece->DestroyClothing();
  engine.Frame();
  const Picture after = Shoot("jacket-destroyed");
  EXPECT_LT(Count(after, torso, green), Area(torso) / 50) << "no green left on the torso";
  EXPECT_GT(Count(after, torso, Whitish), Area(torso) / 4) << "the white shirt shows";
}

TEST_F(FightPicturesTest, AnAuraBurnsAroundTheFighterBelowHalfLife) {
  const Rect body = Body(2);
  const Picture before = Shoot();
  // The aura is given the value directly, so no blow has to land first, and the frames that follow
  // give its particles time to appear.
  Fighter(2).transform().Find("ps")->gameObject().GetComponent<appearance::CharacterAura>()->UpdateAura(0.3f);
  for (int i = 0; i < 30; ++i) engine.Frame();
  const Picture pic = Shoot("aura");
  EXPECT_GT(renderer->stats().particles, 20);
  // Counts pixels that changed clearly between the two pictures. A change of 0.12 in each channel
  // has length 0.208 and counts; one of 0.1 has 0.173 and does not.
  int lit = 0;
  for (int y = body.min.y; y <= body.max.y; ++y)
    for (int x = body.min.x; x <= body.max.x; ++x) lit += glm::length(pic.At(x, y) - before.At(x, y)) > 0.2f ? 1 : 0;
  EXPECT_GT(lit, Area(body) / 20) << "the aura's glow around Mirou";
  // The other fighter is the control: a change of the whole picture, such as a camera move or a
  // new light, would show up here as well.
  const Rect other = Body(1);
  int elsewhere = 0;
  for (int y = other.min.y; y <= other.max.y; ++y)
    for (int x = other.min.x; x <= other.max.x; ++x)
      elsewhere += glm::length(pic.At(x, y) - before.At(x, y)) > 0.2f ? 1 : 0;
  EXPECT_LT(elsewhere, Area(other) / 200) << "Vela burns no aura";
}

TEST_F(FightPicturesTest, AStrikeReachesOutTowardsTheOpponentAndAGuardDoesNot) {
  // The screen between the two bodies at shoulder height, from side 1's guard
  // hand on to side 2's body.
  const gl::CameraView view = gl::ViewOf(*scene().mainCamera(), static_cast<float>(kSize.x) / kSize.y);
  auto between = [&] {
    // With the fighters at -1.5 and 1.5 the gap runs from -0.92 to 1.1. Two opposite corners are
    // enough because both lie in the plane z = 0, and min and max sort them whichever way y runs.
    // Side 1 must stand on the left.
    const float x1 = Fighter(1).transform().position().x, x2 = Fighter(2).transform().position().x;
    Rect r{kSize, {0, 0}};
    for (glm::vec3 corner : {glm::vec3(x1 + 0.58f, 1.25f, 0), glm::vec3(x2 - 0.4f, 1.7f, 0)}) {
      const auto p = gl::ProjectToPixels(view, corner, kSize);
      EXPECT_TRUE(p);
      if (!p) continue;
      r.min = glm::min(r.min, glm::ivec2(*p));
      r.max = glm::max(r.max, glm::ivec2(*p));
    }
    return r;
  };
  const glm::vec3 jacket(content::PaletteOf("Vela").jacket);
  const auto red = [jacket](glm::vec3 p) { return LooksLike(p, jacket); };
  auto& vela = *Fighter(1).GetComponent<framework::FighterController>();
  const Rect gap = between();
  // The limits of 10 and 40 pixels below are absolute, so they need a gap of a reasonable size.
  ASSERT_GT(Area(gap), 400);
  const int idle = Count(Shoot("guard"), gap, red);
  engine.input().PressKey("z");
  engine.Frame();
  engine.input().ReleaseKey("z");
  // Stops at the first active frame, when the arm is out; the bound keeps a jab that never comes
  // from hanging the test.
  for (int i = 0; i < 30 && !vela.InActiveFrames(); ++i) engine.Frame();
  ASSERT_TRUE(vela.InActiveFrames()) << "the jab never reached its active frames";
  // The jab's sparks burst around the fist and cover the sleeve this looks for, each run
  // somewhat differently: the picture is taken without them.
  for (engine::GameObject* root : scene().roots())
    for (auto* sparks : root->GetComponentsInChildren<render::ParticleSystem>()) sparks->Clear();
  const int striking = Count(Shoot("jab"), gap, red);
  EXPECT_LT(idle, 10) << "the guard keeps the sleeves by the body";
  EXPECT_GT(striking, 40) << "the jabbing sleeve reaches into the gap";
  for (int i = 0; i < 40 && vela.state() != framework::FighterState::Idle; ++i) engine.Frame();
  EXPECT_LT(Count(Shoot(), gap, red), 10) << "and comes back after the recovery";
}

// Walks a fighter with presses of a walk key (side 1: left, right; side 2: j, l), then lets the picture settle.
void Walk(engine::Engine& engine, const char* key, int presses) {
  // Each press is held for one frame and followed by ten more, so 12 presses take 132 frames
  // before the settling starts.
  for (int i = 0; i < presses; ++i) {
    engine.input().PressKey(key);
    engine.Frame();
    engine.input().ReleaseKey(key);
    for (int f = 0; f < 10; ++f) engine.Frame();
  }
  // FightCamera closes the distance to its target exponentially. At its default rate of 5 and 60
  // frames a second, these two seconds leave about e^-10 of it, which is next to nothing.
  for (int f = 0; f < 120; ++f) engine.Frame();
}

TEST_F(FightPicturesTest, BothFightersStayWhollyInThePictureAtTheStagesEnds) {
  auto& one = *Fighter(1).GetComponent<framework::FighterController>();
  auto& two = *Fighter(2).GetComponent<framework::FighterController>();
  // The whole body, head to feet and a hand's reach to each side, inside the picture.
  auto wholly = [&](int side) {
    // Taken anew on each call, since the camera has moved with the fighters between the pictures.
    const gl::CameraView v = gl::ViewOf(*scene().mainCamera(), static_cast<float>(kSize.x) / kSize.y);
    const glm::vec3 at = Fighter(side).transform().position();
    for (glm::vec3 corner :
         {glm::vec3(-0.5f, 0, 0), glm::vec3(0.5f, 0, 0), glm::vec3(-0.5f, 1.9f, 0), glm::vec3(0.5f, 1.9f, 0)}) {
      const auto p = gl::ProjectToPixels(v, at + corner, kSize);
      if (!p || p->x < 0 || p->y < 0 || p->x >= kSize.x || p->y >= kSize.y) return false;
    }
    return true;
  };
  const glm::vec3 vela(content::PaletteOf("Vela").jacket), mirou(content::PaletteOf("Mirou").jacket);
  const auto like = [](glm::vec3 c) { return [c](glm::vec3 p) { return LooksLike(p, c); }; };
  // Compared in plain RGB, so brightness counts here, unlike in LooksLike: the stone is nearly
  // grey, and by its ratios alone any other grey would match.
  const auto stoneEnd = [](glm::vec3 p) { return glm::length(p - glm::vec3(0.36f, 0.33f, 0.31f)) < 0.25f; };
  struct End {
    const char* name;
    const char *oneKey, *twoKey;
    int side;  // +1 right, -1 left
  };
  // The order matters. The second pass starts with both fighters at the right end, where the first
  // left them, and the check after the loop relies on side 1 still standing at the left end.
  for (const End& end : {End{"right-end", "right", "l", 1}, End{"left-end", "left", "j", -1}}) {
    SCOPED_TRACE(end.name);
    // The one nearer the end walks there first, then the other walks up to him.
    if (end.side > 0) {
      // Side 2 starts on the right and has the shorter way, so fewer presses do; on the way to the
      // left end both have to cross the stage.
      Walk(engine, end.twoKey, 12);
      Walk(engine, end.oneKey, 24);
    } else {
      Walk(engine, end.oneKey, 24);
      Walk(engine, end.twoKey, 24);
    }
    const auto& atEnd = end.side > 0 ? two : one;
    ASSERT_FLOAT_EQ(atEnd.x(), end.side * atEnd.stageHalfWidth) << "walked to the stage's end";
    ASSERT_LT(std::abs(one.x() - two.x()), 0.7f) << "the other stands next to him";
    const Picture pic = Shoot(end.name);
    EXPECT_TRUE(wholly(1)) << "Vela wholly in the picture";
    EXPECT_TRUE(wholly(2)) << "Mirou wholly in the picture";
    EXPECT_GT(Count(pic, Torso(1), like(vela)), Area(Torso(1)) / 5) << "Vela's red jacket";
    EXPECT_GT(Count(pic, Torso(2), like(mirou)), Area(Torso(2)) / 5) << "Mirou's green jacket";
    // The end's wall shows beside the fighter standing at it.
    const Rect body = Body(end.side > 0 ? 2 : 1);
    // A strip of up to 20 pixels just outside the body's region, cut off at the picture's border.
    // In a picture 640 wide, a body ending at 600 gives 601 to 620, and one ending at 630 gives
    // 631 to 639.
    const Rect beside = end.side > 0
                            ? Rect{{body.max.x + 1, body.min.y}, {std::min(kSize.x - 1, body.max.x + 20), body.max.y}}
                            : Rect{{std::max(0, body.min.x - 20), body.min.y}, {body.min.x - 1, body.max.y}};
    EXPECT_GT(Count(pic, beside, stoneEnd), Area(beside) / 4) << "the stage's end stands beside the fighter";
  }
  // Apart at the two ends: side 2 walks back to the right end.
  Walk(engine, "l", 24);
  ASSERT_FLOAT_EQ(one.x(), -one.stageHalfWidth);
  ASSERT_FLOAT_EQ(two.x(), two.stageHalfWidth);
  const Picture apart = Shoot("both-ends");
  EXPECT_TRUE(wholly(1)) << "Vela at the left end";
  EXPECT_TRUE(wholly(2)) << "Mirou at the right end";
  EXPECT_GT(Count(apart, Torso(1), like(vela)), Area(Torso(1)) / 5);
  EXPECT_GT(Count(apart, Torso(2), like(mirou)), Area(Torso(2)) / 5);
}

TEST_F(FightPicturesTest, LooksLikeTheReferenceImage) {
  const Picture pic = Shoot();
  // False means the reference was written from this very picture, so nothing was compared; the
  // test then reports a skip instead of a pass.
  if (!ExpectLikeReference(pic.rgba, std::filesystem::path(FG_REFERENCE_DIR) / "fight.png"))
    GTEST_SKIP() << "the reference image was rewritten";
}

}  // namespace
