/*
 * Gives every listed renderer the default or the alternative material of its entry. Entries run in
 * list order, so a renderer listed twice ends up with the later entry's material.
 */
#include "appearance/CostumeManager.h"

#include "engine/Inspector.h"

namespace appearance {

void CostumeManager::SetCostume(bool useAlt) {
  for (const Data& entry : costumeDatas)
    for (const auto& renderer : entry.renderers)
      if (render::Renderer* r = renderer.get()) r->SetMaterial(useAlt ? entry.altMaterial : entry.defaultMaterial);
}

void CostumeManager::Inspect(engine::Inspector& in) const {
  // The look as the renderers show it: read back, not remembered.
  std::string look = "none";
  if (!costumeDatas.empty() && !costumeDatas.front().renderers.empty())
    if (const render::Renderer* r = costumeDatas.front().renderers.front().get()) {
      const auto m = r->sharedMaterial();
      // The test for a null m keeps an empty slot from matching an unset altMaterial and being
      // reported as the alternative look.
      look = m && m == costumeDatas.front().altMaterial       ? "alternative"
             : m && m == costumeDatas.front().defaultMaterial ? "default"
                                                              : "other";
    }
  in("look", look);
  in("costumeDatas", static_cast<int>(costumeDatas.size()));
}

}  // namespace appearance
