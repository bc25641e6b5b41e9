#pragma once
// A stand-in for the scene renderer while it is not part of the build: the
// same calls, drawing only a clear colour, so the window runs every scene and
// takes screenshots all the same.
#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Scene;
}  // namespace engine

namespace gl {

struct FrameStats {
  int drawCalls = 0;
  int stateChanges = 0;
};

class SceneRenderer {
 public:
  static std::unique_ptr<SceneRenderer> Create(std::string& error);
  void Draw(engine::Scene& scene, glm::ivec2 framebufferPixels);
  void Draw(engine::Scene& scene, glm::ivec2 framebufferPixels, glm::ivec2, glm::ivec2) { Draw(scene, framebufferPixels); }
  FrameStats stats() const { return stats_; }

 private:
  FrameStats stats_;
};

// The framebuffer's pixels, top row first.
std::vector<std::uint8_t> ReadPixelsRGBA(glm::ivec2 size);
bool WritePng(const std::filesystem::path& file, glm::ivec2 size, const std::vector<std::uint8_t>& rgba,
              std::string& error);

}  // namespace gl
