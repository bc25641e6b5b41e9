// fightgame: the game client. In a window (the default) a player plays it on
// the real clock; headless, it runs an authored scene on the virtual clock and
// plays an automation script against it; --main-job plays two players meeting
// online (MainJob.h).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/fightgame/ChildService.h"
#include "apps/fightgame/ClientBuilder.h"
#include "apps/fightgame/EmbeddedServices.h"
#include "apps/fightgame/MainJob.h"
#include "apps/fightgame/ScriptRunner.h"
#include "apps/fightgame/WindowGame.h"
#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/fight/FightContent.h"
#include "content/startup/ReplaysScreen.h"
#include "engine/Engine.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/Replay.h"
#include "services/Application.h"
#include "services/Preferences.h"
#include "window/Bindings.h"

namespace {

// Scenes that talk to the game's web site, and so need one.
bool NeedsSite(const std::string& scene) { return scene == "startup" || scene == "main"; }
// Scenes that play online (the start-up scene hands over to the main scene).
bool NeedsRelay(const std::string& scene) { return scene == "startup" || scene == "main"; }

void PrintLine(engine::LogLevel level, std::string_view line) {
  std::cout << engine::LogLevelName(level) << ": " << line << "\n";
}

// Plays a replay file back on the virtual clock, checking every stored hash.
int PlayReplayFile(const std::string& file) {
  const auto loaded = framework::LoadReplayFile(file, services::Application::Version());
  if (!loaded.replay) {
    std::cerr << "fightgame: " << file << ": " << loaded.error << "\n";
    return 1;
  }
  fightgame::ClientSetup setup;
  setup.log = [](engine::LogLevel level, std::string_view line) {
    if (level != engine::LogLevel::Info) PrintLine(level, line);
  };
  setup.gameServices = false;
  const auto engine = fightgame::BuildClient(setup, {});
  const auto result = content::PlayReplay(*engine, *loaded.replay);
  (result.ok ? std::cout : std::cerr) << (result.ok ? "" : "fightgame: ") << file << ": " << result.message << "\n";
  return result.ok ? 0 : 1;
}

// A script that cannot be read is a different failure from a script that
// fails: exit status 2, as for a bad command line.
constexpr int kUnreadableScript = 2;

// Opens the script to play, if any; false, with the reason on stderr, when it cannot be read.
bool OpenScript(const std::string& scriptPath, std::ifstream& file) {
  if (scriptPath.empty()) return true;
  std::error_code error;
  if (std::filesystem::is_directory(scriptPath, error)) {
    std::cerr << "fightgame: cannot read the script " << scriptPath << ": it is a directory\n";
    return false;
  }
  file.open(scriptPath, std::ios::binary);
  if (!file) {
    std::cerr << "fightgame: cannot read the script " << scriptPath << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

// Plays a replay in the window: on the real clock for a player, on the
// virtual clock under a script. It is watched as the main menu's Replays
// screen watches one (the "Replay" mark, pause, a frame at a time, half and
// double speed, each stored hash checked as it passes, the check's figures in
// the log) and ends on that screen, saying how it went; going back from there
// closes the game.
int WatchReplay(const framework::Replay& replay, const std::string& replayFile, const std::string& scriptPath, int fps,
                const std::filesystem::path& dataFolder, fightgame::WindowGame& windowGame) {
  std::ifstream file;
  if (!OpenScript(scriptPath, file)) return kUnreadableScript;
  const bool player = scriptPath.empty();
  fightgame::ClientSetup setup;
  setup.run = player ? fightgame::ClientRun::Player : fightgame::ClientRun::PacedScript;
  setup.fps = fps;
  setup.log = PrintLine;
  setup.preferences = true;
  setup.gameServices = false;
  content::LaunchOptions options;
  options.values["data-dir"] = dataFolder.string();
  // What the watch reports, kept past the engine that reports it.
  std::optional<content::ReplayResult> result;
  std::size_t framesPlayed = 0;
  const auto built = fightgame::BuildClient(setup, std::move(options));
  engine::Engine& engine = *built;
  services::ApplicationOptions appOptions;
  appOptions.headless = true;
  auto application = std::make_shared<services::Application>(appOptions);
  engine.SetService(application);
  content::ReplayResult refused;
  content::ReplayWatch* watch =
      content::WatchReplayInNewScene(engine, replay, refused, [application] { application->Quit(); });
  if (!watch) {
    std::cerr << "fightgame: " << replayFile << ": " << refused.message << "\n";
    return 1;
  }
  const engine::Ref<content::ReplayPlayback> watched = watch->playback;
  watch->onFinished = [&result, &framesPlayed](const std::optional<content::ReplayResult>& r, std::size_t frames) {
    result = r;
    framesPlayed = frames;
  };
  windowGame.Attach(engine);
  bool ok = true;
  fightgame::ScriptRunner runner(engine, std::cout);
  if (player) {
    windowGame.Play(engine);
  } else {
    runner.afterFrame = [&] { return windowGame.AfterFrame(engine, false); };
    runner.screenshot = [&](const std::string& shot, std::string& error) {
      return windowGame.Screenshot(engine, shot, error);
    };
    ok = runner.Run(file, scriptPath);
  }
  std::cout.flush();
  if (!ok) {
    std::cerr << "fightgame: " << runner.lastError() << "\n";
    return runner.unreadable() ? kUnreadableScript : 1;
  }
  // Still watched when the window closed: as far as it got.
  if (const content::ReplayPlayback* p = watched.get()) {
    result = p->result();
    framesPlayed = p->framesPlayed();
  }
  if (!result) {
    std::cout << replayFile << ": the replay was left after " << framesPlayed << " of " << replay.frames.size()
              << " frames\n";
    return 0;
  }
  return result->ok ? 0 : 1;
}

// The saved replays in the data folder's replays/, newest first, each with its fighters and length.
int ListReplays(const std::filesystem::path& dataFolder) {
  const std::filesystem::path folder = dataFolder / "replays";
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".replay" && it->is_regular_file(error)) files.push_back(it->path());
  if (files.empty()) {
    std::cout << "No saved replays in " << folder.string() << "\n";
    return 0;
  }
  // Named by the time they were saved: the names sort oldest first.
  std::sort(files.rbegin(), files.rend());
  for (const auto& f : files) {
    const auto loaded = framework::LoadReplayFile(f, services::Application::Version());
    std::cout << text::Printable(f.string()) << "  ";
    if (loaded.replay)
      std::cout << loaded.replay->sides[0].fighter << " vs " << loaded.replay->sides[1].fighter << ", "
                << loaded.replay->frames.size() << " frames\n";
    else
      std::cout << "(cannot be played: " << loaded.error << ")\n";
  }
  return 0;
}

// Runs a scene headless, or in `windowGame` when there is one: a script plays
// on the virtual clock either way (so both reach the same states), a player
// on the real clock.
int RunClient(const std::string& sceneName, const std::string& scriptPath, int fps, bool realtime,
              content::LaunchOptions options, fightgame::WindowGame* windowGame) {
  // The script is opened first, so that a wrong path fails before any service starts.
  std::ifstream file;
  if (!OpenScript(scriptPath, file)) return kUnreadableScript;
  // With no address given, the client starts a gamesite of its own (its data
  // under the user's data folder) and a relay, both on free loopback ports.
  std::optional<fightgame::ChildService> site, relay;
  const bool startsServices =
      (NeedsSite(sceneName) && options.Get("site").empty()) || (NeedsRelay(sceneName) && options.Get("relay").empty());
  // The window goes on drawing and taking its events while they start.
  std::function<void()> showStarting;
  if (windowGame && startsServices)
    showStarting = [windowGame] { windowGame->ShowMessage("Starting the game's services..."); };
  if (showStarting) showStarting();
  if (!fightgame::StartEmbeddedServices(options, fightgame::UserDataFolder() / "gamesite", NeedsSite(sceneName),
                                        NeedsRelay(sceneName), site, relay, {}, showStarting))
    return 1;
  // A window closed meanwhile: a player has left the game; a script ends as it does when closed mid-way.
  if (windowGame && windowGame->window().closeRequested()) {
    if (scriptPath.empty()) return 0;
    std::cerr << "fightgame: the window was closed\n";
    return 1;
  }
  if (options.Get("data-dir").empty()) options.values["data-dir"] = fightgame::UserDataFolder().string();
  const bool player = windowGame && scriptPath.empty();
  const bool syncTest = !options.Get("sync-test").empty();
  fightgame::ClientSetup setup;
  // A script in the window or paced in real time meets the network as a
  // player's game does: no frame waits for it.
  setup.run = player                   ? fightgame::ClientRun::Player
              : windowGame || realtime ? fightgame::ClientRun::PacedScript
                                       : fightgame::ClientRun::HeadlessScript;
  setup.fps = fps;
  setup.log = PrintLine;
  setup.online = NeedsRelay(sceneName);
  setup.preferences = windowGame != nullptr;
  const auto built = fightgame::BuildClient(setup, std::move(options));
  engine::Engine& engine = *built;

  if (!engine.catalog().Find(sceneName)) {
    std::cerr << "fightgame: there is no scene '" << sceneName << "'; scenes:";
    for (const auto& e : engine.catalog().entries()) std::cerr << " " << e.name;
    std::cerr << "\n";
    return 1;
  }
  engine.LoadScene(sceneName);
  if (windowGame) windowGame->Attach(engine);
  if (player) {
    windowGame->Play(engine);
    return 0;
  }
  fightgame::ScriptRunner runner(engine, std::cout);
  runner.SetRealtime(realtime);
  if (windowGame) {
    runner.afterFrame = [&] { return windowGame->AfterFrame(engine, false); };
    runner.screenshot = [&](const std::string& file, std::string& error) {
      return windowGame->Screenshot(engine, file, error);
    };
    runner.resize = [&](int width, int height) { windowGame->window().Resize({width, height}); };
    runner.onKey = [&](std::string_view key) {
      if (key == "f1") windowGame->window().overlay().visible = !windowGame->window().overlay().visible;
    };
  }
  bool ok = true;
  if (!scriptPath.empty()) {
    ok = runner.Run(file, scriptPath);
  } else {
    runner.RunText("frames 1\n");
  }
  // A window closed in the middle of a script leaves online play as a player's would.
  if (windowGame && windowGame->window().closeRequested()) fightgame::LeaveOnlinePlay(engine);
  std::cout.flush();
  if (!ok) {
    std::cerr << "fightgame: " << runner.lastError() << "\n";
    return runner.unreadable() ? kUnreadableScript : 1;
  }
  if (syncTest) {
    const auto* scene = engine.activeScene();
    const auto* round = scene ? scene->FindComponent<framework::FightRound>() : nullptr;
    if (!round || round->syncTestFramesChecked() == 0) {
      std::cerr << "fightgame: the sync test checked no fight frame (is there a fight in scene '" << sceneName
                << "'?)\n";
      return 1;
    }
    std::cout << "sync test: " << round->syncTestFramesChecked()
              << " fight frames each simulated again after going back " << round->syncTestFrames << " frames; "
              << round->syncTestMismatches() << " differed\n";
    if (round->syncTestMismatches() > 0) return 1;
  }
  return 0;
}

// The player's own input delay in a fight: the command line's, else the
// preferences' "inputDelay", else none set (the session's default).
std::optional<int> InputDelaySetting(std::optional<int> fromCommandLine, const std::filesystem::path& dataFolder) {
  if (fromCommandLine) return fromCommandLine;
  const services::Preferences preferences(dataFolder / "preferences.json");
  if (const auto stored = preferences.GetInt("inputDelay"); stored && *stored >= 0 && *stored <= 8) return stored;
  return std::nullopt;
}

// A match rule as the player set it: the command line's, else the
// preferences' (a number or a text), else none (the default).
std::optional<std::string> MatchSetting(const std::optional<std::string>& fromCommandLine, std::string_view preference,
                                        const std::filesystem::path& dataFolder) {
  if (fromCommandLine) return fromCommandLine;
  const services::Preferences preferences(dataFolder / "preferences.json");
  if (const auto number = preferences.GetInt(preference)) return std::to_string(*number);
  return preferences.GetString(preference);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fightgame: a one-on-one fighting game"};
  bool headless = false, mainJob = false, realtime = false, windowed = false;
  std::string scene, script, mode = "versus", p2 = "cpu", site, accounts, advertised, ca, dataDir, readyAnswer, relay;
  int fps = 60;
  app.add_flag("--headless", headless, "Run without a window, on the virtual clock");
  app.add_flag("--window", windowed, "Run in a window (the default; with --script, the script plays in the window)");
  app.add_flag("--main-job", mainJob, "Run the game's main job on its embedded defaults");
  app.add_option("--scene", scene, "The authored scene to run");
  // Checked when it is opened, so that every unreadable script fails alike.
  app.add_option("--script", script, "An automation script to play (see docs/automation.md)");
  app.add_flag("--realtime", realtime, "Pace the script's frames in real time (to meet other processes)");
  app.add_option("--fps", fps, "Frames per second of the virtual clock")->check(CLI::Range(1, 1000));
  app.add_option("--mode", mode, "Game mode of the selection scene")
      ->check(CLI::IsMember({"story", "versus", "training"}));
  app.add_option("--p2", p2, "Who drives side 2 in a fight")->check(CLI::IsMember({"cpu", "script"}));
  std::string p1 = "keys";
  app.add_option("--p1", p1, "Who drives side 1 in a fight: the keys, or the computer (to watch)")
      ->check(CLI::IsMember({"keys", "cpu"}));
  // Read as text and clamped with a warning, as the preferences are.
  std::optional<std::string> roundsToWin, roundSeconds, cpuLevel;
  app.add_option("--rounds-to-win", roundsToWin, "Rounds that win a match, 1 to 5 (2: best of three)");
  app.add_option("--round-seconds", roundSeconds, "A round's time: 30, 60, 99 or unlimited (0)");
  app.add_option("--cpu-level", cpuLevel, "The computer opponent's level: easy, normal or hard");
  std::string stage;
  app.add_option("--stage", stage, "The fight scene's stage")->check(CLI::IsMember({"Temple", "Harbor", "Rooftop"}));
  app.add_option("--site", site, "The game's web site address (gameSiteAddress)");
  app.add_option("--accounts", accounts, "The account service address (accountServiceAddress)");
  app.add_option("--advertised", advertised, "The advertised web site (advertisedSiteAddress)");
  app.add_option("--ca", ca, "An extra CA file to trust for HTTPS");
  app.add_option("--data-dir", dataDir, "Where preferences and credentials are kept");
  app.add_option("--ready-answer", readyAnswer, "The records gateway's readiness answer");
  app.add_option(
      "--relay", relay,
      "The realtime service's entry nodes, HOST:PORT[,HOST:PORT...], tried in order (a relay of its own when absent)");
  std::optional<int> inputDelay, syncTest;
  app.add_option("--input-delay", inputDelay, "One's own input delay in an online fight, in frames")
      ->check(CLI::Range(0, 8));
  app.add_option("--sync-test", syncTest,
                 "In a fight: go back N frames on every step and simulate forward again, checking the state")
      ->check(CLI::Range(1, 15));
  std::string replayFile;
  app.add_option("--replay", replayFile, "Play a saved fight back, checking its hashes (in the window, or --headless)");
  bool listReplays = false;
  app.add_flag("--replays", listReplays, "List the saved replays in the data folder, newest first");
  int stepLimit = static_cast<int>(fightgame::MainJobSettings{}.stepLimit.count());
  app.add_option("--step-limit", stepLimit, "Seconds of real time each step of the main job may take")
      ->check(CLI::Range(1, 86400));
  app.footer(window::DescribeDefaults());
  CLI11_PARSE(app, argc, argv);

  content::LaunchOptions options;
  auto put = [&](const char* key, const std::string& value) {
    if (!value.empty()) options.values[key] = value;
  };
  put("mode", mode);
  put("p2", p2);
  if (p1 == "cpu") put("p1", p1);
  put("stage", stage);
  put("site", site);
  put("accounts", accounts);
  put("advertised", advertised);
  put("ca", ca);
  put("data-dir", dataDir);
  put("ready-answer", readyAnswer);
  put("relay", relay);
  if (syncTest) put("sync-test", std::to_string(*syncTest));
  const std::filesystem::path dataFolder =
      dataDir.empty() ? fightgame::UserDataFolder() : std::filesystem::path(dataDir);
  if (const auto delay = InputDelaySetting(inputDelay, dataFolder)) put("input-delay", std::to_string(*delay));
  if (const auto v = MatchSetting(roundsToWin, "roundsToWin", dataFolder)) options.values["rounds-to-win"] = *v;
  if (const auto v = MatchSetting(roundSeconds, "roundSeconds", dataFolder)) options.values["round-seconds"] = *v;
  if (const auto v = MatchSetting(cpuLevel, "cpuLevel", dataFolder)) options.values["cpu-level"] = *v;

  if (mainJob)
    return fightgame::RunMainJob(std::move(options), {.fps = fps, .stepLimit = std::chrono::seconds(stepLimit)},
                                 std::cout);
  if (listReplays) return ListReplays(dataFolder);
  if (headless && windowed) {
    std::cerr << "fightgame: --headless and --window exclude each other\n";
    return 1;
  }
  if (!replayFile.empty() && headless) return PlayReplayFile(replayFile);
  if (!replayFile.empty()) {
    // A replay that cannot be played is refused before the window opens.
    const auto loaded = framework::LoadReplayFile(replayFile, services::Application::Version());
    if (!loaded.replay) {
      std::cerr << "fightgame: " << replayFile << ": " << loaded.error << "\n";
      return 1;
    }
    std::string error;
    auto windowGame = fightgame::WindowGame::Open(!script.empty(), std::cout, error);
    if (!windowGame) {
      std::cerr << "fightgame: cannot open a window (" << error
                << "); run with --headless to play the replay without one\n";
      return 2;
    }
    return WatchReplay(*loaded.replay, replayFile, script, fps, dataFolder, *windowGame);
  }
  if (headless) {
    if (scene.empty()) {
      std::cerr << "fightgame: --headless needs --scene NAME\n";
      return 1;
    }
    return RunClient(scene, script, fps, realtime, std::move(options), nullptr);
  }
  // The window opens before anything else starts, so that a machine without
  // a display or OpenGL 3.3 leaves nothing half-started.
  std::string error;
  auto windowGame = fightgame::WindowGame::Open(!script.empty(), std::cout, error);
  if (!windowGame) {
    std::cerr << "fightgame: cannot open a window (" << error << "); run with --headless to play without one\n";
    return 2;
  }
  return RunClient(scene.empty() ? "startup" : scene, script, fps, realtime, std::move(options), windowGame.get());
}
