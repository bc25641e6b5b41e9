#pragma once
#include "engine/Component.h"

namespace extras {

// Removes its object a while after it starts; 0 keeps the object for good.
class SelfDestruct : public engine::Component {
 public:
  float selfdestruct_in = 4;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
};

}  // namespace extras
