// The game in its window on SDL's offscreen driver, with SDL's dummy sound card.
#include "apps/fightgame/WindowGame.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <sstream>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "framework/FightFramework.h"
#include "services/Preferences.h"

namespace {

namespace fs = std::filesystem;

// Member order matters here. Destruction runs backwards, so the engine goes before the game, as in
// the client, and before the lines its log sink writes to; the log stream outlives the game that
// keeps a pointer to it.
struct WindowGameTest : ::testing::Test {
  // The process id keeps test processes running side by side out of each other's preferences.
  fs::path data = fs::temp_directory_path() / ("window-game-test-" + std::to_string(::getpid()));
  std::ostringstream log;
  std::vector<std::string> lines;
  std::unique_ptr<fightgame::WindowGame> game;
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};

  WindowGameTest() {
    fs::create_directories(data);
    std::string error;
    game = fightgame::WindowGame::Open(true, log, error);
    // This does not end the test, so each test asserts the game before using it.
    if (!game) ADD_FAILURE() << error;
    engine.log().AddSink([this](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    auto launch = std::make_shared<content::LaunchOptions>();
    launch->values["p2"] = "script";
    engine.SetService(launch);
    engine.SetService(std::make_shared<services::Preferences>(data / "preferences.json"));
    content::RegisterScenes(engine.catalog());
  }
  ~WindowGameTest() override {
    std::error_code ignored;
    // The error code overload does not throw on a file system error, which a destructor must not
    // let out.
    fs::remove_all(data, ignored);
  }
  services::Preferences& prefs() { return *engine.Service<services::Preferences>(); }
  framework::FightFramework& framework() { return *framework::FightFramework::Find(*engine.activeScene()); }
  // Does what one turn of Play does, without waiting on the real clock; passing true lets the
  // focus pause run.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine.Frame();
      game->AfterFrame(engine, true);
    }
  }
  // Only queues the event: the window sees it in the next AfterFrame, after that turn's engine
  // frame.
  void Focus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = game->window().id();
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
  }
};

TEST_F(WindowGameTest, ALocalFightPausesWhileTheWindowIsInTheBackground) {
  ASSERT_TRUE(game);
  ASSERT_TRUE(engine.LoadScene("fight"));
  game->Attach(engine);
  Frames(10);
  ASSERT_TRUE(framework().fightRunning);
  const auto before = framework().currentFightFrame();
  EXPECT_GT(before, 0);

  Focus(false);
  Frames(30);
  EXPECT_TRUE(framework().isPaused());
  // Taken after the first 30 frames, because the fight can still advance in the frame before the
  // focus event is read.
  const auto paused = framework().currentFightFrame();
  Frames(30);
  EXPECT_EQ(framework().currentFightFrame(), paused);

  Focus(true);
  Frames(30);
  EXPECT_FALSE(framework().isPaused());
  EXPECT_GT(framework().currentFightFrame(), paused);
}

TEST_F(WindowGameTest, SoundSettingsAndBindingsComeFromThePreferences) {
  ASSERT_TRUE(game);
  prefs().SetInt("volume", 35);
  prefs().SetInt("mute", 1);
  // An unusable binding must give exactly one warning, naming its setting. Attach reads the
  // preferences, so all three are set before it.
  prefs().SetString("keys.side1.left", "NotAKey");
  ASSERT_TRUE(engine.LoadScene("fight"));
  game->Attach(engine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("keys.side1.left"), std::string::npos) << lines[0];
  if (!game->audio()) GTEST_SKIP() << "no sound card, not even SDL's dummy one";
  EXPECT_EQ(game->audio()->mixer().volume(), 35);
  EXPECT_TRUE(game->audio()->mixer().muted());

  // What the framework plays reaches the sound card.
  Frames(1);
  // The frame above subscribed the game to the framework. Clearing the voices now means the one
  // counted below can only be the clip played next.
  game->audio()->mixer().StopSounds();
  framework().PlaySound(framework::MakeClip("menu_select"));
  // No frame is needed in between, as the subscription hands the clip to the mixer within
  // PlaySound.
  EXPECT_EQ(game->audio()->mixer().voices(), 1u);
}

TEST_F(WindowGameTest, TheScreensMusicPlaysAndStopsWithIt) {
  ASSERT_TRUE(game);
  // Replaces the fixture's launch options before the scene loads.
  engine.SetService(std::make_shared<content::LaunchOptions>(content::LaunchOptions{{{"mode", "versus"}}}));
  ASSERT_TRUE(engine.LoadScene("selection"));
  game->Attach(engine);
  if (!game->audio()) GTEST_SKIP() << "no sound card, not even SDL's dummy one";
  // Waits for the music for at most 300 frames, 5 seconds on the 60-a-second clock, and stops at
  // the first track.
  for (int i = 0; i < 300 && game->audio()->mixer().music().empty(); ++i) Frames(1);
  EXPECT_EQ(game->audio()->mixer().music(), "selection_theme");
  framework().StopMusic();
  // Music is compared once per frame, so the stop reaches the mixer only here.
  Frames(1);
  EXPECT_EQ(game->audio()->mixer().music(), "");
}

}  // namespace
