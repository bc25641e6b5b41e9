#pragma once
// One builder of the game client's engine for every way the client runs: a
// player in the window, a script (headless, paced in real time, or in the
// window), the main job's two players, and replays played back. It chooses
// the clock and how HTTP requests are polled, and installs the services the
// runs share, so that each run differs from the others only where it must.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "content/LaunchOptions.h"
#include "engine/Engine.h"
#include "httptask/HttpTask.h"

namespace fightgame {

enum class ClientRun {
  // A player in the window, on the real clock.
  Player = 0,
  // A script on the virtual clock, headless and not paced: its frames take no
  // real time, so each one waits for the requests in flight, and the run is
  // repeatable whatever the network's speed.
  HeadlessScript = 1,
  // A script in the window, or paced in real time (--realtime): on the virtual
  // clock, with every request finishing in the background, so that no frame
  // waits for the network.
  PacedScript = 2,
  // One of the main job's players: on the virtual clock, with requests in the
  // background; the job bounds each of its steps in real time.
  MainJobPlayer = 3,
};

struct ClientSetup {
  ClientRun run = ClientRun::HeadlessScript;
  int fps = 60;  // of the virtual clock
  // Where the engine's log lines go (none: nowhere).
  std::function<void(engine::LogLevel, std::string_view)> log;
  // A realtime client for the relay at the "relay" option.
  bool online = false;
  // The data folder's preferences as a service, one instance that the window
  // (bindings, sound) and the start-up gate share, so neither overwrites what
  // the other saved.
  bool preferences = false;
  // The game's own services (netcode settings and match rules, the launch options,
  // the authored scenes); a replay played back needs none of them.
  bool gameServices = true;
  // The longest an HTTP request may take, when not the client's default.
  std::optional<std::chrono::milliseconds> requestTimeout;
};

// How a run's frames meet its HTTP requests: only a headless script that is
// not paced waits for them inside a frame; every other run polls them once a
// frame without waiting.
httptask::PollMode PollModeFor(ClientRun run);

// The engine of one game client, with the options ("data-dir", "site", "ca",
// "relay", "input-delay", ...) handed to its scenes. No scene is loaded yet.
std::unique_ptr<engine::Engine> BuildClient(const ClientSetup& setup, content::LaunchOptions options);

}  // namespace fightgame
