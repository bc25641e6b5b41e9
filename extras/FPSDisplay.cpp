#include "extras/FPSDisplay.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "services/Application.h"
#include "ui/UI.h"

namespace extras {

namespace {
// Halves round away from zero, as a number shown to a player is expected to.
std::string Fixed(double value, int decimals) {
  if (std::isinf(value)) return value > 0 ? "\u221E" : "-\u221E";
  if (std::isnan(value)) return "NaN";
  const double scale = decimals == 0 ? 1 : std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded == 0 ? 0.0 : rounded);
  return buf;
}
}  // namespace

std::string FPSDisplay::LabelText(float deltaTime, const std::string& version) {
  // Single precision, as the average itself is kept.
  const float milliseconds = deltaTime * 1000.0f;
  // No division by a zero frame time (undefined, whatever the float result):
  // an instant frame shows as infinitely many frames a second.
  const float fps = deltaTime == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / deltaTime;
  return Fixed(milliseconds, 1) + " ms (" + Fixed(fps, 0) + " fps) Version: " + version;
}

void FPSDisplay::Update() {
  deltaTime += (engine().time().unscaledDeltaTime() - deltaTime) * 0.1f;
  version = std::string(services::Application::Version());
}

void FPSDisplay::OnGUI() {
  const engine::Screen& screen = engine().screen();
  const int s = LabelHeight(screen.height);
  ui::GuiStyle style;
  style.alignment = "UpperLeft";
  style.fontSize = s;
  style.textColor = {0, 0, 0.5f, 1};
  ui::GuiLabel(engine(), 0, 0, static_cast<float>(screen.width), static_cast<float>(s), LabelText(deltaTime, version),
               style);
}

void FPSDisplay::Inspect(engine::Inspector& in) const {
  in("deltaTime", deltaTime);
  in("version", version);
}

}  // namespace extras
