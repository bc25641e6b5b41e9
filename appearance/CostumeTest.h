#pragma once
// Attaches its list of skinned clothes to its anchor when it starts.
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace appearance {

class CostumeTest : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> clothes;
  engine::Ref<engine::Transform> anchor;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
};

}  // namespace appearance
