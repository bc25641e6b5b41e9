#pragma once
// The game's pictures made in code: the battle display's digits, name plates
// and alert banners, the fighters' portraits and the shop's item pictures,
// each with the look a window draws it in.
#include "engine/Engine.h"
#include "framework/FightConfig.h"

namespace content {

// The English language options: digits 0 to 9, the four name plates and the
// alert pictures (fight, combo, parry, counter hit, knock-out, draw, perfect, victory).
framework::LanguageOptions EnglishBattlePictures();

// Registers how every picture above, the portraits and the shop's pictures
// look (the engine's ui::PictureLooks service, made when missing).
void InstallPictureLooks(engine::Engine& engine);

}  // namespace content
