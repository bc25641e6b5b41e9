/*
 * Plays the showcase through simulated keys and pointer taps and checks the index, the label, the
 * arrows and the spawned copies. The fixture lays out the camera, background, instructions and
 * arrows; each test adds the manager with its own list of effects. Input is set first through Keys
 * or Pointer, then Frame runs one frame and releases it. A first Frame after Manager lets the
 * manager start before input arrives.
 */
#include "extras/GameManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "extras/ButtonAnimation.h"

namespace {

// The showcase in small: an orthographic view ten units high on a 1920 x 1080
// screen, so a world unit is 108 pixels and the origin is at (960, 540).
struct GameManagerTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("showcase");
  // This initializer already creates objects in the scene, so the scene has to be declared above
  // it.
  engine::GameObject& left = Pickable("UI-arrow-left", {-7, -4, 0}, {1.5f, 1.5f});
  engine::GameObject& right = Pickable("UI-arrow-right", {7, -4, 0}, {1.5f, 1.5f});
  ui::TextMesh& label = scene.CreateObject("text_fx_name").AddComponent<ui::TextMesh>();
  extras::GameManager* manager = nullptr;

  GameManagerTest() {
    engine::GameObject& camera = scene.CreateObject("Main Camera");
    camera.tag = "MainCamera";
    camera.transform().SetPosition({0, 0, -10});
    auto& cam = camera.AddComponent<engine::Camera>();
    cam.orthographic = true;
    cam.orthographicSize = 5;
    // Covers the whole view and lies behind the arrows and the instructions, so a tap on one of
    // those has to pick the nearer object.
    Pickable("BG", {0, 0, 10}, {18, 10});
    Pickable("Instructions", {0, 3.5f, 0}, {12, 1.5f});
    left.AddComponent<extras::ButtonAnimation>();
    right.AddComponent<extras::ButtonAnimation>();
  }

  engine::GameObject& Pickable(const char* name, glm::vec3 at, glm::vec2 size) {
    engine::GameObject& o = scene.CreateObject(name);
    o.transform().SetPosition(at);
    o.AddComponent<engine::BoxCollider2D>().size = size;
    return o;
  }
  static engine::ObjectTemplate Effect(std::string name) {
    // The name is captured by value, because the template outlives this call.
    return {name, [name](engine::Scene& s) -> engine::GameObject& { return s.CreateObject(name); }};
  }
  // Adds the manager with effects of these names, as the scene sets it, and starts it.
  extras::GameManager& Manager(std::vector<std::string> names, int index = 0) {
    // The fields are filled while the scope is open, so Start finds the effects and the label when
    // it writes the first text.
    engine::Scene::BuildScope scope(scene);
    manager = &scene.CreateObject("GameManager").AddComponent<extras::GameManager>();
    manager->text_fx_name = label;
    for (auto& n : names) manager->fx_prefabs.push_back(Effect(n));
    manager->index_fx = index;
    return *manager;
  }
  std::vector<engine::GameObject*> Copies(const std::string& name) const {
    std::vector<engine::GameObject*> out;
    // The Ref is false for a destroyed object, which keeps such objects out of the result.
    for (engine::GameObject* r : scene.roots())
      if (r->name() == name && engine::Ref<engine::GameObject>(r)) out.push_back(r);
    return out;
  }
  // The world point (3, 1) becomes pixel (1284, 648).
  static glm::vec2 Pixel(glm::vec2 world) { return world * 108.0f + glm::vec2(960, 540); }
  void Frame() {
    engine.RunFrames(1);
    // Releasing after the frame makes the next press count as a new one, since the manager reacts
    // to the moment a key goes down.
    for (const char* k : {"z", "x", "left", "right", "space"}) engine.input().ReleaseKey(k);
    engine.input().ReleasePointer();
  }
  void Keys(std::initializer_list<const char*> keys) {
    for (const char* k : keys) engine.input().PressKey(k);
  }
  void Pointer(glm::vec2 world) {
    engine.input().SetPointerPosition(Pixel(world));
    engine.input().PressPointer();
  }
  float scaleOf(engine::GameObject& o) const { return o.transform().localScale().y; }
};

TEST_F(GameManagerTest, TheLabelNamesTheSceneFirstEffectWhenItStarts) {
  Manager({"Blast", "Sparks", "Smoke"}, 1);
  Frame();
  EXPECT_EQ(label.text, "[2] Sparks");
}

TEST_F(GameManagerTest, KeysAndArrowsStepThroughTheListWrappingAtBothEnds) {
  struct Case {
    int from;
    std::vector<const char*> keys;  // empty: tap the arrow instead
    bool forward;
    int to;
    const char* text;
  };
  const Case cases[] = {
      {2, {"x"}, true, 0, "[1] Blast"},     {0, {"z"}, false, 2, "[3] Smoke"}, {0, {"right"}, true, 1, "[2] Sparks"},
      {1, {"left"}, false, 0, "[1] Blast"}, {2, {}, true, 0, "[1] Blast"},     {0, {}, false, 2, "[3] Smoke"},
  };
  auto& m = Manager({"Blast", "Sparks", "Smoke"});
  Frame();
  for (const Case& c : cases) {
    // Set directly, without a label refresh, so the text checked below can only come from the step
    // itself.
    m.index_fx = c.from;
    if (c.keys.empty()) {
      Pointer(c.forward ? glm::vec2(7, -4) : glm::vec2(-7, -4));
    } else {
      for (const char* k : c.keys) engine.input().PressKey(k);
    }
    Frame();
    EXPECT_EQ(m.index_fx, c.to) << c.from << (c.forward ? " forward" : " back");
    EXPECT_EQ(label.text, c.text);
    // Exactly half of the resting scale of 1, so no growth step has followed the press yet.
    EXPECT_EQ(scaleOf(c.forward ? right : left), 0.5f) << "the arrow gets its press";
    // Growing back takes six steps, so ten frames bring the arrow to rest before the next case.
    engine.RunFrames(10);
  }
}

TEST_F(GameManagerTest, WithOneEffectTheArrowsStayAtZeroButStillAnimateAndRelabel) {
  auto& m = Manager({"Blast"});
  Frame();
  // With one effect the index cannot show that a step happened, so a wrong text is planted for the
  // refresh to replace.
  label.text = "stale";
  Keys({"x"});
  Frame();
  EXPECT_EQ(m.index_fx, 0);
  EXPECT_EQ(label.text, "[1] Blast");
  EXPECT_EQ(scaleOf(right), 0.5f);
  label.text = "stale";
  Pointer({-7, -4});
  Frame();
  EXPECT_EQ(m.index_fx, 0);
  EXPECT_EQ(label.text, "[1] Blast");
  EXPECT_EQ(scaleOf(left), 0.5f);
}

TEST_F(GameManagerTest, ZAndXInOneFrameAnimateBothArrowsAndLeaveTheIndex) {
  auto& m = Manager({"Blast", "Sparks", "Smoke"}, 1);
  Frame();
  // Both keys act in the same Update: back from 1 to 0, then forward to 1 again.
  Keys({"z", "x"});
  Frame();
  EXPECT_EQ(m.index_fx, 1);
  EXPECT_EQ(label.text, "[2] Sparks");
  EXPECT_EQ(scaleOf(left), 0.5f);
  EXPECT_EQ(scaleOf(right), 0.5f);
}

TEST_F(GameManagerTest, SpaceAndABackgroundTapInOneFrameMakeTwoCopies) {
  Manager({"Blast", "Sparks"}, 1);
  Frame();
  Keys({"space"});
  Pointer({3, 1});
  Frame();
  auto copies = Copies("Sparks");
  ASSERT_EQ(copies.size(), 2u);
  // The tap is handled first, the keys after it.
  EXPECT_NEAR(copies[0]->transform().position().x, 3, 1e-4);
  EXPECT_NEAR(copies[0]->transform().position().y, 1, 1e-4);
  EXPECT_EQ(copies[0]->transform().position().z, 0) << "on the z = 0 plane, not at the camera's near plane";
  EXPECT_EQ(copies[1]->transform().position(), glm::vec3(0, 0, 0));
  EXPECT_EQ(copies[1]->transform().rotation(), glm::quat(1, 0, 0, 0));
  EXPECT_TRUE(Copies("Blast").empty());
}

TEST_F(GameManagerTest, OnlyExactNamesAct) {
  auto& m = Manager({"Blast", "Sparks"});
  // Both objects lie in front of the background, so they take the tap and nothing spawns behind
  // them. The third tap, at (30, 30), is outside the background and hits nothing.
  Pickable("bg", {-3, 0, 0}, {1, 1});
  Pickable("", {3, 0, 0}, {1, 1});
  Frame();
  engine::LogCapture log(engine.log());
  for (glm::vec2 at : {glm::vec2(-3, 0), glm::vec2(3, 0), glm::vec2(30, 30)}) {
    Pointer(at);
    Frame();
  }
  EXPECT_TRUE(Copies("Blast").empty());
  EXPECT_EQ(m.index_fx, 0);
  EXPECT_EQ(label.text, "[1] Blast");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(GameManagerTest, TappingTheInstructionsRemovesThemAndLaterTapsReachTheBackground) {
  Manager({"Blast"});
  Frame();
  // Held as a Ref so that it can be asked after the destruction whether the object still exists.
  engine::Ref<engine::GameObject> instructions(scene.Find("Instructions"));
  // The point is inside both the instructions and the background. The first tap goes to the
  // instructions alone, and the same tap spawns a copy once they are gone.
  Pointer({1, 3.5f});
  Frame();
  EXPECT_FALSE(instructions);
  EXPECT_TRUE(Copies("Blast").empty());
  Pointer({1, 3.5f});
  Frame();
  ASSERT_EQ(Copies("Blast").size(), 1u);
  EXPECT_NEAR(Copies("Blast")[0]->transform().position().y, 3.5f, 1e-4);
}

TEST_F(GameManagerTest, AMissingArrowOnlyLosesItsFeedback) {
  auto& m = Manager({"Blast", "Sparks"});
  Frame();
  scene.Destroy(left);
  // Completes the destruction before the log capture and the key press.
  Frame();
  engine::LogCapture log(engine.log());
  Keys({"z"});
  Frame();
  // The step back from 0 still wraps to the last of the two effects, although the arrow is gone.
  EXPECT_EQ(m.index_fx, 1);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "GameManager: no object named UI-arrow-left"));
}

}  // namespace
