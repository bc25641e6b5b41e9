/*
 * Asks the scene once, at start, to remove the object after the delay, so selfdestruct_in must be
 * set before then.
 */
#include "extras/SelfDestruct.h"

#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "engine/Scene.h"

namespace extras {

void SelfDestruct::Start() {
  if (selfdestruct_in != 0) scene().Destroy(gameObject(), selfdestruct_in);
}

void SelfDestruct::Inspect(engine::Inspector& in) const { in("selfdestruct_in", selfdestruct_in); }

}  // namespace extras
