#pragma once
#include "engine/Component.h"

namespace extras {

// Press feedback for the showcase's arrows: a press shrinks the object, which
// then grows back on the fixed step until it reaches its size again. Answers
// the message "Go".
class ButtonAnimation : public engine::Component {
 public:
  float initial_size_x = 0;
  float initial_size_y = 0;
  float factor = 0.5f;
  float speed = 1.15f;
  bool GO = false;

  void Go();

  bool OnMessage(std::string_view message) override;
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void FixedUpdate() override;
};

}  // namespace extras
