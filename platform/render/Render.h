#pragma once
// Rendering as data: textures, pictures, materials as named-property bags,
// renderers with material slots, particle systems and a mesh explosion. A
// window draws these later; headless runs and tests read them.
#include <glm/glm.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Template.h"
#include "engine/Transform.h"

namespace render {

// A texture is made in code: a flat colour, or RGBA pixels (width x height,
// top row first) when `pixels` is not empty. The colour tints the pixels.
struct Texture {
  Texture() = default;
  Texture(std::string name, int width, int height, glm::vec4 color = {1, 1, 1, 1},
          std::vector<std::uint8_t> pixels = {})
      : name(std::move(name)), width(width), height(height), color(color), pixels(std::move(pixels)) {}
  std::string name;
  int width = 0;
  int height = 0;
  glm::vec4 color{1, 1, 1, 1};
  std::vector<std::uint8_t> pixels;
};
using TexturePtr = std::shared_ptr<const Texture>;

// A picture (sprite): a pixel rectangle of a texture.
struct Picture {
  std::string name;
  TexturePtr texture;
  float x = 0, y = 0, width = 0, height = 0;
  glm::vec4 color{1, 1, 1, 1};  // multiplies the texture's colour
};
using PicturePtr = std::shared_ptr<const Picture>;
PicturePtr MakePicture(std::string name, float width, float height);

// Meshes are built from simple shapes. A shape's size is its full extent on
// each axis in the space it is placed in (a capsule or cylinder stands along y;
// a plane lies in xz and faces +y).
enum class Shape { Box = 0, Capsule = 1, Sphere = 2, Cylinder = 3, Plane = 4 };

struct MeshPart {
  Shape shape = Shape::Box;
  glm::vec3 size{1, 1, 1};
  glm::vec3 offset{0, 0, 0};           // centre, in the space of the bone (or the object)
  glm::vec3 rotationDegrees{0, 0, 0};  // euler angles about x, y, z
  int bone = -1;                       // index into the skinned renderer's bones; -1: the object itself
  int slot = 0;                        // the renderer's material slot it is drawn with
};

struct Mesh {
  Mesh() = default;
  explicit Mesh(std::string name, std::vector<MeshPart> parts = {}) : name(std::move(name)), parts(std::move(parts)) {}
  std::string name;
  std::vector<MeshPart> parts;
};
using MeshPtr = std::shared_ptr<const Mesh>;

class Material {
 public:
  using Value = std::variant<float, glm::vec4, TexturePtr>;
  explicit Material(std::string name = "Material") : name(std::move(name)) {}

  std::string name;

  bool HasProperty(const std::string& property) const { return values_.count(property) != 0; }
  void SetFloat(const std::string& property, float v) { values_[property] = v; }
  float GetFloat(const std::string& property) const;
  void SetColor(const std::string& property, glm::vec4 v) { values_[property] = v; }
  glm::vec4 GetColor(const std::string& property) const;
  void SetTexture(const std::string& property, TexturePtr t) { values_[property] = std::move(t); }
  TexturePtr GetTexture(const std::string& property) const;
  const std::map<std::string, Value>& values() const { return values_; }

 private:
  std::map<std::string, Value> values_;
};
using MaterialPtr = std::shared_ptr<Material>;
MaterialPtr MakeMaterial(std::string name);

// A renderer draws its object with one material per slot. The materials are
// shared until first asked for through material()/materials(), which hand out
// this renderer's own copies, so that changing them leaves others alone.
class Renderer : public engine::Component {
 public:
  const std::vector<MaterialPtr>& sharedMaterials() const { return slots_; }
  MaterialPtr sharedMaterial() const { return slots_.empty() ? nullptr : slots_.front(); }
  void SetSharedMaterials(std::vector<MaterialPtr> materials);
  // Puts a material into slot 0. It stays shared until it is first asked for
  // through material()/materials(), so that a write never reaches the other
  // renderers that use the same material.
  void SetMaterial(MaterialPtr material);
  Material* material();
  // Every slot as this renderer's own copy.
  const std::vector<MaterialPtr>& materials();
  bool usesOwnMaterial(std::size_t slot) const { return slot < owned_.size() && owned_[slot]; }
  void Inspect(engine::Inspector& in) const override;

 private:
  void OwnSlot(std::size_t slot);
  std::vector<MaterialPtr> slots_;
  std::vector<bool> owned_;
};

class MeshRenderer : public Renderer {
 public:
  MeshPtr mesh;  // what is drawn; parts are placed relative to this object
};

// Marks a fighter whose animation plays mirrored: the shapes of the skinned
// meshes below it are drawn reflected about their bones across the object's
// x axis, so the body shows turned round while bones, props and effects stay
// where the simulation has them (props turn with MirrorTransform-like
// behaviours of their own). Presentation only: no transform changes.
class ViewMirror : public engine::Component {
 public:
  bool mirrored = false;
  void Inspect(engine::Inspector& in) const override;
};

class SkinnedMeshRenderer : public Renderer {
 public:
  std::vector<engine::Ref<engine::Transform>> bones;
  engine::Ref<engine::Transform> rootBone;
  MeshPtr sharedMesh;
  void Inspect(engine::Inspector& in) const override;
};

// Plays for `duration` seconds of game time, or until stopped when looping.
class ParticleSystem : public engine::Component {
 public:
  bool loop = false;
  bool playOnAwake = false;
  float duration = 1;
  float emissionRate = 20;  // particles per second while playing

  // How the particles look; read only by drawing, never by the simulation.
  glm::vec4 startColor{1, 1, 1, 1};
  float startSize = 0.1f;    // world units
  float startSpeed = 1;      // world units per second, outwards
  float lifetime = 0.5f;     // seconds a particle lives
  float shapeRadius = 0.1f;  // particles start within this sphere
  float gravity = 0;         // world units per second squared, downwards

  void Play();
  void Stop();
  void Clear() { particleCount_ = 0; }
  bool isPlaying() const { return playing_; }
  int particleCount() const { return particleCount_; }
  int playCount() const { return plays_; }
  // Seconds since the last Play, and whether it has emitted since (for drawing).
  double elapsed() const { return elapsed_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void Update() override;

 private:
  bool playing_ = false;
  double elapsed_ = 0;
  double emitted_ = 0;
  int particleCount_ = 0;
  int plays_ = 0;
};

// Breaks a mesh into flying pieces when told to explode. The pieces are an
// object of their own, "<name>Explosion", made from Explosion(), so that
// whoever keeps a fight's spawned objects keeps it too.
class MeshExplosion : public engine::Component {
 public:
  int pieces = 8;
  float pieceSize = 0.07f;  // world units
  float speed = 1.6f;       // world units per second, outwards
  float seconds = 1.2f;     // how long the pieces fly
  MaterialPtr material;     // the pieces' look; plain grey when unset

  // Builds the explosion of what `name` names, at the world origin; whoever
  // places it moves it to this object's position.
  engine::ObjectTemplate Explosion(const std::string& name) const;
  // Outside a fight: the explosion of this object at once, at its place,
  // under `parent`, removed after its time.
  engine::GameObject& Explode(engine::Transform* parent = nullptr);
  void Inspect(engine::Inspector& in) const override;
};

// Moves its children (an explosion's pieces) outwards from where they
// started, falling and shrinking, for `seconds` after it is shown.
// Presentation only: nothing of the fight reads it.
class ExplosionPieces : public engine::Component {
 public:
  float speed = 1.6f;
  float gravity = 3.f;
  float seconds = 1.2f;
  void Inspect(engine::Inspector& in) const override;

 protected:
  void OnEnable() override { elapsed_ = 0; }
  void Update() override;

 private:
  float elapsed_ = 0;
};

}  // namespace render
