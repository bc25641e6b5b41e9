#pragma once
// Swaps the materials of listed renderers between the default look and the
// alternative look, so that two copies of one fighter can be told apart.
#include <cstdint>
#include <vector>

#include "engine/Ref.h"
#include "framework/fight/AppearanceHooks.h"
#include "render/Render.h"

namespace appearance {

class CostumeManager : public framework::CostumeSwap {
 public:
  struct Data {
    render::MaterialPtr defaultMaterial;
    render::MaterialPtr altMaterial;
    std::vector<engine::Ref<render::Renderer>> renderers;
    // Carried with the entry; the swap always goes to each renderer's first slot.
    std::int32_t materialIndex = 0;
  };
  std::vector<Data> costumeDatas;

  void SetCostume(bool useAlt) override;
  void Inspect(engine::Inspector& in) const override;
};

}  // namespace appearance
