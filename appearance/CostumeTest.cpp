/*
 * Hands the clothes and the anchor to SkinnedMeshTools at start, and does nothing when the anchor
 * is missing.
 */
#include "appearance/CostumeTest.h"

#include "appearance/SkinnedMeshTools.h"
#include "engine/Inspector.h"

namespace appearance {

void CostumeTest::Start() {
  if (engine::Transform* a = anchor.get()) SkinnedMeshTools::AddSkinnedMeshTo(clothes, *a);
}

void CostumeTest::Inspect(engine::Inspector& in) const {
  in("clothes", clothes);
  in("anchor", anchor);
}

}  // namespace appearance
