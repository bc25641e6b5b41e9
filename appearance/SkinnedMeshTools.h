#pragma once
// Moves skinned meshes made for a fighter onto the fighter: a new object under
// an anchor per source skinned-mesh renderer, with the same mesh and
// materials, bound to the fighter's own bones found by name.
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "render/Render.h"

namespace appearance {

class SkinnedMeshTools {
 public:
  SkinnedMeshTools() = delete;

  // The new objects, in creation order. The sources stay as they are.
  static std::vector<engine::Ref<engine::GameObject>> AddSkinnedMeshTo(
      const std::vector<engine::Ref<engine::GameObject>>& obj, engine::Transform& anchor);
  static engine::GameObject& ProcessBonedObject(const render::SkinnedMeshRenderer& ThisRenderer,
                                                engine::Transform& anchor);
  // Depth first, pre-order, through active and inactive children alike.
  static engine::Transform* FindChildByName(std::string_view ThisName, engine::Transform& ThisGObj);
};

}  // namespace appearance
