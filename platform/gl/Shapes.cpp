#include "gl/Shapes.h"

#include <glm/gtc/constants.hpp>

namespace gl {

namespace {

constexpr int kSegments = 16;  // around
constexpr int kRings = 10;     // pole to pole

struct Builder {
  ShapeSet& set;
  std::uint32_t base() const { return static_cast<std::uint32_t>(set.vertices.size()); }
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    set.indices.insert(set.indices.end(), {a, b, c, a, c, d});
  }
  // A grid of rows x (kSegments + 1) vertices, joined row to row.
  void JoinRows(std::uint32_t first, int rows) {
    const std::uint32_t stride = kSegments + 1;
    for (int r = 0; r + 1 < rows; ++r)
      for (int s = 0; s < kSegments; ++s) {
        const std::uint32_t a = first + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(s);
        Quad(a, a + stride, a + stride + 1, a + 1);
      }
  }
};

void Box(Builder& b) {
  const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& n : normals) {
    const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 v = glm::cross(n, u);
    const std::uint32_t first = b.base();
    const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const glm::vec2& c : corners)
      b.set.vertices.push_back({(n + u * c.x + v * c.y) * 0.5f, n, (c + 1.f) * 0.5f, 0});
    b.Quad(first, first + 1, first + 2, first + 3);
  }
}

// A sphere of diameter 1; a capsule is the same sphere cut at the equator
// with each half marked, so that the shader can pull the halves apart.
void Sphere(Builder& b, bool capsule) {
  const std::uint32_t first = b.base();
  int rows = 0;
  for (int r = 0; r <= kRings; ++r) {
    const int copies = capsule && r == kRings / 2 ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      const float phi = glm::pi<float>() * static_cast<float>(r) / kRings;
      const float cap = !capsule ? 0.f : (r < kRings / 2 || (r == kRings / 2 && copy == 0)) ? 1.f : -1.f;
      for (int s = 0; s <= kSegments; ++s) {
        const float theta = glm::two_pi<float>() * static_cast<float>(s) / kSegments;
        const glm::vec3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
        b.set.vertices.push_back({n * 0.5f, n, {static_cast<float>(s) / kSegments, 1.f - static_cast<float>(r) / kRings}, cap});
      }
      ++rows;
    }
  }
  b.JoinRows(first, rows);
}

void Cylinder(Builder& b) {
  const std::uint32_t side = b.base();
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s <= kSegments; ++s) {
      const float theta = glm::two_pi<float>() * static_cast<float>(s) / kSegments;
      const glm::vec3 n{std::cos(theta), 0, std::sin(theta)};
      b.set.vertices.push_back({n * 0.5f + glm::vec3(0, r == 0 ? 0.5f : -0.5f, 0), n,
                                {static_cast<float>(s) / kSegments, r == 0 ? 1.f : 0.f}, 0});
    }
  b.JoinRows(side, 2);
  for (float y : {0.5f, -0.5f}) {
    const glm::vec3 n{0, y * 2, 0};
    const std::uint32_t centre = b.base();
    b.set.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}, 0});
    for (int s = 0; s <= kSegments; ++s) {
      const float theta = glm::two_pi<float>() * static_cast<float>(s) / kSegments;
      const glm::vec3 p{std::cos(theta) * 0.5f, y, std::sin(theta) * 0.5f};
      b.set.vertices.push_back({p, n, {p.x + 0.5f, p.z + 0.5f}, 0});
    }
    for (std::uint32_t s = 0; s < kSegments; ++s)
      b.set.indices.insert(b.set.indices.end(), {centre, centre + 1 + s, centre + 2 + s});
  }
}

void Plane(Builder& b) {
  const std::uint32_t first = b.base();
  const glm::vec2 corners[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  for (const glm::vec2& c : corners) b.set.vertices.push_back({{c.x, 0, c.y}, {0, 1, 0}, c + 0.5f, 0});
  b.Quad(first, first + 1, first + 2, first + 3);
}

}  // namespace

ShapeSet BuildShapes() {
  ShapeSet set;
  Builder b{set};
  auto add = [&](render::Shape shape, auto&& build) {
    const auto first = static_cast<std::uint32_t>(set.indices.size());
    build();
    set.ranges[static_cast<std::size_t>(shape)] = {first, static_cast<std::uint32_t>(set.indices.size()) - first};
  };
  add(render::Shape::Box, [&] { Box(b); });
  add(render::Shape::Capsule, [&] { Sphere(b, true); });
  add(render::Shape::Sphere, [&] { Sphere(b, false); });
  add(render::Shape::Cylinder, [&] { Cylinder(b); });
  add(render::Shape::Plane, [&] { Plane(b); });
  return set;
}

}  // namespace gl
