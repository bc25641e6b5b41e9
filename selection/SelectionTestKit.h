/*
 * Builds fighters, rosters and placeholder screens in code and installs them in a framework. A
 * test fills the rosters and the screen table first and shows the selection afterwards; SoundLog
 * then collects what is played from the moment it is constructed.
 */
#pragma once
// A scene with a FightFramework whose rosters hold small test fighters, for
// the selection tests.
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/fight/MoveDefinition.h"

namespace selection::testing {

// Every part is named after the fighter, so tests can tell them apart: costume 1 of "A" is "A
// costume 1" and its object is "A look 1". The templates run later, so they hold copies of the
// names.
inline framework::FighterDefinitionPtr Fighter(const std::string& name, int costumes, bool weapon) {
  auto f = std::make_shared<framework::FighterDefinition>();
  f->characterName = name;
  f->selectionSound = framework::MakeClip(name + "_voice");
  f->portrait = render::MakePicture(name + "_portrait", 64, 64);
  const std::string modelName = name + " model";
  f->model = {modelName, [modelName](engine::Scene& s) -> engine::GameObject& { return s.CreateObject(modelName); }};
  for (int i = 0; i < costumes; ++i) {
    const std::string look = name + " look " + std::to_string(i);
    f->alternativeCostumes.push_back(
        {name + " costume " + std::to_string(i),
         {look, [look](engine::Scene& s) -> engine::GameObject& { return s.CreateObject(look); }},
         render::MakePicture(look + "_portrait", 64, 64)});
  }
  // Otherwise the weapon stays null, which the stock screen takes as having none to offer.
  if (weapon)
    f->weapon = std::make_shared<framework::WeaponDefinition>(
        framework::WeaponDefinition{name + " blade", render::MakePicture(name + " blade picture", 32, 32)});
  return f;
}

// A: two costumes and a weapon; B: none of either; C: one costume.
inline std::vector<framework::FighterDefinitionPtr> Roster() {
  return {Fighter("A", 2, true), Fighter("B", 0, false), Fighter("C", 1, false)};
}

// Fills all three lists, so the game mode a test picks does not change the choice of fighters.
inline void UseRoster(framework::FightFramework& fw, const std::vector<framework::FighterDefinitionPtr>& roster) {
  fw.config.storyModeCharacters = roster;
  fw.config.trainingModeCharacters = roster;
  fw.config.versusModeCharacters = roster;
}

// Screens that only show who they are.
inline engine::Template<framework::FrameworkScreen> NamedScreen(const std::string& name) {
  return {name, [name](engine::Scene& s) -> framework::FrameworkScreen& {
            return s.CreateObject(name).AddComponent<framework::FrameworkScreen>();
          }};
}

inline void AddTargetScreens(framework::FightFramework& fw) {
  fw.screens[framework::ScreenId::MainMenu] = NamedScreen("MainMenu");
  fw.screens[framework::ScreenId::StageSelection] = NamedScreen("StageSelection");
  fw.screens[framework::ScreenId::StoryModeIntro] = NamedScreen("StoryModeIntro");
  fw.screens[framework::ScreenId::VersusMode] = NamedScreen("VersusMode");
}

// Every sound the framework plays, by name.
struct SoundLog {
  // The handler keeps this object's address, so a log must stay where it was constructed while
  // sounds can be played.
  explicit SoundLog(framework::FightFramework& fw) {
    fw.OnSoundPlayed.Subscribe([this](const framework::AudioClip& c) { names.push_back(c.name); });
  }
  // Empties the log as it hands it over, so each call covers the sounds since the last one.
  std::vector<std::string> Take() { return std::exchange(names, {}); }
  std::vector<std::string> names;
};

}  // namespace selection::testing
