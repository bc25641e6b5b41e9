/*
 * Fills an engine with the services the start-up code needs, built from one settings object. The
 * settings go in first and are then read back from the engine, so settings installed earlier win
 * over the argument and decide the CA file and the folders. The data folder is made before the
 * preferences and the credential store that are placed in it.
 */
#include "startup/GameSettings.h"

#include <cstdlib>
#include <system_error>

#include "engine/Engine.h"
#include "services/Application.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "services/Resources.h"

namespace startup {

const GameSettings& Settings(const engine::Engine& engine) {
  // Static, so that the returned reference stays valid after the call.
  static const GameSettings none;
  const auto* settings = engine.Service<GameSettings>();
  return settings ? *settings : none;
}

std::string WithTrailingSlash(std::string address) {
  // The empty test must come first: back() on an empty string is undefined.
  if (!address.empty() && address.back() != '/') address += '/';
  return address;
}

std::filesystem::path DefaultDataFolder() {
  // A variable that is set but empty counts as unset, so an empty XDG_DATA_HOME falls through to
  // HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "fightgame";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "fightgame";
  // With neither variable usable, the folder depends on the directory the game was started from.
  return std::filesystem::current_path() / "fightgame-data";
}

void InstallPlatformServices(engine::Engine& engine, const GameSettings& settings, httptask::PollMode pollMode) {
  if (!engine.Service<GameSettings>()) engine.SetService(std::make_shared<GameSettings>(settings));
  const GameSettings& active = Settings(engine);

  if (!engine.Service<services::HttpTransport>()) {
    services::HttpSettings http;
    http.extraCaFile = active.caFile.string();
    httptask::InstallHttpClient(engine, std::make_shared<services::HttpClient>(http), pollMode);
  }

  const std::filesystem::path data = active.dataFolder.empty() ? DefaultDataFolder() : active.dataFolder;
  std::error_code error;
  if (std::filesystem::create_directories(data, error)) {
    // The folder holds the player's credentials: the owner's alone.
    std::filesystem::permissions(data, std::filesystem::perms::owner_all, error);
  }
  // A folder that already exists sets no error. After a failure the installation still goes on.
  if (error) engine.log().Error("cannot create the data folder " + data.string() + ": " + error.message());

  if (!engine.Service<services::Preferences>()) {
    auto preferences = std::make_shared<services::Preferences>(data / "preferences.json");
    if (preferences->LoadError()) engine.log().Warning(*preferences->LoadError());
    engine.SetService(std::move(preferences));
  }
  if (!engine.Service<services::CredentialStore>())
    engine.SetService(std::make_shared<services::CredentialStore>(services::CredentialStore::InFolder(data)));
  if (!engine.Service<services::Resources>())
    engine.SetService(std::make_shared<services::Resources>(active.resourceFolder));
  if (!engine.Service<services::Application>()) {
    services::ApplicationOptions options;
    options.headless = true;
    // Holds the engine by reference, so the engine must outlive this callback. Levels other than
    // Info and Warning are logged as errors.
    options.log = [&engine](services::LogLevel level, std::string_view line) {
      engine.log().Write(level == services::LogLevel::Info      ? engine::LogLevel::Info
                         : level == services::LogLevel::Warning ? engine::LogLevel::Warning
                                                                : engine::LogLevel::Error,
                         line);
    };
    engine.SetService(std::make_shared<services::Application>(std::move(options)));
  }
}

}  // namespace startup
