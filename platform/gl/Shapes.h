#pragma once
// The unit shapes every mesh part is drawn with, built once into one vertex
// and one index buffer. Sizes are applied by the vertex shader.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "render/Render.h"

namespace gl {

struct ShapeVertex {
  glm::vec3 position;
  glm::vec3 normal;
  glm::vec2 uv;
  float cap;  // +1 / -1: the top / bottom half of a capsule, moved apart by its length
};

struct ShapeRange {
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
};

inline constexpr std::size_t kShapeCount = 5;
// Round shapes come in these many levels of detail, coarsest first; a box and
// a plane have only one, stored at every level.
inline constexpr std::size_t kDetailLevels = 3;
inline constexpr std::array<int, kDetailLevels> kSegmentsAt{8, 12, 16};  // around a round shape

// The level a round part of that radius on screen needs, so that its outline
// strays less than half a pixel from a true circle (a 16-gon's error at the
// size of a fighter's head at 1280 x 720).
int DetailLevelFor(float radiusPixels);

// Triangles face outwards counter-clockwise, so closed shapes can be drawn
// with back faces culled; a plane has both faces. The turned-round copy of
// each range is for parts whose placement mirrors them (a negative
// determinant), which turns their winding round as well.
struct ShapeSet {
  std::vector<ShapeVertex> vertices;
  std::vector<std::uint32_t> indices;
  // by shape, level of detail and turned round or not
  std::array<std::array<std::array<ShapeRange, 2>, kDetailLevels>, kShapeCount> ranges{};

  const ShapeRange& Range(render::Shape shape, int level, bool turnedRound) const {
    return ranges[static_cast<std::size_t>(shape)][static_cast<std::size_t>(level)][turnedRound ? 1 : 0];
  }
};

ShapeSet BuildShapes();

}  // namespace gl
