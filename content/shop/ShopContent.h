#pragma once
// The shop catalogue screen as authored content, for any scene with a
// FightFramework.
#include "framework/FightFramework.h"

namespace content {

// Registers the shop screen template with the framework's screen flow
// (ScreenId::Shop); the framework creates it when it shows the shop.
void AddShopScreen(framework::FightFramework& fightFramework);

}  // namespace content
