#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "ui/UI.h"
#include "uidraw/UiDrawer.h"

using namespace framework;

namespace {

std::vector<std::string> hooks;

class TestScreen : public FrameworkScreen {
 public:
  std::string label;
  int steps = 0;
  void OnShow() override {
    FrameworkScreen::OnShow();
    hooks.push_back(label + " shown");
  }
  void OnHide() override {
    FrameworkScreen::OnHide();
    hooks.push_back(label + " hidden");
  }
  void DoFixedUpdate() override { ++steps; }
};

engine::Template<FrameworkScreen> ScreenTemplate(std::string label) {
  return {label, [label](engine::Scene& s) -> FrameworkScreen& {
            auto& o = s.CreateObject(label);
            auto& screen = o.AddComponent<TestScreen>();
            screen.label = label;
            return screen;
          }};
}

struct FrameworkTest : ::testing::Test {
  FrameworkTest() { hooks.clear(); }
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::Scene& scene = engine.CreateScene("main");
  FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<FightFramework>();
};

TEST_F(FrameworkTest, ScreenFlowCreatesEachScreenWhenShownAndDiscardsThePrevious) {
  fw.screens[ScreenId::MainMenu] = ScreenTemplate("menu");
  fw.screens[ScreenId::Shop] = ScreenTemplate("shop");
  ASSERT_TRUE(fw.ShowScreen(ScreenId::MainMenu));
  engine::Ref<FrameworkScreen> menu(fw.currentScreen());
  EXPECT_TRUE(menu->IsVisible());
  engine.RunFrames(6);  // 5 fixed steps at 50 per second
  EXPECT_EQ(static_cast<TestScreen*>(menu.get())->steps, 5);

  fw.ShowScreen(ScreenId::Shop);
  EXPECT_EQ(hooks, (std::vector<std::string>{"menu shown", "menu hidden", "shop shown"}));
  EXPECT_EQ(scene.Find("menu"), nullptr) << "the old screen is out of sight at once";
  engine.Frame();
  EXPECT_FALSE(menu);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::Shop);

  engine::LogCapture log(engine.log());
  EXPECT_FALSE(fw.ShowScreen(ScreenId::Credits));
  EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1u);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::Shop);
}

TEST_F(FrameworkTest, SynchronizedDelayFiresAfterWholeFramesOfTheFrameworkRate) {
  int firedAt = -1;
  engine.Frame();
  const auto start = fw.synchronizedFrame();
  fw.DelaySynchronizedAction([&] { firedAt = static_cast<int>(fw.synchronizedFrame() - start); },
                             Fix64::FromDouble(0.8));
  engine.RunSeconds(2);
  EXPECT_EQ(firedAt, 40);
  EXPECT_EQ(Fix64::FromDouble(0.8).ToFrames(50), 40);
  EXPECT_EQ(Fix64::FromDouble(0.5).ToFrames(60), 30);
}

TEST_F(FrameworkTest, KeyPressedInAFrameWithoutFixedStepReachesTheNextStep) {
  // At 60 fps with 50 steps per second, frames 1, 7, 13, ... have no fixed step.
  engine.RunFrames(5);
  engine.input().PressKey("return");
  engine.Frame();  // frame 6 has a step
  EXPECT_TRUE(fw.ButtonDown("return"));
  engine.input().ReleaseKey("return");
  engine.input().PressKey("z");
  const auto steps = engine.time().fixedStepCount();
  engine.Frame();  // frame 7 has none
  EXPECT_EQ(engine.time().fixedStepCount(), steps);
  engine.Frame();
  EXPECT_TRUE(fw.ButtonDown("z")) << "the press waited for the next step";
  EXPECT_FALSE(fw.ButtonDown("return"));
  engine.Frame();
  EXPECT_FALSE(fw.ButtonDown("z"));
}

// A screen that notes, in each of its steps, which of two keys it saw.
class KeyScreen : public FrameworkScreen {
 public:
  std::vector<std::string> seen;
  void DoFixedUpdate() override {
    std::string s;
    for (const char* key : {"return", "z"})
      if (fightFramework().ButtonDown(key)) s += key;
    seen.push_back(s);
  }
};

TEST_F(FrameworkTest, WhileTheSessionHoldsTheClockAPressWaitsForTheNextLockstepFrame) {
  fw.screens[ScreenId::CharacterSelection] = {
      "keys", [](engine::Scene& s) -> FrameworkScreen& { return s.CreateObject("keys").AddComponent<KeyScreen>(); }};
  fw.ShowScreen(ScreenId::CharacterSelection);
  auto& screen = static_cast<KeyScreen&>(*fw.currentScreen());
  fw.externalSynchronizedClock = true;
  engine.RunFrames(5);
  engine.input().PressKey("return");
  engine.Frame();
  EXPECT_TRUE(fw.ButtonDown("return")) << "outside a lockstep frame a press lasts its step, as before";
  engine.input().ReleaseKey("return");
  engine.RunFrames(4);  // steps in which no lockstep frame runs
  EXPECT_FALSE(fw.ButtonDown("return"));
  engine.input().PressKey("z");
  engine.Frame();
  engine.input().ReleaseKey("z");
  EXPECT_TRUE(screen.seen.empty());
  // Two lockstep frames in one step, the second one made up after the wait.
  fw.AdvanceSynchronizedClock();
  fw.ScreenFixedUpdate();
  fw.AdvanceSynchronizedClock();
  fw.ScreenFixedUpdate();
  engine.RunFrames(3);
  fw.AdvanceSynchronizedClock();
  fw.ScreenFixedUpdate();
  EXPECT_EQ(screen.seen, (std::vector<std::string>{"returnz", "", ""})) << "each press once, in the next frame";

  // Without the session the screen steps with the framework, a press in one step.
  fw.externalSynchronizedClock = false;
  screen.seen.clear();
  engine.input().PressKey("return");
  engine.RunFrames(3);
  std::erase(screen.seen, "");
  EXPECT_EQ(screen.seen, std::vector<std::string>{"return"});
}

TEST_F(FrameworkTest, SpawnedObjectsLiveBetweenTheirCreationAndDestructionFrames) {
  fw.StartFight();
  auto& early = scene.CreateObject("early", &fw.fightRoot().transform());
  fw.AddSpawnedObject(early);
  auto& stranger = scene.CreateObject("stranger");
  fw.SetDestructionFrame(stranger, 0);  // not spawned by the framework: left alone
  fw.SetDestructionFrame(early, 3);
  engine.RunFrames(4);  // fight frames 1..3
  EXPECT_TRUE(early.activeSelf());
  engine.Frame();
  EXPECT_EQ(fw.currentFightFrame(), 4);
  EXPECT_FALSE(early.activeSelf());
  EXPECT_TRUE(stranger.activeSelf());
}

// Hands two sparks of its own to the framework when it first wakes. Their
// long names take fresh memory, as much as the framework's list had before
// it grew, so that a walk over the old list reads no longer what it held.
class SparkOnWake : public engine::Component {
 protected:
  void Awake() override {
    for (int i = 0; i < 2; ++i) {
      auto& spark = scene().CreateObject("spark" + std::string(90, 'x'));
      FightFramework::Find(scene())->AddSpawnedObject(spark);
    }
  }
};

TEST_F(FrameworkTest, AnObjectWokenByTheSpawnedObjectsPassMaySpawnMore) {
  fw.StartFight();
  auto& effect = scene.CreateObject("effect", &fw.fightRoot().transform());
  effect.SetActive(false);  // made inactive; the framework's pass activates it
  effect.AddComponent<SparkOnWake>();
  fw.AddSpawnedObject(effect);
  fw.AddSpawnedObject(scene.CreateObject("other"));
  engine.RunFrames(3);
  EXPECT_TRUE(effect.activeSelf());
  ASSERT_EQ(fw.spawnedObjects().size(), 4u);
  for (const auto& s : fw.spawnedObjects()) EXPECT_TRUE(s.object && s.object->activeSelf());
}

const engine::ObjectTemplate kSpark{"Spark",
                                    [](engine::Scene& s) -> engine::GameObject& { return s.CreateObject("Spark"); }};

TEST_F(FrameworkTest, AFullListOfSpawnedObjectsRefusesMoreUntilEndedOnesAreOldEnough) {
  engine::LogCapture log(engine.log());
  fw.StartFight();
  const FightFramework::SpawnKey key{fw, 7};
  std::vector<engine::GameObject*> made;
  for (std::size_t i = 0; i < SpawnedState::kMaxObjects; ++i) made.push_back(fw.SpawnFightObject(kSpark, key).object);
  ASSERT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
  EXPECT_EQ(fw.SpawnFightObject(kSpark, key).object, nullptr);
  EXPECT_EQ(fw.SpawnFightObject(kSpark, {fw, 8}).object, nullptr);
  EXPECT_FALSE(fw.AddSpawnedObject(scene.CreateObject("outsider")));
  EXPECT_EQ(fw.spawnOverflows(), 3);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1u) << "said once";
  SpawnedState saved;
  fw.SaveSpawned(saved);
  EXPECT_EQ(saved.count, SpawnedState::kMaxObjects);

  // One ends now. Taken again by its own key at once, it is no new object.
  fw.SetDestructionFrame(*made[3], fw.currentFightFrame());
  fw.AdvanceFightClock();
  const auto again = fw.SpawnFightObject(kSpark, key);
  EXPECT_EQ(again.object, made[3]);
  EXPECT_TRUE(again.reused);
  // Another kind needs a slot: one ended longer ago than any rollback reaches.
  fw.SetDestructionFrame(*made[5], fw.currentFightFrame());
  for (int i = 0; i < 10; ++i) fw.AdvanceFightClock();
  EXPECT_EQ(fw.SpawnFightObject(kSpark, {fw, 8}).object, nullptr) << "still within reach of a rollback";
  for (int i = 0; i < 30; ++i) fw.AdvanceFightClock();
  const auto other = fw.SpawnFightObject(kSpark, {fw, 8});
  ASSERT_NE(other.object, nullptr);
  EXPECT_FALSE(other.reused);
  EXPECT_EQ(fw.spawnOverflows(), 4);
}

// An ended object taken again in frames that a rollback takes back is back
// as it was in the saved frame; spawned again in the same frame, it goes on
// as it was, not started afresh.
TEST_F(FrameworkTest, ARollbackPutsBackAnEndedObjectThatThePredictedFramesTookAgain) {
  fw.StartFight();
  const FightFramework::SpawnKey key{fw, 1};
  engine::GameObject* spark = fw.SpawnFightObject(kSpark, key).object;
  ASSERT_NE(spark, nullptr);
  fw.SetDestructionFrame(*spark, 2);
  for (int i = 0; i < 4; ++i) fw.AdvanceFightClock();  // frame 4: ended
  SpawnedState saved;
  fw.SaveSpawned(saved);
  StateHash atSave;
  FightFramework::HashSpawned(atSave, saved, fw.currentFightFrame());

  fw.AdvanceFightClock();  // frame 5: taken again, and a second spark beside it
  ASSERT_TRUE(fw.SpawnFightObject(kSpark, key).reused);
  fw.SetDestructionFrame(*spark, 9);
  engine::GameObject* second = fw.SpawnFightObject(kSpark, key).object;
  ASSERT_NE(second, spark);
  fw.SetDestructionFrame(*second, 9);
  EXPECT_TRUE(spark->activeSelf());

  fw.RestoreFightClock(4);
  fw.RestoreSpawned(saved);
  EXPECT_FALSE(spark->activeSelf()) << "ended at the saved frame";
  EXPECT_FALSE(second->activeSelf());
  ASSERT_EQ(fw.spawnedObjects().size(), 1u);
  EXPECT_EQ(fw.spawnedObjects()[0].destructionFrame, 2);
  SpawnedState restored;
  fw.SaveSpawned(restored);
  StateHash afterRestore;
  FightFramework::HashSpawned(afterRestore, restored, fw.currentFightFrame());
  EXPECT_EQ(afterRestore.value, atSave.value);

  fw.AdvanceFightClock();
  const auto redone = fw.SpawnFightObject(kSpark, key);
  EXPECT_EQ(redone.object, spark);
  EXPECT_TRUE(redone.again);
  EXPECT_TRUE(spark->activeSelf());
  fw.EndSpawnedResimulation();
  engine.Frame();
  EXPECT_EQ(fw.spawnedObjects().size(), 1u) << "the second spark was not spawned again";
  EXPECT_EQ(scene.Find("Spark"), spark);
  EXPECT_EQ(fw.fightRoot().transform().childCount(), 1u);
}

TEST_F(FrameworkTest, SoundsSkipMissingClipsAndSwitchedOffEffects) {
  std::vector<std::string> played;
  fw.OnSoundPlayed.Subscribe([&](const AudioClip& c) { played.push_back(c.name); });
  fw.PlaySound(MakeClip("select"));
  fw.PlaySound(nullptr);
  fw.config.soundfx = false;
  fw.PlaySound(MakeClip("cancel"));
  EXPECT_EQ(played, (std::vector<std::string>{"select"}));
}

// A UI drawer needs an ImGui context for its fonts.
struct ImGuiContextScope {
  ImGuiContextScope() { ImGui::CreateContext(); }
  ~ImGuiContextScope() { ImGui::DestroyContext(); }
  ImGuiContextScope(const ImGuiContextScope&) = delete;
  ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;
};

// On a screen of the framework's flow the keys are the screen's: the UI drawer
// walks nothing and presses nothing, or one key would act twice.
TEST_F(FrameworkTest, KeysOnAFrameworkScreenAreLeftToTheScreen) {
  ImGuiContextScope imgui;
  std::string warning;
  uidraw::UiDrawer drawer{warning};
  int clicks = 0;
  fw.screens[ScreenId::MainMenu] = {"menu", [&clicks](engine::Scene& sc) -> FrameworkScreen& {
                                      auto& root = sc.CreateObject("menu");
                                      auto& screen = root.AddComponent<FrameworkScreen>();
                                      auto& b = sc.CreateObject("b", &root.transform()).AddComponent<ui::Button>();
                                      b.onClick.Subscribe([&clicks] { ++clicks; });
                                      return screen;
                                    }};
  ASSERT_TRUE(fw.ShowScreen(ScreenId::MainMenu));
  drawer.HandleEvent(engine, uidraw::UiEvent::KeyDown("down"));
  drawer.HandleEvent(engine, uidraw::UiEvent::KeyDown("return"));
  EXPECT_EQ(clicks, 0);
}

}  // namespace
