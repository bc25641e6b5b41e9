/*
 * Picks a texture by life ratio and writes it into one material slot of a renderer. Inspect reads
 * the texture back from that slot instead of remembering the choice.
 */
#include "appearance/CharacterSkin.h"

#include "engine/Inspector.h"

namespace appearance {

void CharacterSkin::UpdateSkin(float lifeRatio) {
  render::TexturePtr texture;
  // A missing texture falls through to the next lower one, never to a higher one: at 0.6 with only
  // skinTexture100 set, the method returns and the slot keeps what it had.
  if (lifeRatio >= 0.75f && skinTexture100)
    texture = skinTexture100;
  else if (lifeRatio >= 0.5f && skinTexture75)
    texture = skinTexture75;
  else if (lifeRatio >= 0.25f && skinTexture50)
    texture = skinTexture50;
  else if (skinTexture25)
    texture = skinTexture25;
  else
    return;
  // Reached only with a texture in hand, so a skin without textures never makes the renderer
  // create its own materials.
  render::Renderer* r = skinRenderer.get();
  if (!r || index < 0) return;
  // The renderer's own copies, so that fighters sharing the material are not affected.
  const auto& materials = r->materials();
  if (static_cast<std::size_t>(index) >= materials.size() || !materials[static_cast<std::size_t>(index)]) return;
  materials[static_cast<std::size_t>(index)]->SetTexture("_MainTex", std::move(texture));
}

void CharacterSkin::Inspect(engine::Inspector& in) const {
  std::string shown = "none";
  if (const render::Renderer* r = skinRenderer.get()) {
    const auto& slots = r->sharedMaterials();
    if (index >= 0 && static_cast<std::size_t>(index) < slots.size() && slots[static_cast<std::size_t>(index)])
      if (auto t = slots[static_cast<std::size_t>(index)]->GetTexture("_MainTex")) shown = t->name;
  }
  in("texture", shown);
  in("skinRenderer", skinRenderer);
  in("index", index);
  in("skinTexture100", skinTexture100);
  in("skinTexture75", skinTexture75);
  in("skinTexture50", skinTexture50);
  in("skinTexture25", skinTexture25);
}

}  // namespace appearance
