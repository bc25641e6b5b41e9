#pragma once
#include "engine/Engine.h"

namespace content {

// Adds every authored scene of the build to the catalogue. Build index 0 is
// the start-up scene and 1 the main scene; the others follow.
void RegisterScenes(engine::SceneCatalog& catalog);

// Each content folder contributes its scenes through one of these.
void RegisterShowcaseScenes(engine::SceneCatalog& catalog);   // content/showcase
void RegisterExtrasScenes(engine::SceneCatalog& catalog);     // content/extras
void RegisterShopScenes(engine::SceneCatalog& catalog);       // content/shop
void RegisterFightScenes(engine::SceneCatalog& catalog);      // content/fight
void RegisterSelectionScenes(engine::SceneCatalog& catalog);  // content/selection
void RegisterTrainingScenes(engine::SceneCatalog& catalog);   // content/training
void RegisterStartupScenes(engine::SceneCatalog& catalog);    // content/startup

}  // namespace content
