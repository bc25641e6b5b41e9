// The training room as a player meets it: the authored fighters, the dummy
// set to guard, and the frame meter read against the moves the fight runs
// and the move list's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/fight/FightContent.h"
#include "content/training/TrainingScreen.h"
#include "engine/Engine.h"
#include "framework/fight/MoveSet.h"
#include "services/Preferences.h"

namespace {

using framework::Training;
using framework::TrainingSetting;
namespace action = framework::training_action;

struct TrainingSceneTest : ::testing::Test {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("training_scene_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  std::vector<std::string> warnings;

  TrainingSceneTest() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    engine.SetService(std::make_shared<content::LaunchOptions>());
    engine.log().AddSink([this](engine::LogLevel level, std::string_view line) {
      if (level == engine::LogLevel::Warning) warnings.emplace_back(line);
    });
    content::RegisterTrainingScenes(engine.catalog());
  }
  ~TrainingSceneTest() override { std::filesystem::remove_all(folder); }
  services::Preferences& Prefs() {
    if (!engine.Service<services::Preferences>())
      engine.SetService(std::make_shared<services::Preferences>(folder / "preferences.json"));
    return *engine.Service<services::Preferences>();
  }
  void Load() {
    ASSERT_TRUE(engine.LoadScene("training"));
    engine.Frame();
  }
  engine::Scene& scene() { return *engine.activeScene(); }
  Training& training() { return *scene().FindByPath("Dummy")->GetComponent<Training>(); }
  framework::FightRound& round() { return *scene().FindComponent<framework::FightRound>(); }
  framework::FighterController& Fighter(int side) {
    return *scene().FindByPath(side == 1 ? "Player1" : "Player2")->GetComponent<framework::FighterController>();
  }
  // Frames until `done` holds, at most `limit`.
  template <class F>
  bool Until(F done, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      engine.Frame();
    }
    return done();
  }
  void Key(const char* key) {
    engine.input().PressKey(key);
    engine.Frame();
    engine.input().ReleaseKey(key);
    engine.Frame();
  }
};

TEST_F(TrainingSceneTest, NoTimerNoRoundsAndTheDummyStandsStill) {
  Load();
  EXPECT_EQ(round().roundFrames, 0);
  EXPECT_EQ(round().state(), framework::RoundState::Fighting);
  EXPECT_EQ(Fighter(2).input, framework::FighterInput::None);
  ASSERT_NE(scene().FindByPath("Training/frameMeter"), nullptr);
  ASSERT_NE(scene().FindByPath("Training/inputHistory1"), nullptr);
  ASSERT_NE(scene().FindByPath("Training/TrainingMenu/guardButton"), nullptr);
  const float x = Fighter(2).x();
  for (int i = 0; i < 100; ++i) engine.Frame();
  EXPECT_FLOAT_EQ(Fighter(2).x(), x);
}

// Every move of the fighter, blocked by the dummy: the meter shows the move's
// own start-up, active and recovery frames, and the advantage it counted
// frame by frame is the one the move list prints.
TEST_F(TrainingSceneTest, TheMeterAgreesWithTheMovesAndTheMoveList) {
  Load();
  training().Set(TrainingSetting::Guard, static_cast<int>(framework::GuardMode::All));
  const char* keys[] = {"", "z", "x", "c", "v"};
  const auto moves = Fighter(1).moveSet()->moves();
  ASSERT_FALSE(moves.empty());
  int checked = 0;
  for (const framework::MoveDefinition& move : moves) {
    if (Fighter(1).moveSet()->FindMove(move.button) != &Fighter(1).moveSet()->moves()[&move - moves.data()]) continue;
    SCOPED_TRACE(move.moveName);
    training().Request(action::kResetCentre);
    ASSERT_TRUE(Until([&] { return std::fabs(Fighter(1).x() + round().startDistance / 2) < 1e-3f; }));
    // Walk in until the move reaches.
    const float reach = move.hitOffset.x + 0.1f;
    engine.input().PressKey("right");
    ASSERT_TRUE(Until([&] { return Fighter(2).x() - Fighter(1).x() <= reach; }));
    engine.input().ReleaseKey("right");
    ASSERT_TRUE(Until([&] { return Fighter(1).state() == framework::FighterState::Idle; }));
    for (int i = 0; i < 30; ++i) engine.Frame();  // the dummy's guard is old: no parry
    const int blocksBefore = Fighter(2).hitsTaken();
    Key(keys[static_cast<int>(move.button)]);
    ASSERT_TRUE(Until([&] {
      return Fighter(2).hitsTaken() > blocksBefore && !training().state().exchangeOpen &&
             Fighter(1).state() != framework::FighterState::Attacking;
    }));
    const auto& s = training().state();
    EXPECT_EQ(Fighter(2).lastHitTaken(), framework::HitResult::Blocked);
    EXPECT_EQ(s.startUp, move.startUpFrames);
    EXPECT_EQ(s.active, move.activeFrames);
    EXPECT_EQ(s.recovery, move.recoveryFrames);
    const int advantage = framework::FighterController::AdvantageOnBlock(move);
    EXPECT_EQ(s.advantage, advantage);
    const std::string text = (advantage > 0 ? "+" : "") + std::to_string(advantage) + " on block";
    EXPECT_EQ(training().AdvantageText(), text);
    EXPECT_NE(framework::DescribeMove(move).find(text), std::string::npos) << framework::DescribeMove(move);
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

TEST_F(TrainingSceneTest, SettingsAndRecordingsAreKeptInThePreferencesFolder) {
  Prefs().SetInt("training.guard", 1);
  Prefs().SetInt("training.dummy", 42);
  Prefs().SetString("keys.training.record", "F1");
  Prefs().SetString("keys.training.play", "z");
  Prefs().SetString("keys.training.boxes", "9");
  std::filesystem::create_directories(folder / "recordings");
  std::ofstream(folder / "recordings" / "slot2.rec") << "not a recording\n";
  Load();
  EXPECT_EQ(training().setting(TrainingSetting::Guard), 1);
  EXPECT_EQ(training().setting(TrainingSetting::Dummy), 7);  // clamped, with a warning
  auto& screen = *scene().FindByPath("Training")->GetComponent<content::TrainingScreen>();
  EXPECT_EQ(screen.keys.record, "q");
  EXPECT_EQ(screen.keys.play, "w");
  EXPECT_EQ(screen.keys.boxes, "9");
  auto warned = [&](const std::string& part) {
    return std::count_if(warnings.begin(), warnings.end(),
                         [&](const std::string& w) { return w.find(part) != std::string::npos; });
  };
  EXPECT_EQ(warned("training.dummy"), 1);
  EXPECT_EQ(warned("keys.training.record"), 1);
  EXPECT_EQ(warned("keys.training.play"), 1);
  EXPECT_EQ(warned("slot2.rec"), 1);

  // A recording made with the keys: kept across a restart of the scene.
  training().Set(TrainingSetting::Dummy, 0);
  engine.Frame();
  Key("q");
  for (int i = 0; i < 3; ++i) {
    Key("z");
    for (int f = 0; f < 20; ++f) engine.Frame();
  }
  Key("q");
  ASSERT_TRUE(Until([&] { return !training().state().recording; }));
  const auto recorded = training().Recording(0);
  EXPECT_GT(recorded.size(), 50u);
  ASSERT_TRUE(std::filesystem::exists(folder / "recordings" / "slot1.rec"));
  // Choosing a setting in the menu keeps it.
  auto* button = scene().FindByPath("Training/TrainingMenu/playButton")->GetComponent<ui::Button>();
  button->onClick.Raise();
  EXPECT_EQ(Prefs().GetInt("training.play"), 1);

  warnings.clear();
  Load();
  EXPECT_EQ(training().Recording(0), recorded);
  EXPECT_EQ(training().setting(TrainingSetting::Play), 1);
  EXPECT_EQ(warned("slot2.rec"), 1);  // reported once per start, left out
}

// A quiet second gives back life and clothing as the fight began with them.
TEST_F(TrainingSceneTest, ARefillMendsTheClothingToo) {
  Load();
  auto clothing = [&] {
    std::vector<framework::ClothingState> out;
    for (const auto& piece : Fighter(2).clothingPieces()) out.push_back(piece->SaveClothing());
    return out;
  };
  const auto whole = clothing();
  ASSERT_FALSE(whole.empty());
  for (int i = 0; i < 5; ++i) {
    engine.input().PressKey("right");
    for (int f = 0; f < 12; ++f) engine.Frame();
    engine.input().ReleaseKey("right");
  }
  Key("z");
  ASSERT_TRUE(Until([&] { return Fighter(2).hitsTaken() > 0; }));
  EXPECT_LT(Fighter(2).life, Fighter(2).maxLife());
  EXPECT_NE(clothing(), whole);
  ASSERT_TRUE(Until([&] { return Fighter(2).life == Fighter(2).maxLife(); }));
  EXPECT_EQ(clothing(), whole);
}

// A training session's replay carries what training began with (the
// settings and recordings from the preferences' folder) and the keys and
// choices of every step: played with nothing but the fight, every stored
// hash agrees. Without its training part the same frames play another fight.
TEST_F(TrainingSceneTest, ASessionsReplayChecksOutWithNothingButTheFight) {
  Prefs().SetInt("training.guard", static_cast<int>(framework::GuardMode::Random));
  Prefs().SetInt("training.reactionAfterBlock", 1);
  std::filesystem::create_directories(folder / "recordings");
  {
    std::string error;
    std::vector<std::uint16_t> jabs(120, 0);
    jabs[10] = jabs[50] = 1u << 4;
    jabs[90] = 0x80u;  // a throw
    ASSERT_TRUE(framework::SaveRecordingFile(folder / "recordings" / "slot2.rec", jabs, error)) << error;
  }
  Load();
  // The live state after each recorded frame, to name the first part a playback gets wrong.
  std::map<std::size_t, framework::FightSnapshot> live;
  auto frame = [&] {
    engine.Frame();
    round().SaveState(live[round().replay().frames.size()]);
  };
  auto key = [&](const char* k, int after) {
    engine.input().PressKey(k);
    frame();
    engine.input().ReleaseKey(k);
    for (int i = 0; i < after; ++i) frame();
  };
  for (int i = 0; i < 5; ++i) key("right", 12);
  key("z", 40);
  key("x", 40);
  training().Set(TrainingSetting::Slot, 1);
  training().Set(TrainingSetting::Play, static_cast<int>(framework::PlayMode::Loop));
  key("w", 260);  // the dummy plays slot 2
  key("r", 20);
  training().Set(TrainingSetting::Dummy, static_cast<int>(framework::DummyMode::ComputerHard));
  for (int i = 0; i < 400; ++i) frame();
  EXPECT_GT(Fighter(1).hitsTaken() + Fighter(2).hitsTaken(), 3);

  const framework::Replay replay = round().replay();
  ASSERT_TRUE(replay.training);
  EXPECT_EQ(replay.training->recordings[1].size(), 120u);
  EXPECT_EQ(replay.training->settings[static_cast<std::size_t>(TrainingSetting::Guard)], 3);
  ASSERT_GE(replay.hashes.size(), 10u);
  const auto loaded = framework::DecodeReplay(framework::EncodeReplay(replay), replay.version);
  ASSERT_TRUE(loaded.replay) << loaded.error;

  engine::Engine checker(std::make_unique<engine::VirtualClock>(60));
  content::ReplayResult refused;
  content::ReplayPlayback* playback = content::StartReplay(checker, *loaded.replay, refused);
  ASSERT_NE(playback, nullptr) << refused.message;
  auto* played = checker.activeScene()->FindComponent<framework::FightRound>();
  for (std::size_t n = 1; playback->PlayFrame(); ++n) {
    if (!live.count(n)) continue;
    framework::FightSnapshot now;
    played->SaveState(now);
    const auto differs = framework::FirstDifference(live[n], now);
    ASSERT_FALSE(differs) << "frame " << n << ": " << *differs;
  }
  ASSERT_TRUE(playback->result());
  EXPECT_TRUE(playback->result()->ok) << playback->result()->message;

  framework::Replay plain = *loaded.replay;
  plain.training.reset();
  engine::Engine other(std::make_unique<engine::VirtualClock>(60));
  EXPECT_FALSE(content::CheckReplay(other, plain).ok);
}

// The training keys are checked against the fighters' keys as the
// preferences bind them, both sides, not only against their defaults.
TEST_F(TrainingSceneTest, TrainingKeysGiveWayToTheFightersBoundKeys) {
  auto warned = [&](const std::string& part) {
    return std::count_if(warnings.begin(), warnings.end(),
                         [&](const std::string& w) { return w.find(part) != std::string::npos; });
  };
  auto keys = [&] { return scene().FindByPath("Training")->GetComponent<content::TrainingScreen>()->keys; };
  Prefs().SetString("keys.side1.left", "Q");  // takes record's default
  Prefs().SetString("keys.side2.button3", "G");
  Prefs().SetString("keys.training.boxes", "g");  // refused: side 2's third button has it
  Prefs().SetString("keys.training.reset", "T");  // free
  Prefs().SetString("keys.training.step", "z");   // a default fighter key, as before
  Load();
  EXPECT_EQ(keys().boxes, "b");
  EXPECT_EQ(keys().reset, "t");
  EXPECT_EQ(keys().step, "o");
  EXPECT_EQ(keys().record, "q");
  EXPECT_EQ(warned("keys.training.boxes = \"g\" is refused: it is bound to a fighter's control (keys.side2.button3)"),
            1);
  EXPECT_EQ(warned("keys.training.step"), 1);
  EXPECT_EQ(warned("\"q\" (record) is bound to a fighter's control (keys.side1.left)"), 1);
  EXPECT_EQ(warned("keys.training.reset"), 0);

  // A key bound twice: the window drops every binding and plays on the
  // defaults, so none of them takes a training key.
  warnings.clear();
  Prefs().SetString("keys.side1.button1", "G");
  Load();
  EXPECT_EQ(keys().boxes, "g");
  EXPECT_EQ(warned("is bound to a fighter's control"), 0);
}

}  // namespace

namespace {

TEST_F(TrainingSceneTest, FrameByFrameStopsTheFightAndStepsOneFrameAtATime) {
  Load();
  Key("p");
  const std::int64_t stopped = round().frame();
  for (int i = 0; i < 20; ++i) engine.Frame();
  EXPECT_EQ(round().frame(), stopped);
  Key("o");
  EXPECT_EQ(round().frame(), stopped + 1);
  Key("o");
  EXPECT_EQ(round().frame(), stopped + 2);
  Key("p");
  ASSERT_TRUE(Until([&] { return round().frame() > stopped + 5; }, 50));
}

}  // namespace
