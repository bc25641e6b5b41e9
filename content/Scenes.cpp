/*
 * Fills the scene catalogue from the content folders switched on by FG_CONTENT macros; a folder
 * left out is never called, so it needs no definition at link time.
 */
#include "content/Scenes.h"

namespace content {

void RegisterScenes(engine::SceneCatalog& catalog) {
#ifdef FG_CONTENT_STARTUP
  // Kept ahead of the others, as the header promises the start-up scene index 0.
  RegisterStartupScenes(catalog);
#endif
#ifdef FG_CONTENT_SHOWCASE
  RegisterShowcaseScenes(catalog);
#endif
#ifdef FG_CONTENT_EXTRAS
  RegisterExtrasScenes(catalog);
#endif
#ifdef FG_CONTENT_SHOP
  RegisterShopScenes(catalog);
#endif
#ifdef FG_CONTENT_FIGHT
  RegisterFightScenes(catalog);
#endif
#ifdef FG_CONTENT_TRAINING
  RegisterTrainingScenes(catalog);
#endif
#ifdef FG_CONTENT_SELECTION
  RegisterSelectionScenes(catalog);
#endif
}

}  // namespace content
