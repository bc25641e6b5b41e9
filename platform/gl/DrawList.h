#pragma once
// The CPU half of a frame: one list of everything to draw, built from the
// scene's renderers and sorted by pass, shader and material, with no GL calls.
// Its buffers are kept from frame to frame, so steady play allocates nothing.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/Render.h"

namespace engine {
class Camera;
class GameObject;
class Scene;
class Transform;
}  // namespace engine

namespace gl {

struct CameraView {
  glm::mat4 view{1};
  glm::mat4 projection{1};
  glm::mat4 viewProjection{1};
  glm::vec3 position{0, 0, 0};
  glm::vec3 right{1, 0, 0};
  glm::vec3 up{0, 1, 0};
  // The camera's +z forward with +x right is a left-handed frame, so its view
  // mirrors the world: what faces it winds clockwise on screen.
  bool mirrors = false;
};

// The camera as drawn into a framebuffer of that aspect (width / height). The
// camera looks along its +z with +x to the right, as its screen rays do.
CameraView ViewOf(const engine::Camera& camera, float aspect);
// Where a world point lands in a picture of that size, in pixels from the top
// left; none behind the camera.
std::optional<glm::vec2> ProjectToPixels(const CameraView& view, glm::vec3 world, glm::ivec2 size);

// Overlay: blended and drawn over everything else (a material with "_Overlay" 1), as debug shapes are.
enum class Pass : std::uint8_t { Opaque = 0, Transparent = 1, Overlay = 2 };

struct DrawItem {
  std::uint64_t key = 0;  // the material's texture, then the shape as drawn: the sort order within a pass
  glm::mat4 model{1};
  glm::mat3 normalMatrix{1};
  glm::vec3 size{1, 1, 1};
  glm::vec4 color{1, 1, 1, 1};
  float tiling = 1;            // repeats of the texture across the part
  render::TexturePtr texture;  // none: plain colour
  render::Shape shape = render::Shape::Box;
  std::uint8_t detail = 0;   // the shape's level of detail, by its size on screen (see Shapes.h)
  bool turnedRound = false;  // placed mirrored: drawn with its winding turned round
  Pass pass = Pass::Opaque;
  float depth = 0;      // distance along the view, for blending back to front
  bool hidden = false;  // inside another opaque part: left out
};

// What the shader reads per drawn shape, in draw-list order.
struct ShapeInstance {
  glm::mat4 model{1};
  glm::vec4 normalColumns[3]{};  // the normal matrix's columns (xyz)
  glm::vec4 sizeTiling{1, 1, 1, 1};
  glm::vec4 color{1, 1, 1, 1};
};

struct ParticleInstance {
  glm::vec4 positionSize{0, 0, 0, 0};
  glm::vec4 color{1, 1, 1, 1};
};

struct TextBatch {
  glm::mat4 model{1};
  glm::vec4 color{1, 1, 1, 1};
  int firstQuad = 0;
  int quadCount = 0;
};

class DrawList {
 public:
  // Most the list holds in a frame; beyond that items are dropped, never
  // reallocated for.
  static constexpr std::size_t kMaxItems = 4096;
  static constexpr std::size_t kMaxParticles = 8192;
  static constexpr std::size_t kMaxTextQuads = 8192;
  static constexpr std::size_t kMaxTextBatches = 256;

  DrawList();
  void Build(engine::Scene& scene, glm::ivec2 framebufferPixels);

  bool hasCamera() const { return hasCamera_; }
  const CameraView& camera() const { return camera_; }
  glm::ivec2 framebuffer() const { return framebuffer_; }
  const std::vector<DrawItem>& items() const { return items_; }
  const std::vector<ShapeInstance>& instances() const { return instances_; }
  const std::vector<ParticleInstance>& particles() const { return particles_; }
  // stb_easy_font's vertices: x, y, z and four colour bytes, four per quad;
  // the first textFloats() floats are this frame's.
  const float* textVertices() const { return textVertices_.data(); }
  std::size_t textFloats() const { return textFloats_; }
  const std::vector<TextBatch>& textBatches() const { return textBatches_; }
  int dropped() const { return dropped_; }
  // Opaque parts left out this frame because others enclose them.
  int hidden() const { return hidden_; }

 private:
  // Set below a mirrored ViewMirror: the reflection its skinned shapes are drawn with.
  struct Presentation {
    glm::mat3 reflect{1};
    bool mirrored = false;
  };
  // pathHash: the object's path from its root, hashed, which names it in the scene from run to run.
  void Visit(engine::GameObject& object, const glm::mat4& parentWorld, const Presentation& presentation,
             std::uint32_t pathHash);
  void AddMesh(const render::Renderer& renderer, const render::Mesh& mesh, const glm::mat4& objectWorld,
               const std::vector<engine::Ref<engine::Transform>>* bones, const glm::mat3* reflect);
  void AddParticles(const render::ParticleSystem& ps, const glm::mat4& world, std::uint32_t identity);
  void AddText(const std::string& text, glm::vec4 color, float characterSize, const glm::mat4& world);
  void DropEnclosed();
  int DetailFor(render::Shape shape, const glm::mat3& linear, glm::vec3 size, float depth) const;

  std::vector<DrawItem> items_;
  std::vector<ShapeInstance> instances_;
  std::vector<ParticleInstance> particles_;
  std::vector<float> textVertices_;
  std::size_t textFloats_ = 0;
  std::vector<TextBatch> textBatches_;
  std::array<char, 512> textScratch_{};
  CameraView camera_;
  glm::ivec2 framebuffer_{0, 0};
  bool hasCamera_ = false;
  int dropped_ = 0;
  int hidden_ = 0;
  // Property names made once, so that looking them up never builds a string.
  const std::string kColor{"_Color"}, kMainTex{"_MainTex"}, kOpacity{"_Opacity"}, kTiling{"_Tiling"};
};

}  // namespace gl
