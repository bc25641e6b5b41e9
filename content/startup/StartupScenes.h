#pragma once
// The authored start-up and main scenes.
#include "content/LaunchOptions.h"
#include "engine/Scene.h"
#include "startup/GameSettings.h"

namespace content {

// The game's name over the start-up gate's forms.
inline constexpr const char* kGameTitle = "fightgame";

// The game's name on the realtime service; the main scene adds its version.
inline constexpr const char* kRealtimeGameName = "fightgame";

// The settings the launch options give ("site", "accounts", "advertised",
// "ready-answer", "ca", "data-dir", "resources"); missing ones take defaults:
// the account service under the site's "accounts/", the advertised site the
// game's site, the user's data folder, the packaged resources.
startup::GameSettings StartupSettingsFrom(const LaunchOptions* options);

void BuildStartupScene(engine::Scene& scene);
void BuildMainScene(engine::Scene& scene);

}  // namespace content
