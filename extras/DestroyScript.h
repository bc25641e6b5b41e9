#pragma once
#include <cstdint>

#include "engine/Component.h"

namespace extras {

// Hands its object's removal to the fight framework: the object stays active
// only up to fight frame `destroyTime` (an absolute frame, not a delay).
// Objects the framework did not spawn are left alone.
class DestroyScript : public engine::Component {
 public:
  std::int32_t destroyTime = 30;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
};

}  // namespace extras
