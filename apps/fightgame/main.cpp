// fightgame: the game client. Headless, it runs an authored scene on the
// virtual clock and plays an automation script against it; --main-job plays
// two players meeting online (MainJob.h).
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <memory>

#include "ChildService.h"
#include "EmbeddedServices.h"
#include "MainJob.h"
#include "ScriptRunner.h"
#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "engine/Engine.h"
#include "online/RealtimeService.h"
#include "platform/services/Application.h"

namespace {

// Scenes that talk to the game's web site, and so need one.
bool NeedsSite(const std::string& scene) { return scene == "startup" || scene == "main"; }
// Scenes that play online (the start-up scene hands over to the main scene).
bool NeedsRelay(const std::string& scene) { return scene == "startup" || scene == "main"; }

int RunHeadless(const std::string& sceneName, const std::string& scriptPath, int fps, bool realtime,
                content::LaunchOptions options) {
  // With no address given, the client starts a gamesite of its own (its data
  // under the user's data folder) and a relay, both on free loopback ports.
  std::optional<fightgame::ChildService> site, relay;
  if (!fightgame::StartEmbeddedServices(options, fightgame::UserDataFolder() / "gamesite", NeedsSite(sceneName),
                                        NeedsRelay(sceneName), site, relay))
    return 1;
  if (options.Get("data-dir").empty()) options.values["data-dir"] = fightgame::UserDataFolder().string();
  engine::Engine engine(std::make_unique<engine::VirtualClock>(fps));
  engine.log().AddSink([](engine::LogLevel level, std::string_view line) {
    std::cout << engine::LogLevelName(level) << ": " << line << "\n";
  });
  fg::services::ApplicationOptions appOptions;
  appOptions.headless = true;
  appOptions.log = [&engine](fg::services::LogLevel level, std::string_view line) {
    engine.log().Write(static_cast<engine::LogLevel>(static_cast<int>(level)), line);
  };
  auto application = std::make_shared<fg::services::Application>(appOptions);
  engine.SetService(application);
  if (NeedsRelay(sceneName)) {
    fg::realtime::RealtimeSettings realtime;
    realtime.serverAddress = options.Get("relay");
    online::InstallRealtimeClient(engine, std::move(realtime));
  }
  engine.SetService(std::make_shared<content::LaunchOptions>(std::move(options)));
  content::RegisterScenes(engine.catalog());

  if (!engine.catalog().Find(sceneName)) {
    std::cerr << "fightgame: there is no scene '" << sceneName << "'; scenes:";
    for (const auto& e : engine.catalog().entries()) std::cerr << " " << e.name;
    std::cerr << "\n";
    return 1;
  }
  engine.LoadScene(sceneName);
  fightgame::ScriptRunner runner(engine, std::cout);
  runner.SetRealtime(realtime);
  bool ok = true;
  if (!scriptPath.empty()) {
    std::ifstream file(scriptPath);
    if (!file) {
      std::cerr << "fightgame: cannot read the script " << scriptPath << "\n";
      return 1;
    }
    ok = runner.Run(file, scriptPath);
  } else {
    runner.RunText("frames 1\n");
  }
  std::cout.flush();
  if (!ok) {
    std::cerr << "fightgame: " << runner.lastError() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"fightgame: a one-on-one fighting game"};
  bool headless = false, mainJob = false, realtime = false;
  std::string scene, script, mode = "versus", p2 = "cpu", site, accounts, advertised, ca, dataDir, readyAnswer, relay;
  int fps = 60;
  app.add_flag("--headless", headless, "Run without a window, on the virtual clock");
  app.add_flag("--main-job", mainJob, "Run the game's main job on its embedded defaults");
  app.add_option("--scene", scene, "The authored scene to run");
  app.add_option("--script", script, "An automation script to play (see docs/automation.md)")->check(CLI::ExistingFile);
  app.add_flag("--realtime", realtime, "Pace the script's frames in real time (to meet other processes)");
  app.add_option("--fps", fps, "Frames per second of the virtual clock")->check(CLI::Range(1, 1000));
  app.add_option("--mode", mode, "Game mode of the selection scene")->check(CLI::IsMember({"story", "versus", "training"}));
  app.add_option("--p2", p2, "Who drives side 2 in a fight")->check(CLI::IsMember({"cpu", "script"}));
  app.add_option("--site", site, "The game's web site address (gameSiteAddress)");
  app.add_option("--accounts", accounts, "The account service address (accountServiceAddress)");
  app.add_option("--advertised", advertised, "The advertised web site (advertisedSiteAddress)");
  app.add_option("--ca", ca, "An extra CA file to trust for HTTPS");
  app.add_option("--data-dir", dataDir, "Where preferences and credentials are kept");
  app.add_option("--ready-answer", readyAnswer, "The records gateway's readiness answer");
  app.add_option("--relay", relay, "The realtime service's address, HOST:PORT (a relay of its own when absent)");
  int frameGuard = fightgame::MainJobSettings{}.frameGuard;
  app.add_option("--frame-guard", frameGuard, "Frames the main job may run before it gives up")->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);

  content::LaunchOptions options;
  auto put = [&](const char* key, const std::string& value) {
    if (!value.empty()) options.values[key] = value;
  };
  put("mode", mode);
  put("p2", p2);
  put("site", site);
  put("accounts", accounts);
  put("advertised", advertised);
  put("ca", ca);
  put("data-dir", dataDir);
  put("ready-answer", readyAnswer);
  put("relay", relay);

  if (mainJob) return fightgame::RunMainJob(std::move(options), {.fps = fps, .frameGuard = frameGuard}, std::cout);
  if (!headless) {
    std::cerr << "fightgame: this build has no window yet; run with --headless --scene NAME\n";
    return 2;
  }
  if (scene.empty()) {
    std::cerr << "fightgame: --headless needs --scene NAME\n";
    return 1;
  }
  return RunHeadless(scene, script, fps, realtime, std::move(options));
}
