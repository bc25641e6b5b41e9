/*
 * Rebuilds each source skinned renderer as a new object under the anchor and points its bones at
 * same-named transforms in the anchor's hierarchy. The new objects join that hierarchy as they are
 * made, so a later renderer's bone search can also find objects made earlier in the same call.
 */
#include "appearance/SkinnedMeshTools.h"

#include "engine/Scene.h"

namespace appearance {

std::vector<engine::Ref<engine::GameObject>> SkinnedMeshTools::AddSkinnedMeshTo(
    const std::vector<engine::Ref<engine::GameObject>>& obj, engine::Transform& anchor) {
  std::vector<engine::Ref<engine::GameObject>> made;
  for (const auto& source : obj) {
    // An empty reference adds nothing and a source may hold several renderers, so the result's
    // indexes need not match those of obj.
    if (!source) continue;
    for (const auto* renderer : source->GetComponentsInChildren<render::SkinnedMeshRenderer>())
      made.emplace_back(ProcessBonedObject(*renderer, anchor));
  }
  return made;
}

engine::GameObject& SkinnedMeshTools::ProcessBonedObject(const render::SkinnedMeshRenderer& ThisRenderer,
                                                         engine::Transform& anchor) {
  engine::GameObject& made = anchor.gameObject().scene().CreateObject(ThisRenderer.gameObject().name());
  // With true the world placement is kept: under an anchor at (1, 0, 0) the new object stays at
  // the world origin.
  made.transform().SetParent(&anchor, true);
  auto& renderer = made.AddComponent<render::SkinnedMeshRenderer>();
  // No lookup table: every bone is one search from the root of the anchor's
  // hierarchy, at set-up time only.
  engine::Transform& root = *anchor.root();
  // The slots keep the source's count and order; a bone with no match stays none rather than
  // shifting the later ones.
  std::vector<engine::Ref<engine::Transform>> bones(ThisRenderer.bones.size());
  for (std::size_t i = 0; i < bones.size(); ++i)
    if (const engine::Transform* bone = ThisRenderer.bones[i].get())
      bones[i] = FindChildByName(bone->gameObject().name(), root);
  renderer.bones = std::move(bones);
  renderer.sharedMesh = ThisRenderer.sharedMesh;
  renderer.SetSharedMaterials(ThisRenderer.sharedMaterials());
  return made;
}

engine::Transform* SkinnedMeshTools::FindChildByName(std::string_view ThisName, engine::Transform& ThisGObj) {
  if (ThisGObj.gameObject().name() == ThisName) return &ThisGObj;
  for (engine::Transform* child : ThisGObj.children())
    if (engine::Transform* found = FindChildByName(ThisName, *child)) return found;
  return nullptr;
}

}  // namespace appearance
