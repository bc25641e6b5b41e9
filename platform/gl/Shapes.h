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

struct ShapeSet {
  std::vector<ShapeVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::array<ShapeRange, kShapeCount> ranges{};  // by render::Shape
};

ShapeSet BuildShapes();

}  // namespace gl
