#include "apps/fightgame/ClientBuilder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "content/Scenes.h"
#include "framework/fight/MatchRules.h"
#include "framework/fight/Replay.h"
#include "framework/netcode/NetcodeSession.h"
#include "online/RealtimeService.h"
#include "services/Application.h"
#include "services/HttpClient.h"
#include "services/Preferences.h"

namespace fightgame {

namespace {

// The last fights' replays go to the data folder's replays/; the preferences'
// "keptReplays" says how many stay.
framework::ReplaySettings ReplaySettingsFor(const std::filesystem::path& dataFolder) {
  framework::ReplaySettings settings;
  settings.version = std::string(services::Application::Version());
  if (dataFolder.empty()) return settings;
  settings.folder = dataFolder / "replays";
  const services::Preferences preferences(dataFolder / "preferences.json");
  if (const auto kept = preferences.GetInt("keptReplays"); kept && *kept > 0) settings.kept = *kept;
  return settings;
}

engine::LogLevel EngineLevel(services::LogLevel level) {
  switch (level) {
    case services::LogLevel::Info: return engine::LogLevel::Info;
    case services::LogLevel::Warning: return engine::LogLevel::Warning;
    default: return engine::LogLevel::Error;
  }
}

}  // namespace

httptask::PollMode PollModeFor(ClientRun run) {
  return run == ClientRun::HeadlessScript ? httptask::PollMode::CompleteWithinFrame : httptask::PollMode::EachFrame;
}

std::unique_ptr<engine::Engine> BuildClient(const ClientSetup& setup, content::LaunchOptions options) {
  std::unique_ptr<engine::Clock> clock;
  if (setup.run == ClientRun::Player)
    clock = std::make_unique<engine::RealClock>();
  else
    clock = std::make_unique<engine::VirtualClock>(setup.fps);
  auto engine = std::make_unique<engine::Engine>(std::move(clock));
  engine::Engine& e = *engine;
  if (setup.log) e.log().AddSink(setup.log);

  services::ApplicationOptions appOptions;
  // Only a player's game opens the browser; any other run only logs the address.
  appOptions.headless = setup.run != ClientRun::Player;
  appOptions.log = [&e](services::LogLevel level, std::string_view line) { e.log().Write(EngineLevel(level), line); };
  e.SetService(std::make_shared<services::Application>(std::move(appOptions)));

  // Installed before any scene, so that the scenes' own installation finds it
  // and the poll mode is the run's.
  services::HttpSettings http;
  http.extraCaFile = options.Get("ca");
  if (setup.requestTimeout) http.requestTimeout = *setup.requestTimeout;
  httptask::InstallHttpClient(e, std::make_shared<services::HttpClient>(std::move(http)), PollModeFor(setup.run));

  const std::filesystem::path dataFolder = options.Get("data-dir");
  if (setup.online) {
    realtime::RealtimeSettings realtime;
    realtime.serverAddress = options.Get("relay");
    online::InstallRealtimeClient(e, std::move(realtime));
  }
  if (setup.preferences) e.SetService(std::make_shared<services::Preferences>(dataFolder / "preferences.json"));
  // Where the replays are kept: a replay watched in the window ends on their list.
  e.SetService(std::make_shared<framework::ReplaySettings>(ReplaySettingsFor(dataFolder)));
  if (!setup.gameServices) return engine;

  // One's own input delay in an online fight, and where a desync report goes.
  framework::NetcodeSettings netcode;
  if (const std::string delay = options.Get("input-delay"); !delay.empty()) netcode.inputDelay = std::stoi(delay);
  netcode.reportFolder = dataFolder;
  e.SetService(std::make_shared<framework::NetcodeSettings>(std::move(netcode)));
  // The match's rules: read once, so that a setting out of range warns once.
  {
    auto given = [&options](const char* key) -> std::optional<std::string> {
      if (auto it = options.values.find(key); it != options.values.end()) return it->second;
      return std::nullopt;
    };
    e.SetService(std::make_shared<framework::MatchRules>(
        framework::ReadMatchRules(given("rounds-to-win"), given("round-seconds"), given("cpu-level"),
                                  [&e](const std::string& line) { e.log().Warning(line); })));
  }
  e.SetService(std::make_shared<content::LaunchOptions>(std::move(options)));
  content::RegisterScenes(e.catalog());
  return engine;
}

}  // namespace fightgame
