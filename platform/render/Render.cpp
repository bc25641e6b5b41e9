#include "render/Render.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace render {

PicturePtr MakePicture(std::string name, float width, float height) {
  auto tex = std::make_shared<Texture>();
  tex->name = name;
  tex->width = static_cast<int>(width);
  tex->height = static_cast<int>(height);
  return std::make_shared<Picture>(Picture{std::move(name), std::move(tex), 0, 0, width, height});
}

MaterialPtr MakeMaterial(std::string name) { return std::make_shared<Material>(std::move(name)); }

float Material::GetFloat(const std::string& property) const {
  auto it = values_.find(property);
  if (it == values_.end()) return 0;
  const float* f = std::get_if<float>(&it->second);
  return f ? *f : 0;
}

glm::vec4 Material::GetColor(const std::string& property) const {
  auto it = values_.find(property);
  if (it == values_.end()) return {0, 0, 0, 0};
  const glm::vec4* c = std::get_if<glm::vec4>(&it->second);
  return c ? *c : glm::vec4(0, 0, 0, 0);
}

TexturePtr Material::GetTexture(const std::string& property) const {
  auto it = values_.find(property);
  if (it == values_.end()) return nullptr;
  const TexturePtr* t = std::get_if<TexturePtr>(&it->second);
  return t ? *t : nullptr;
}

void Renderer::SetSharedMaterials(std::vector<MaterialPtr> materials) {
  slots_ = std::move(materials);
  owned_.assign(slots_.size(), false);
}

void Renderer::SetMaterial(MaterialPtr material) {
  if (slots_.empty()) {
    slots_.push_back(std::move(material));
    owned_.assign(1, false);
  } else {
    slots_[0] = std::move(material);
    owned_[0] = false;
  }
}

void Renderer::OwnSlot(std::size_t slot) {
  if (owned_[slot]) return;
  if (slots_[slot]) slots_[slot] = std::make_shared<Material>(*slots_[slot]);
  owned_[slot] = true;
}

Material* Renderer::material() {
  if (slots_.empty()) return nullptr;
  OwnSlot(0);
  return slots_[0].get();
}

const std::vector<MaterialPtr>& Renderer::materials() {
  for (std::size_t i = 0; i < slots_.size(); ++i) OwnSlot(i);
  return slots_;
}

void Renderer::Inspect(engine::Inspector& in) const {
  in("enabled", enabled());
  std::vector<std::string> names;
  for (const auto& m : slots_) names.push_back(m ? m->name : "none");
  in("materials", names);
  if (auto m = sharedMaterial()) {
    if (m->HasProperty("_Opacity")) in("opacity", m->GetFloat("_Opacity"));
    if (auto t = m->GetTexture("_MainTex")) in("texture", t->name);
  }
}

void SkinnedMeshRenderer::Inspect(engine::Inspector& in) const {
  Renderer::Inspect(in);
  in("bones", bones);
  in("mesh", sharedMesh ? sharedMesh->name : std::string("none"));
}

void ViewMirror::Inspect(engine::Inspector& in) const { in("mirrored", mirrored); }

void ParticleSystem::Awake() {
  if (playOnAwake) Play();
}

void ParticleSystem::Play() {
  playing_ = true;
  elapsed_ = 0;
  emitted_ = 0;
  ++plays_;
}

void ParticleSystem::Stop() { playing_ = false; }

void ParticleSystem::Update() {
  if (!playing_) return;
  const double dt = engine().time().deltaTime();
  elapsed_ += dt;
  emitted_ += dt * emissionRate;
  particleCount_ = static_cast<int>(emitted_);
  if (!loop && elapsed_ >= duration) playing_ = false;
}

void ParticleSystem::Inspect(engine::Inspector& in) const {
  in("isPlaying", playing_);
  in("loop", loop);
  in("particleCount", particleCount_);
}

void MeshExplosion::Explode() {
  ++explosions_;
  engine().log().Info("mesh explosion: " + gameObject().name());
}

void MeshExplosion::Inspect(engine::Inspector& in) const { in("explosions", explosions_); }

}  // namespace render
