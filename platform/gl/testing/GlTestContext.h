#pragma once
// A hidden SDL window with a current OpenGL 3.3 core context, for tests and
// benchmarks that draw without a display (SDL_VIDEODRIVER=offscreen).
#include <glm/glm.hpp>

#include <string>

namespace gl::testing {

class GlTestContext {
 public:
  GlTestContext(glm::ivec2 size, bool vsync = false);
  ~GlTestContext();
  GlTestContext(const GlTestContext&) = delete;
  GlTestContext& operator=(const GlTestContext&) = delete;

  bool ok() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }
  glm::ivec2 size() const { return size_; }
  void Swap();

 private:
  glm::ivec2 size_;
  void* window_ = nullptr;
  void* context_ = nullptr;
  std::string error_;
};

}  // namespace gl::testing
