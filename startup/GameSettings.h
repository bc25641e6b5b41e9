#pragma once
// The game's settings: the service addresses, the records gateway's readiness
// answer, the extra CA file and the folders. The scene builders fill them in
// from the launch options and hand them to the engine as a service; the gate,
// the records client and the scene extras read them from there.
#include <filesystem>
#include <string>
#include <string_view>

#include "httptask/HttpTask.h"

namespace engine {
class Engine;
}

namespace startup {

// What the records gateway answers to the handshake unless configured otherwise;
// the game's own gamesite carries the same default.
inline constexpr std::string_view kDefaultReadyAnswer = "ready";

struct GameSettings {
  std::string gameSiteAddress;        // root of the game's web site, ending in '/'
  std::string accountServiceAddress;  // root of the account service, ending in '/'
  std::string advertisedSiteAddress;  // opened in the browser by the advertising sign
  std::string readyAnswer = std::string(kDefaultReadyAnswer);
  std::filesystem::path caFile;          // a CA trusted besides the system's (empty: none)
  std::filesystem::path dataFolder;      // preferences and the credential store
  std::filesystem::path resourceFolder;  // packaged text resources ("serverInfo")
};

// The engine's settings, or empty settings when none are installed (every
// request then fails as a network error).
const GameSettings& Settings(const engine::Engine& engine);

// "https://host/" stays, "https://host" gets its '/'; empty stays empty.
std::string WithTrailingSlash(std::string address);

// $XDG_DATA_HOME/fightgame, else ~/.local/share/fightgame.
std::filesystem::path DefaultDataFolder();

// Installs the settings and every platform service the start-up gate and the
// records client use (HTTP with the CA file, preferences, credential store,
// resources, application), each only when the engine has none of its kind yet,
// so that a runner or a test may hand in its own first. The HTTP client it
// installs is polled each frame without waiting: a run whose frames may wait
// for their requests (a repeatable headless script) installs its own first.
void InstallPlatformServices(engine::Engine& engine, const GameSettings& settings,
                             httptask::PollMode pollMode = httptask::PollMode::EachFrame);

}  // namespace startup
