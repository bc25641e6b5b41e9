#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"
#include "ui/UI.h"

namespace extras {

// Swings a text's alpha on a slow sine. The text is always black; alpha
// beyond 0..1 simply shows as fully opaque or fully transparent, so with a
// large amplitude the text blinks with short fades rather than pulsing.
class TextBlink : public engine::Component {
 public:
  engine::Ref<ui::Text> textBlink;
  float amplitude = 10;
  float period = 5;  // one cycle takes 2 pi times this many seconds
  float startAlpha = 0;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
  void Update() override;
};

}  // namespace extras
