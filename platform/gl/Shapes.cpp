#include "gl/Shapes.h"

#include <glm/gtc/constants.hpp>

#include <cmath>
#include <utility>

namespace gl {

namespace {

// Latitude rings, pole to pole, for each number of segments around: as fine
// as the segments (the same angle between them, so an outline seen from the
// side strays no further than one seen end on), and even, so that a capsule
// splits at its equator.
constexpr int RingsFor(int segments) { return segments / 2 + segments / 2 % 2; }

struct Builder {
  ShapeSet& set;
  int segments = 16;
  std::uint32_t base() const { return static_cast<std::uint32_t>(set.vertices.size()); }
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    set.indices.insert(set.indices.end(), {a, b, c, a, c, d});
  }
  // A grid of rows x (segments + 1) vertices, joined row to row.
  void JoinRows(std::uint32_t first, int rows) {
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (int r = 0; r + 1 < rows; ++r)
      for (int s = 0; s < segments; ++s) {
        const std::uint32_t a = first + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(s);
        Quad(a, a + stride, a + stride + 1, a + 1);
      }
  }
  float Angle(int s) const { return glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(segments); }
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
  const int rings = RingsFor(b.segments);
  int rows = 0;
  for (int r = 0; r <= rings; ++r) {
    const int copies = capsule && r == rings / 2 ? 2 : 1;
    for (int copy = 0; copy < copies; ++copy) {
      const float phi = glm::pi<float>() * static_cast<float>(r) / static_cast<float>(rings);
      const float cap = !capsule ? 0.f : (r < rings / 2 || (r == rings / 2 && copy == 0)) ? 1.f : -1.f;
      for (int s = 0; s <= b.segments; ++s) {
        const float theta = b.Angle(s);
        const glm::vec3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
        b.set.vertices.push_back({n * 0.5f,
                                  n,
                                  {static_cast<float>(s) / static_cast<float>(b.segments),
                                   1.f - static_cast<float>(r) / static_cast<float>(rings)},
                                  cap});
      }
      ++rows;
    }
  }
  b.JoinRows(first, rows);
}

void Cylinder(Builder& b) {
  const std::uint32_t side = b.base();
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s <= b.segments; ++s) {
      const float theta = b.Angle(s);
      const glm::vec3 n{std::cos(theta), 0, std::sin(theta)};
      b.set.vertices.push_back({n * 0.5f + glm::vec3(0, r == 0 ? 0.5f : -0.5f, 0),
                                n,
                                {static_cast<float>(s) / static_cast<float>(b.segments), r == 0 ? 1.f : 0.f},
                                0});
    }
  b.JoinRows(side, 2);
  for (float y : {0.5f, -0.5f}) {
    const glm::vec3 n{0, y * 2, 0};
    const std::uint32_t centre = b.base();
    b.set.vertices.push_back({{0, y, 0}, n, {0.5f, 0.5f}, 0});
    for (int s = 0; s <= b.segments; ++s) {
      const float theta = b.Angle(s);
      const glm::vec3 p{std::cos(theta) * 0.5f, y, std::sin(theta) * 0.5f};
      b.set.vertices.push_back({p, n, {p.x + 0.5f, p.z + 0.5f}, 0});
    }
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(b.segments); ++s)
      b.set.indices.insert(b.set.indices.end(), {centre, centre + 1 + s, centre + 2 + s});
  }
}

void Plane(Builder& b) {
  const std::uint32_t first = b.base();
  const glm::vec2 corners[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  for (const glm::vec2& c : corners) b.set.vertices.push_back({{c.x, 0, c.y}, {0, 1, 0}, c + 0.5f, 0});
  b.Quad(first, first + 1, first + 2, first + 3);
}

// Turns every triangle from `first` on to face the way its vertices' normals
// point, and drops the ones with no area (the grid's rows that meet at a
// pole). A capsule's halves are measured apart, as the shader draws them, so
// that the band joining them keeps its triangles.
void FaceOutwards(ShapeSet& set, std::size_t first) {
  std::size_t kept = first;
  for (std::size_t i = first; i + 2 < set.indices.size(); i += 3) {
    std::uint32_t t[3] = {set.indices[i], set.indices[i + 1], set.indices[i + 2]};
    glm::vec3 p[3], normal{0};
    for (int k = 0; k < 3; ++k) {
      const ShapeVertex& v = set.vertices[t[k]];
      p[k] = v.position + glm::vec3(0, v.cap * 0.5f, 0);
      normal += v.normal;
    }
    const glm::vec3 face = glm::cross(p[1] - p[0], p[2] - p[0]);
    if (glm::dot(face, face) < 1e-14f) continue;
    if (glm::dot(face, normal) < 0) std::swap(t[1], t[2]);
    for (std::uint32_t index : t) set.indices[kept++] = index;
  }
  set.indices.resize(kept);
}

void AppendTurnedRound(ShapeSet& set, ShapeRange range) {
  for (std::uint32_t i = range.firstIndex; i < range.firstIndex + range.indexCount; i += 3) {
    const std::uint32_t a = set.indices[i], b = set.indices[i + 1], c = set.indices[i + 2];
    set.indices.insert(set.indices.end(), {a, c, b});
  }
}

}  // namespace

int DetailLevelFor(float radiusPixels) {
  constexpr float kMaxError = 0.5f;  // pixels between the outline and the circle
  for (std::size_t level = 0; level + 1 < kDetailLevels; ++level) {
    const float error = radiusPixels * (1 - std::cos(glm::pi<float>() / static_cast<float>(kSegmentsAt[level])));
    if (error <= kMaxError) return static_cast<int>(level);
  }
  return static_cast<int>(kDetailLevels) - 1;
}

ShapeSet BuildShapes() {
  ShapeSet set;
  auto add = [&](render::Shape shape, int level, auto&& build) {
    const std::size_t first = set.indices.size();
    Builder b{set, kSegmentsAt[static_cast<std::size_t>(level)]};
    build(b);
    FaceOutwards(set, first);
    if (shape == render::Shape::Plane)
      AppendTurnedRound(set,
                        {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(set.indices.size() - first)});
    const ShapeRange front{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(set.indices.size() - first)};
    AppendTurnedRound(set, front);
    const ShapeRange back{front.firstIndex + front.indexCount, front.indexCount};
    set.ranges[static_cast<std::size_t>(shape)][static_cast<std::size_t>(level)] = {front, back};
  };
  for (int level = 0; level < static_cast<int>(kDetailLevels); ++level) {
    add(render::Shape::Capsule, level, [](Builder& b) { Sphere(b, true); });
    add(render::Shape::Sphere, level, [](Builder& b) { Sphere(b, false); });
    add(render::Shape::Cylinder, level, [](Builder& b) { Cylinder(b); });
  }
  add(render::Shape::Box, 0, [](Builder& b) { Box(b); });
  add(render::Shape::Plane, 0, [](Builder& b) { Plane(b); });
  for (render::Shape flat : {render::Shape::Box, render::Shape::Plane})
    for (std::size_t level = 1; level < kDetailLevels; ++level)
      set.ranges[static_cast<std::size_t>(flat)][level] = set.ranges[static_cast<std::size_t>(flat)][0];
  return set;
}

}  // namespace gl
