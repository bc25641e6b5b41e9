/*
 * Answers ray and point queries against a scene's colliders and turns screen points into world
 * rays. Colliders and cameras join their scene's lists in OnEnable and leave them in OnDisable, so
 * the queries walk the enabled ones in the order they were switched on. The 3-D cast lets each
 * collider intersect the ray in its own local space, while the 2-D queries use scaled, unrotated
 * boxes in world space.
 */
#include "engine/Physics.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace engine {

namespace {

// Slab test of a ray against an axis-aligned box; t is in units of dir.
std::optional<float> RayBox(glm::vec3 o, glm::vec3 d, glm::vec3 lo, glm::vec3 hi) {
  // Starting tmin at 0 rules out hits behind the origin and makes a ray that begins inside the box
  // return 0.
  float tmin = 0, tmax = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces would divide by nearly zero. It runs between them all
    // the way or misses.
    if (std::abs(d[i]) < 1e-12f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return std::nullopt;
      continue;
    }
    float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    // Keeps the stretch of the ray that lies inside every slab so far. With o = 0, d = 1 and faces
    // at 4.5 and 5.5, it narrows to 4.5..5.5.
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return std::nullopt;
  }
  return tmin;
}

struct LocalRay {
  glm::vec3 o, d;
};

LocalRay ToLocal(const Transform& t, const Ray& r) {
  glm::mat4 inv = t.worldToLocalMatrix();
  // The direction gets w = 0, so translation leaves it alone, and it is not normalised, so t means
  // the same in local and world space. Under a scale of 2, a unit direction has local length 0.5.
  return {glm::vec3(inv * glm::vec4(r.origin, 1)), glm::vec3(inv * glm::vec4(r.direction, 0))};
}

}  // namespace

bool Collider2D::Contains(glm::vec2 p) const {
  glm::vec3 s = transform().lossyScale();
  glm::vec2 center = glm::vec2(transform().position()) + offset * glm::vec2(s);
  // abs keeps the half extents positive under a negative scale.
  glm::vec2 half = glm::abs(size * glm::vec2(s)) * 0.5f;
  return std::abs(p.x - center.x) <= half.x && std::abs(p.y - center.y) <= half.y;
}

void Collider2D::Inspect(Inspector& in) const {
  in("offset", offset);
  in("size", size);
}

void Collider2D::OnEnable() { scene().colliders2D_.push_back(this); }
void Collider2D::OnDisable() { std::erase(scene().colliders2D_, this); }
void Collider::OnEnable() { scene().colliders_.push_back(this); }
void Collider::OnDisable() { std::erase(scene().colliders_, this); }

std::optional<float> BoxCollider::Intersect(const Ray& worldRay) const {
  LocalRay r = ToLocal(transform(), worldRay);
  return RayBox(r.o, r.d, center - size * 0.5f, center + size * 0.5f);
}

void BoxCollider::Inspect(Inspector& in) const {
  in("center", center);
  in("size", size);
}

std::optional<float> SphereCollider::Intersect(const Ray& worldRay) const {
  LocalRay r = ToLocal(transform(), worldRay);
  glm::vec3 oc = r.o - center;
  // Coefficients of |oc + t * d|^2 = radius^2. a is not taken as 1, because scaling changes the
  // local direction's length.
  float a = glm::dot(r.d, r.d), b = 2 * glm::dot(oc, r.d), c = glm::dot(oc, oc) - radius * radius;
  float disc = b * b - 4 * a * c;
  if (a <= 0 || disc < 0) return std::nullopt;
  float sq = std::sqrt(disc);
  float t1 = (-b - sq) / (2 * a), t2 = (-b + sq) / (2 * a);
  // If even the far root is negative, the sphere lies behind the ray. Roots on both sides of 0
  // mean that the origin is inside, which counts as distance 0.
  if (t2 < 0) return std::nullopt;
  return t1 >= 0 ? t1 : 0.0f;
}

void SphereCollider::Inspect(Inspector& in) const {
  in("center", center);
  in("radius", radius);
}

namespace physics {

std::optional<RaycastHit> Raycast(const Scene& scene, const Ray& ray, float maxDistance, std::uint32_t layerMask) {
  Ray r = ray;
  float len = glm::length(r.direction);
  if (len <= 0) return std::nullopt;
  // With unit length, each t is a world distance that can be compared with maxDistance and between
  // colliders.
  r.direction /= len;
  std::optional<RaycastHit> best;
  for (Collider* c : scene.colliders()) {
    if ((Layers::Mask(c->gameObject().layer) & layerMask) == 0) continue;
    auto t = c->Intersect(r);
    if (!t || *t > maxDistance) continue;
    if (!best || *t < best->distance) best = RaycastHit{c, r.origin + r.direction * *t, *t};
  }
  return best;
}

RaycastHit2D Raycast2D(const Scene& scene, glm::vec2 origin, glm::vec2 direction, float distance,
                       std::uint32_t layerMask) {
  RaycastHit2D best;
  float bestZ = 0;
  const float len = glm::length(direction);
  for (Collider2D* c : scene.colliders2D()) {
    if ((Layers::Mask(c->gameObject().layer) & layerMask) == 0) continue;
    if (len == 0) {
      if (!c->Contains(origin)) continue;
      float z = c->transform().position().z;
      // The <= lets a later list entry win at equal z, which is how the collider switched on last
      // comes out on top.
      if (!best || z <= bestZ) {
        best = RaycastHit2D{c, origin, 0};
        bestZ = z;
      }
      continue;
    }
    glm::vec3 s = c->transform().lossyScale();
    glm::vec2 center = glm::vec2(c->transform().position()) + c->offset * glm::vec2(s);
    glm::vec2 half = glm::abs(c->size * glm::vec2(s)) * 0.5f;
    glm::vec2 d = direction / len;
    // The ray stays at z = 0, within the box's made-up depth of -1 to 1, so only x and y decide.
    auto t = RayBox({origin, 0}, {d, 0}, {center - half, -1}, {center + half, 1});
    if (!t || *t > distance) continue;
    if (!best || *t < best.distance) best = RaycastHit2D{c, origin + d * *t, *t};
  }
  return best;
}

}  // namespace physics

Ray Camera::ScreenPointToRay(glm::vec3 screenPoint) const {
  const Screen& screen = engine().screen();
  const float w = static_cast<float>(std::max(1, screen.width)), h = static_cast<float>(std::max(1, screen.height));
  // Maps pixels to -1..1: at a width of 800, x = 400 gives 0 and x = 800 gives 1.
  const float nx = screenPoint.x / w * 2 - 1, ny = screenPoint.y / h * 2 - 1, aspect = w / h;
  const Transform& t = transform();
  const glm::vec3 pos = t.position(), fwd = t.forward(), right = t.right(), up = t.up();
  if (orthographic) {
    const float halfH = orthographicSize, halfW = halfH * aspect;
    return Ray{pos + right * (nx * halfW) + up * (ny * halfH) + fwd * nearClipPlane, fwd};
  }
  const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
  glm::vec3 dir = glm::normalize(fwd + right * (nx * tanHalf * aspect) + up * (ny * tanHalf));
  // The division puts the origin on the near plane and not on a sphere around the camera: 30
  // degrees off axis, a near plane at 0.3 needs a step of about 0.346.
  return Ray{pos + dir * (nearClipPlane / glm::dot(dir, fwd)), dir};
}

void Camera::Inspect(Inspector& in) const {
  in("orthographic", orthographic);
  in("orthographicSize", orthographicSize);
  in("fieldOfView", fieldOfView);
}

void Camera::OnEnable() { scene().cameras_.push_back(this); }
void Camera::OnDisable() { std::erase(scene().cameras_, this); }

}  // namespace engine
