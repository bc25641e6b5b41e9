/*
 * Registers the object's last active frame with the fight framework from Start, and does nothing
 * when the scene has no framework.
 */
#include "extras/DestroyScript.h"

#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "engine/Scene.h"
#include "framework/FightFramework.h"

namespace extras {

void DestroyScript::Start() {
  if (auto* framework = framework::FightFramework::Find(scene()))
    framework->SetDestructionFrame(gameObject(), destroyTime);
}

void DestroyScript::Inspect(engine::Inspector& in) const { in("destroyTime", destroyTime); }

}  // namespace extras
