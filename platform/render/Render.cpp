/*
 * Holds what a drawer needs as plain data and advances it frame by frame, without drawing anything
 * itself. Renderers keep shared material handles in slots and swap in a private copy when a caller
 * asks for a writable one. Particle systems and explosion pieces add up engine frame time in
 * Update and derive their visible state from that sum. An explosion is first described as a
 * template, and Explode then instantiates it, places it and schedules its removal.
 */
#include "render/Render.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace render {

PicturePtr MakePicture(std::string name, float width, float height) {
  auto tex = std::make_shared<Texture>();
  // The name is copied here because the return below moves it into the picture. The casts cut
  // fractions off: a width of 10.7 gives a texture 10 wide, while the picture keeps 10.7.
  tex->name = name;
  tex->width = static_cast<int>(width);
  tex->height = static_cast<int>(height);
  return std::make_shared<Picture>(Picture{std::move(name), std::move(tex), 0, 0, width, height});
}

MaterialPtr MakeMaterial(std::string name) { return std::make_shared<Material>(std::move(name)); }

float Material::GetFloat(const std::string& property) const {
  auto it = values_.find(property);
  if (it == values_.end()) return 0;
  // get_if gives null when the property holds another type, so asking for a colour as a float
  // yields 0 instead of throwing.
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
  // owned_ must stay as long as slots_, since OwnSlot indexes both without a bounds check.
  owned_.assign(slots_.size(), false);
}

void Renderer::SetMaterial(MaterialPtr material) {
  if (slots_.empty()) {
    slots_.push_back(std::move(material));
    owned_.assign(1, false);
  } else {
    // Only slot 0 changes; the other slots keep their materials and their owned flags.
    slots_[0] = std::move(material);
    owned_[0] = false;
  }
}

// Copies the slot's material on the first request and replaces the handle, so later reads through
// sharedMaterial() see the copy too. The flag prevents a second copy, which would drop earlier
// writes from view. An empty slot is marked owned but stays null.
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
  // Reads through the shared handle, because material() would make a copy merely to look.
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
  // The fraction is carried between frames: at 20 a second and 0.02 s frames each adds 0.4, so the
  // count first reaches 1 on the third. Truncating each frame's share would never count any.
  emitted_ += dt * emissionRate;
  particleCount_ = static_cast<int>(emitted_);
  // Tested after emitting, so the frame that reaches the duration still adds its particles.
  if (!loop && elapsed_ >= duration) playing_ = false;
}

void ParticleSystem::Inspect(engine::Inspector& in) const {
  in("isPlaying", playing_);
  in("loop", loop);
  in("particleCount", particleCount_);
}

namespace {

// The direction of piece i of n: spread evenly over a sphere (a golden-angle spiral).
glm::vec3 PieceDirection(int i, int n) {
  // The half step keeps pieces off the poles: for n = 2, y is 0.5 and then -0.5. The max avoids
  // dividing by zero.
  const float y = 1.f - 2.f * (static_cast<float>(i) + 0.5f) / static_cast<float>(std::max(n, 1));
  const float r = std::sqrt(std::max(0.f, 1.f - y * y));
  const float a = 2.39996323f * static_cast<float>(i);
  return {r * std::cos(a), y, r * std::sin(a)};
}

}  // namespace

engine::ObjectTemplate MeshExplosion::Explosion(const std::string& name) const {
  const int count = std::max(pieces, 0);
  // The settings are captured by value, so the template does not depend on this component when it
  // is run later.
  const float size = pieceSize, flying = speed, time = seconds;
  MaterialPtr look = material;
  return {name + "Explosion", [name, count, size, flying, time, look](engine::Scene& scene) -> engine::GameObject& {
            auto& root = scene.CreateObject(name + "Explosion");
            auto mesh = std::make_shared<const Mesh>("Explosion piece",
                                                     std::vector<MeshPart>{MeshPart{Shape::Box, glm::vec3(size)}});
            MaterialPtr shared = look;
            if (!shared) {
              shared = MakeMaterial("Explosion piece");
              shared->SetColor("_Color", {0.6f, 0.6f, 0.6f, 1});
            }
            for (int i = 0; i < count; ++i) {
              auto& piece = scene.CreateObject("piece" + std::to_string(i), &root.transform());
              piece.transform().SetLocalPosition(PieceDirection(i, count) * size);
              auto& r = piece.AddComponent<MeshRenderer>();
              r.mesh = mesh;
              // All pieces hold the same material, and one gets its own only if material() or
              // materials() is called on it.
              r.SetSharedMaterials({shared});
            }
            auto& motion = root.AddComponent<ExplosionPieces>();
            motion.speed = flying;
            motion.seconds = time;
            return root;
          }};
}

engine::GameObject& MeshExplosion::Explode(engine::Transform* parent) {
  engine::GameObject& made = scene().Instantiate(Explosion(gameObject().name()), parent);
  // Set after instantiation as a world position, so the explosion appears at this object wherever
  // the parent stands.
  made.transform().SetPosition(transform().position());
  scene().Destroy(made, seconds);
  engine().log().Info("mesh explosion: " + made.name());
  return made;
}

void MeshExplosion::Inspect(engine::Inspector& in) const {
  in("pieces", pieces);
  in("seconds", seconds);
}

void ExplosionPieces::Update() {
  // Clamping to seconds holds the pieces at their end state, scale zero, if the object outlives
  // its time.
  elapsed_ = std::min(elapsed_ + engine().time().deltaTime(), seconds);
  const float t = elapsed_;
  const float shrink = seconds > 0 ? 1.f - t / seconds : 0.f;
  const std::size_t n = transform().childCount();
  for (std::size_t i = 0; i < n; ++i) {
    engine::Transform& piece = transform().GetChild(i);
    // Directions are recomputed from child index and count, matching those used at creation.
    // Adding or removing a child would therefore make the pieces jump to other paths.
    const glm::vec3 d = PieceDirection(static_cast<int>(i), static_cast<int>(n));
    // With the defaults at t = 0.6, a piece is 0.05 + 1.6 * 0.6 = 1.01 from the centre, has
    // dropped 0.54 and is at half scale.
    piece.SetLocalPosition(d * (0.05f + speed * t) + glm::vec3(0, -0.5f * gravity * t * t, 0));
    piece.SetLocalScale(glm::vec3(std::max(shrink, 0.f)));
  }
}

void ExplosionPieces::Inspect(engine::Inspector& in) const { in("elapsed", elapsed_); }

}  // namespace render
