#pragma once
#include <array>
#include <string>
#include <vector>

#include "framework/FighterDefinition.h"
#include "render/Render.h"

namespace framework {

// The pictures of one language: the battle display's alerts, digits and name plates.
struct LanguageOptions {
  std::string languageName = "English";
  std::array<render::PicturePtr, 10> digits;  // 0 to 9, each may be missing
  render::PicturePtr velaImage, mirouImage, ombraLinImage, brisaKadeImage;
  render::PicturePtr fight, combo, parry, counterHit, ko, draw, perfect, victory;
  render::PicturePtr round, timeUp;  // "Round" before its number; the time running out
};

struct FightConfig {
  FighterDefinitionPtr player1, player2;
  bool p1UseWeapon = false;
  bool p2UseWeapon = false;
  // 0 the engine's own networking, 1 the hosted realtime service, 2 none.
  int networkService = 1;
  int hostingService = 0;
  std::string gameName = "fightgame";
  int fps = 50;
  bool soundfx = true;
  bool music = true;
  bool versusModeScreenConfigured = false;
  std::vector<FighterDefinitionPtr> storyModeCharacters;
  std::vector<FighterDefinitionPtr> trainingModeCharacters;
  std::vector<FighterDefinitionPtr> versusModeCharacters;
  std::vector<LanguageOptions> languages{LanguageOptions{}};
  int selectedLanguage = 0;
  const LanguageOptions& selectedLanguageOptions() const {
    return languages.at(static_cast<std::size_t>(selectedLanguage));
  }
};

}  // namespace framework
