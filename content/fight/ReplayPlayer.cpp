// Replays watched with the battle display over them, as a fight played shows it.
#include <string>

#include "content/battle/BattleScreen.h"
#include "content/fight/FightContent.h"
#include "content/pictures/BattlePictures.h"
#include "engine/Engine.h"

namespace content {

ReplayPlayback* StartReplay(engine::Engine& engine, const framework::Replay& replay, ReplayResult& refused) {
  // Everything is checked before anything runs.
  if (const auto no = ReplayRefusal(replay)) {
    refused = *no;
    return nullptr;
  }
  engine::Scene& scene = engine.CreateScene("replay");
  auto& root = scene.CreateObject(framework::FightFramework::kObjectName);
  auto& fw = root.AddComponent<framework::FightFramework>();
  // The battle display over the fight, as in a fight played.
  fw.config.languages = {EnglishBattlePictures()};
  InstallPictureLooks(engine);
  fw.screens[framework::ScreenId::Battle] = {"Battle", &BuildBattleScreen};
  return StartReplayOn(fw, replay, root, refused);
}

ReplayResult PlayReplay(engine::Engine& engine, const framework::Replay& replay) {
  ReplayResult refused;
  ReplayPlayback* playback = StartReplay(engine, replay, refused);
  if (!playback) return refused;
  while (playback->PlayFrame()) {
  }
  return *playback->result();
}

}  // namespace content
