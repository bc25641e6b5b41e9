#pragma once
// The camera of a fight: it follows the midpoint of the two fighters, pulls
// back far enough to hold both wholly in view with a margin, and never looks
// past the stage's ends. It reads the fighters' places and writes only its own
// transform, in Update, so a fight runs the same whether it is drawn or not.
#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/fight/FightRound.h"

namespace content {

// Where the camera stands: its x, and its distance in front of the fighters.
struct CameraFraming {
  float x = 0;
  float distance = 0;
  bool operator==(const CameraFraming&) const = default;
};

struct FightCameraSettings {
  float fieldOfView = 40;     // vertical, degrees
  float aspect = 16.f / 9.f;  // the picture's width over its height (the engine's screen, once in a fight)
  float height = 1.35f;
  float pitch = 4;            // degrees down
  float closest = 4.8f;       // the distance when the fighters stand close
  float bodyReach = 0.6f;     // a fighter's limbs reach this far from its place along x
  float screenMargin = 0.4f;  // and the picture keeps this much more beside them
  float stageHalfWidth = 4;   // the fighters' places run from -stageHalfWidth to +stageHalfWidth
  // How far past the last place a fighter can take the picture may show: the
  // reach and margin, so that the stage's end (its wall) stands at the edge.
  float viewLimit() const { return stageHalfWidth + bodyReach + screenMargin; }
  // Half the picture's width at `distance`, in the fighters' plane.
  float HalfWidthAt(float distance) const;
  float DistanceForHalfWidth(float halfWidth) const;
};

// The framing that holds fighters at x1 and x2 with the full margin, as close
// as `closest` allows, clamped to the stage's ends.
CameraFraming TargetFraming(const FightCameraSettings& settings, float x1, float x2);
// `framing` moved the least so that both fighters are wholly in view (their
// reach, without the margin) and nothing past the stage's ends shows.
CameraFraming KeepInView(const FightCameraSettings& settings, CameraFraming framing, float x1, float x2);

class FightCamera : public engine::Component {
 public:
  FightCameraSettings settings;
  float followRate = 5;  // per second: how quickly the picture catches up with the fighters
  // A blow whose hit-stop lasts at least this long (a heavy one) shakes the picture by about this much.
  int shakeFromHitStop = 9;
  float shakeMetres = 0.05f;

  const CameraFraming& framing() const { return framing_; }
  bool shaking() const { return shake_ != glm::vec2(0); }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  void Place();
  engine::Ref<framework::FightRound> round_;
  CameraFraming framing_;
  float depth_ = 0;   // the fighters' z, halfway between them
  float spread_ = 0;  // half the depth between them: the camera stands that much further back
  glm::vec2 shake_{0};
  int lastStop_ = 0, stopPeak_ = 0;
  bool placed_ = false;
};

}  // namespace content
