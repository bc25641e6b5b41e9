/*
 * Looks up the fighter's animator and, once it is found, writes a scale of 1 or -1 per axis on
 * each fixed step.
 */
#include "appearance/MirrorTransform.h"

#include "engine/GameObject.h"
#include "engine/Inspector.h"

namespace appearance {

void MirrorTransform::FixedUpdate() {
  if (!cachedAnimator) {
    // Searching: the step only looks, it does not touch the scale.
    if (engine::Transform* r = root.get()) cachedAnimator = r->gameObject().GetComponent<framework::FighterAnimator>();
    return;
  }
  const float m = cachedAnimator->IsMirrored() ? -1.f : 1.f;
  // Replaces the whole scale, size included: with only mirrorX set, (2, 2, 2) becomes (-1, 1, 1)
  // while mirrored.
  transform().SetLocalScale({mirrorX ? m : 1.f, mirrorY ? m : 1.f, mirrorZ ? m : 1.f});
}

void MirrorTransform::Inspect(engine::Inspector& in) const {
  in("root", root);
  in("mirrorX", mirrorX);
  in("mirrorY", mirrorY);
  in("mirrorZ", mirrorZ);
  in("cachedAnimator", cachedAnimator);
  in("scale", transform().localScale());
}

}  // namespace appearance
