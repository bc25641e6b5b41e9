/*
 * Takes the text's own alpha as the middle of the swing at start, then sets the colour from the
 * sine of the level time on each update.
 */
#include "extras/TextBlink.h"

#include <cmath>

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace extras {

void TextBlink::Start() {
  // This replaces a startAlpha set beforehand; without a text the set value stays.
  if (ui::Text* text = textBlink.get()) startAlpha = text->color.a;
}

void TextBlink::Update() {
  ui::Text* text = textBlink.get();
  if (!text) return;
  const double t = engine().time().timeSinceLevelLoad();
  const float a = amplitude * static_cast<float>(std::sin(t / period)) + startAlpha;
  text->color = {0, 0, 0, a};
}

void TextBlink::Inspect(engine::Inspector& in) const {
  in("textBlink", textBlink);
  in("amplitude", amplitude);
  in("period", period);
  in("startAlpha", startAlpha);
}

}  // namespace extras
