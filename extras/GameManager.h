#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Physics.h"
#include "engine/Ref.h"
#include "engine/Template.h"
#include "ui/UI.h"

namespace extras {

// Drives the effects showcase: a label names the current effect, a tap on the
// background spawns it under the pointer, the arrows (or z / left and
// x / right) step through the list, space spawns it at the origin and a tap
// on the instructions removes them.
class GameManager : public engine::Component {
 public:
  engine::Ref<ui::TextMesh> text_fx_name;
  std::vector<engine::ObjectTemplate> fx_prefabs;  // in display order; at least one
  std::int32_t index_fx = 0;
  engine::Ray ray;
  // The last pick. Its collider is only looked at in the frame of the pick:
  // the object may be gone by the next one.
  engine::RaycastHit2D ray_cast_hit;

  // "[2] Sparks" for the effect at index 1 named Sparks.
  static std::string LabelText(std::int32_t index, const std::string& effectName);

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
  void Update() override;

 private:
  void HandlePointer();
  void StepForward();
  void StepBack();
  void RefreshLabel();
  void SendGo(const char* arrowName);
  void Spawn(glm::vec3 position);
  const engine::ObjectTemplate* CurrentEffect() const;
};

}  // namespace extras
