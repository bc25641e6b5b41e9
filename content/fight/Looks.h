#pragma once
// How the fighters and the stage look: colours, textures made in code and the
// shapes of every body part, piece of clothing and weapon, and the
// presentation-only component that shows a mirrored fighter's body turned round.
#include <glm/glm.hpp>

#include <string>

#include "content/fight/BodyBones.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "render/Render.h"

namespace framework {
class FighterAnimator;
}

namespace content {

struct FighterPalette {
  glm::vec4 skin;
  glm::vec4 hair;
  glm::vec4 jacket;         // the default costume
  glm::vec4 jacketCostume;  // the alternative costume
  glm::vec4 trousers;
  glm::vec4 trousersCostume;
  glm::vec4 weapon;
  glm::vec4 aura;
};

// By fighter name; an unknown name gets a neutral grey look.
const FighterPalette& PaletteOf(const std::string& fighterName);

inline const glm::vec4 kShirtColor{0.93f, 0.90f, 0.80f, 1};
inline const glm::vec4 kEyeColor{0.08f, 0.08f, 0.10f, 1};

// The four skin textures by life: 100 clean, 75 bruised, 50 cut, 25 battered.
render::TexturePtr SkinTexture(const std::string& name, glm::vec4 skin, int stage);
// The fighter's face and shoulders for the selection screen, width x height pixels.
render::PicturePtr PortraitPicture(const std::string& name, const FighterPalette& palette, int width, int height);
// A weapon's picture for the selection screen: a blade across a square of size pixels.
render::PicturePtr WeaponPicture(const std::string& name, glm::vec4 color, int size);
render::MaterialPtr ColoredMaterial(const std::string& name, glm::vec4 color);

// The body as parts on the bones of SkinnedMeshRenderer::bones, in the order of kBodyBones.
render::MeshPtr BodyMesh(const std::string& name);

// A clothing stage's parts ("Jacket", "Shirt" or "Trousers"; stage 100, 75,
// 50, 25), in the fighter's space: its main part, the tatters that fade when
// the stage is reached, and the trim.
enum class ClothingPart { Main, Tatters, Trim };
render::MeshPtr ClothingMesh(const std::string& piece, int stage, ClothingPart part);

render::MeshPtr WeaponMesh(const std::string& weaponName);
render::MeshPtr TasselMesh();
render::MeshPtr ScarfMesh(const std::string& name);  // on the bones Neck, Chest

// Shows the fighter turned round while its animation plays mirrored.
class FacingView : public engine::Component {
 public:
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  engine::Ref<framework::FighterAnimator> animator_;
  engine::Ref<render::ViewMirror> mirror_;
};

}  // namespace content
