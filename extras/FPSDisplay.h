#pragma once
#include <string>

#include "engine/Component.h"

namespace extras {

// A label across the top of the screen with the smoothed frame time, the
// frame rate and the application's version.
class FPSDisplay : public engine::Component {
 public:
  float deltaTime = 0;  // seconds, an exponential moving average
  std::string version;

  // The label's text for a smoothed frame time and a version:
  // "16.7 ms (60 fps) Version: 0.1.0".
  static std::string LabelText(float deltaTime, const std::string& version);
  // Font size and label height for a screen of that many pixels in height.
  static int LabelHeight(int screenHeight) { return screenHeight * 2 / 100; }

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;
  void OnGUI() override;
};

}  // namespace extras
