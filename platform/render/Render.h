#pragma once
// Rendering as data: textures, pictures, materials as named-property bags,
// renderers with material slots, particle systems and a mesh explosion. A
// window draws these later; headless runs and tests read them.
#include <glm/glm.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace render {

struct Texture {
  std::string name;
  int width = 0;
  int height = 0;
};
using TexturePtr = std::shared_ptr<const Texture>;

// A picture (sprite): a pixel rectangle of a texture.
struct Picture {
  std::string name;
  TexturePtr texture;
  float x = 0, y = 0, width = 0, height = 0;
};
using PicturePtr = std::shared_ptr<const Picture>;
PicturePtr MakePicture(std::string name, float width, float height);

struct Mesh {
  std::string name;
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

class MeshRenderer : public Renderer {};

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

  void Play();
  void Stop();
  void Clear() { particleCount_ = 0; }
  bool isPlaying() const { return playing_; }
  int particleCount() const { return particleCount_; }
  int playCount() const { return plays_; }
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

// Breaks the object's mesh into flying pieces when told to explode.
class MeshExplosion : public engine::Component {
 public:
  int pieces = 8;
  void Explode();
  int explosions() const { return explosions_; }
  void Inspect(engine::Inspector& in) const override;

 private:
  int explosions_ = 0;
};

}  // namespace render
