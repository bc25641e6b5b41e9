#pragma once
// The game's main job: two players on one machine meet online. It starts a
// gamesite and a relay on loopback (unless addresses were given), runs two
// headless clients in this process, each with its own engine and data folder
// under a fresh temporary folder, and drives both like players: register, log
// in, open online play, create and join the match, pick on each side, fight,
// and quit. It prints a transcript of every step.
#include <chrono>
#include <ostream>

#include "content/LaunchOptions.h"

namespace fightgame {

struct MainJobSettings {
  int fps = 60;
  // The real time each step may take before the job gives up on it. Generous:
  // on a crowded machine a login or a relay's answer may take many seconds,
  // and the frames, which take no real time, run on meanwhile.
  std::chrono::seconds stepLimit{120};
};

// 0 when every step happened, 1 (with the failed step and the clients' last
// log lines on `out`) when one did not.
int RunMainJob(content::LaunchOptions options, const MainJobSettings& settings, std::ostream& out);

}  // namespace fightgame
