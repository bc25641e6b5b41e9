#pragma once
// Shows one of four skin textures on one material slot, chosen by the life ratio.
#include <cstdint>

#include "engine/Ref.h"
#include "framework/fight/AppearanceHooks.h"
#include "render/Render.h"

namespace appearance {

class CharacterSkin : public framework::LifeSkin {
 public:
  engine::Ref<render::Renderer> skinRenderer;
  render::TexturePtr skinTexture100;  // 0.75 and above; may be missing
  render::TexturePtr skinTexture75;   // 0.5 and above; may be missing
  render::TexturePtr skinTexture50;   // 0.25 and above; may be missing
  render::TexturePtr skinTexture25;   // any lower ratio, and the last fallback; may be missing
  std::int32_t index = 0;             // the material slot that takes the texture

  void UpdateSkin(float lifeRatio) override;
  void Inspect(engine::Inspector& in) const override;
};

}  // namespace appearance
