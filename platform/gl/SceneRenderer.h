#pragma once
// Draws a scene's 3-D world with OpenGL 3.3 core: the renderers' shapes with
// their materials, particle systems and text in the world, seen from the
// scene's main camera. Needs a current context; knows no window system.
#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl/DrawList.h"

namespace engine {
class Scene;
}

namespace gl {

struct FrameStats {
  int drawCalls = 0;
  int stateChanges = 0;  // program, vertex array, texture and blend changes
  int items = 0;         // shapes drawn
  int triangles = 0;     // of the shapes, as submitted (before culling)
  int particles = 0;
};

class SceneRenderer {
 public:
  // Null, with a one-line reason, without a current OpenGL 3.3 context or
  // when a shader does not build (the reason names the file and line).
  static std::unique_ptr<SceneRenderer> Create(std::string& error);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Clears the framebuffer and draws the scene: BuildDrawList, then Submit.
  void Draw(engine::Scene& scene, glm::ivec2 framebufferPixels);
  // Clears the whole framebuffer and draws the scene into the rectangle at
  // viewportOrigin (pixels from the framebuffer's bottom-left corner) of
  // viewportPixels, with that rectangle's aspect: the window's letterboxed
  // screen, so that the bars beside it cover nothing of the world.
  void Draw(engine::Scene& scene, glm::ivec2 framebufferPixels, glm::ivec2 viewportOrigin, glm::ivec2 viewportPixels);
  // The two halves of Draw, apart so that each can be timed.
  void BuildDrawList(engine::Scene& scene, glm::ivec2 framebufferPixels);
  void Submit();

  // The GL texture name of a texture, uploaded on first use (a plain white one
  // for a texture without pixels), for whoever draws pictures in the same
  // context, such as the UI through Dear ImGui's OpenGL backend. Valid while
  // the renderer and the texture live.
  unsigned TextureHandle(const render::TexturePtr& texture);

  FrameStats stats() const { return stats_; }
  const DrawList& drawList() const { return list_; }

 private:
  struct Gpu;
  explicit SceneRenderer(std::unique_ptr<Gpu> gpu);
  std::unique_ptr<Gpu> gpu_;
  DrawList list_;
  FrameStats stats_;
  glm::ivec2 target_{0, 0};          // the framebuffer Submit clears
  glm::ivec2 viewportOrigin_{0, 0};  // where in it the draw list goes
};

// The frame just drawn, RGBA, top row first.
std::vector<std::uint8_t> ReadPixelsRGBA(glm::ivec2 size);
// False with a one-line reason when the size and pixels disagree or the file
// cannot be written.
bool WritePng(const std::filesystem::path& path, glm::ivec2 size, const std::vector<std::uint8_t>& rgba,
              std::string& error);

}  // namespace gl
