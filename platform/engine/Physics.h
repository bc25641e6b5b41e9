#pragma once
// 2-D colliders with a point query, 3-D colliders with ray casts against a
// layer mask, and the camera that turns screen points into rays.
#include <glm/glm.hpp>

#include <cstdint>
#include <limits>
#include <optional>

#include "engine/Component.h"

namespace engine {

struct Ray {
  glm::vec3 origin{0, 0, 0};
  glm::vec3 direction{0, 0, 1};
};

class Collider;
class Collider2D;

struct RaycastHit {
  Collider* collider = nullptr;
  glm::vec3 point{0, 0, 0};
  float distance = 0;
};

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  glm::vec2 point{0, 0};
  float distance = 0;
  explicit operator bool() const { return collider != nullptr; }
};

// 2-D: a box in the object's xy plane (offset and size scaled by the object's
// world scale; rotation is not taken into account).
class Collider2D : public Component {
 public:
  glm::vec2 offset{0, 0};
  glm::vec2 size{1, 1};
  bool Contains(glm::vec2 worldPoint) const;
  void Inspect(Inspector& in) const override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};
using BoxCollider2D = Collider2D;

// 3-D collider base: the test runs in the object's local space.
class Collider : public Component {
 public:
  virtual std::optional<float> Intersect(const Ray& worldRay) const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

class BoxCollider final : public Collider {
 public:
  glm::vec3 center{0, 0, 0};
  glm::vec3 size{1, 1, 1};
  std::optional<float> Intersect(const Ray& worldRay) const override;
  void Inspect(Inspector& in) const override;
};

class SphereCollider final : public Collider {
 public:
  glm::vec3 center{0, 0, 0};
  float radius = 0.5f;
  std::optional<float> Intersect(const Ray& worldRay) const override;
  void Inspect(Inspector& in) const override;
};

namespace physics {
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The nearest 3-D collider along the ray, on the layers of the mask.
std::optional<RaycastHit> Raycast(const Scene& scene, const Ray& ray, float maxDistance = kInfinity,
                                  std::uint32_t layerMask = 0xFFFFFFFFu);
// A 2-D ray cast; with a zero direction it is a point query that reports the
// collider at the origin. Where several overlap, the one nearest the camera
// (lowest z) wins, then the one switched on last.
RaycastHit2D Raycast2D(const Scene& scene, glm::vec2 origin, glm::vec2 direction, float distance = kInfinity,
                       std::uint32_t layerMask = 0xFFFFFFFBu);
}  // namespace physics

class Camera final : public Component {
 public:
  bool orthographic = false;
  float orthographicSize = 5;  // half the view's height in world units
  float fieldOfView = 60;      // vertical, degrees
  float nearClipPlane = 0.3f;

  // Screen pixels from the bottom-left corner.
  Ray ScreenPointToRay(glm::vec3 screenPoint) const;
  void Inspect(Inspector& in) const override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
