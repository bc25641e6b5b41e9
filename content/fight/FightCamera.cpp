#include "content/fight/FightCamera.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "engine/Transform.h"

namespace content {

namespace {

// Below this the picture counts as arrived, so that it stands exactly still
// instead of creeping by ever smaller amounts.
constexpr float kSettled = 1e-4f;

float Approach(float from, float to, float share) {
  const float next = from + (to - from) * share;
  return std::abs(to - next) < kSettled ? to : next;
}

}  // namespace

float FightCameraSettings::HalfWidthAt(float distance) const {
  // The pitch tilts the view, so the fighters' plane is a little nearer along
  // the view's axis than straight ahead; that nearer depth is what bounds the width.
  const float depth = distance * std::cos(glm::radians(pitch));
  return std::tan(glm::radians(fieldOfView) / 2) * aspect * depth;
}

float FightCameraSettings::DistanceForHalfWidth(float halfWidth) const {
  return halfWidth / (std::tan(glm::radians(fieldOfView) / 2) * aspect * std::cos(glm::radians(pitch)));
}

CameraFraming TargetFraming(const FightCameraSettings& s, float x1, float x2) {
  const float lo = std::min(x1, x2), hi = std::max(x1, x2);
  const float halfSpan = (hi - lo) / 2 + s.bodyReach + s.screenMargin;
  CameraFraming f;
  f.distance = std::clamp(s.DistanceForHalfWidth(halfSpan), s.closest,
                          std::max(s.closest, s.DistanceForHalfWidth(s.viewLimit())));
  const float w = s.HalfWidthAt(f.distance), limit = s.viewLimit();
  f.x = w >= limit ? 0 : std::clamp((lo + hi) / 2, -limit + w, limit - w);
  return f;
}

CameraFraming KeepInView(const FightCameraSettings& s, CameraFraming f, float x1, float x2) {
  const float lo = std::min(x1, x2) - s.bodyReach, hi = std::max(x1, x2) + s.bodyReach;
  const float limit = s.viewLimit();
  // Holding both fighters comes first, should the stage ever be too narrow for them.
  f.distance = std::max(s.DistanceForHalfWidth((hi - lo) / 2),
                        std::min(f.distance, std::max(s.closest, s.DistanceForHalfWidth(limit))));
  const float w = s.HalfWidthAt(f.distance);
  f.x = std::clamp(f.x, hi - w, lo + w);
  if (w < limit) f.x = std::clamp(f.x, -limit + w, limit - w);
  return f;
}

void FightCamera::Update() {
  if (!round_) {
    if (auto* round = scene().FindComponent<framework::FightRound>())
      round_ = engine::Ref<framework::FightRound>(*round);
  }
  const framework::FightRound* round = round_.get();
  if (!round || !round->fighter1 || !round->fighter2) return;  // no fight: the authored view stays
  if (const auto* camera = gameObject().GetComponent<engine::Camera>()) settings.fieldOfView = camera->fieldOfView;
  // The world is drawn into the letterboxed screen the UI is laid out on, so
  // its shape is the picture's, in the window and headless alike.
  const engine::Screen& screen = engine().screen();
  if (screen.width > 0 && screen.height > 0)
    settings.aspect = static_cast<float>(screen.width) / static_cast<float>(screen.height);
  settings.stageHalfWidth = round->fighter1->stageHalfWidth;
  const glm::vec3 p1 = round->fighter1->transform().position(), p2 = round->fighter2->transform().position();
  const CameraFraming target = TargetFraming(settings, p1.x, p2.x);
  const float z = (p1.z + p2.z) / 2;
  // Off the line one fighter stands nearer the camera: framed at the distance the plane between them would be.
  const float spread = std::abs(p1.z - p2.z) / 2;
  if (!placed_) {
    // The first picture of a fight starts where it belongs, not swinging in from the authored place.
    framing_ = target;
    depth_ = z;
    spread_ = spread;
    placed_ = true;
  } else {
    const float share = 1 - std::exp(-followRate * std::max(0.f, engine().time().deltaTime()));
    framing_.x = Approach(framing_.x, target.x, share);
    framing_.distance = Approach(framing_.distance, target.distance, share);
    depth_ = Approach(depth_, z, share);
    // Pulled back at once when they part in depth, so that the nearer one is never cut; it comes in slowly.
    spread_ = std::max(spread, Approach(spread_, spread, share));
  }
  // However quickly a fighter is thrown, he never leaves the picture.
  framing_ = KeepInView(settings, framing_, p1.x, p2.x);
  // A heavy blow shakes the picture while its hit-stop lasts: drawn from the
  // fight's state, never written back into it.
  const int stop = std::max(round->fighter1->hitStopFrames(), round->fighter2->hitStopFrames());
  // The hit-stop's length when it began says how heavy the blow was.
  if (stop > lastStop_) stopPeak_ = stop;
  if (stop == 0) stopPeak_ = 0;
  lastStop_ = stop;
  const bool heavy = stopPeak_ >= shakeFromHitStop;
  const float amplitude = heavy ? shakeMetres * static_cast<float>(stop) / static_cast<float>(stopPeak_) : 0.f;
  shake_ = {amplitude * std::sin(static_cast<float>(stop) * 2.3f),
            amplitude * std::cos(static_cast<float>(stop) * 3.1f)};
  Place();
}

void FightCamera::Place() {
  transform().SetPosition({framing_.x + shake_.x, settings.height + shake_.y, depth_ - spread_ - framing_.distance});
  transform().SetRotation(glm::quat(glm::radians(glm::vec3(settings.pitch, 0, 0))));
}

void FightCamera::Inspect(engine::Inspector& in) const {
  in("x", framing_.x);
  in("distance", framing_.distance);
  in("shaking", shake_ != glm::vec2(0));
}

}  // namespace content
