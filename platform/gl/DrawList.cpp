#include "gl/DrawList.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/Assert.h"
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "engine/Transform.h"
#include "gl/Shapes.h"
#include "ui/UI.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace gl {

namespace {

constexpr float kFarClipPlane = 500;

std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

float Unit(std::uint32_t& state) {
  state = Mix(state + 0x9e3779b9U);
  return static_cast<float>(state >> 8) / 16777216.f;
}

// FNV-1a over a name, continuing from a parent's hash.
std::uint32_t HashName(std::uint32_t hash, std::string_view name) {
  for (const char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return (hash ^ static_cast<std::uint8_t>('/')) * 16777619u;
}

std::uint64_t TextureKey(const render::Texture* texture) {
  return (reinterpret_cast<std::uintptr_t>(texture) >> 4) & 0xFFFFFFu;
}

}  // namespace

CameraView ViewOf(const engine::Camera& camera, float aspect) {
  CameraView v;
  const engine::Transform& t = camera.transform();
  v.position = t.position();
  v.right = t.right();
  v.up = t.up();
  const glm::vec3 forward = t.forward();
  const glm::vec3 rows[3] = {v.right, v.up, -forward};
  for (int r = 0; r < 3; ++r) {
    v.view[0][r] = rows[r].x;
    v.view[1][r] = rows[r].y;
    v.view[2][r] = rows[r].z;
    v.view[3][r] = -glm::dot(rows[r], v.position);
  }
  const float nearPlane = std::max(camera.nearClipPlane, 0.01f);
  if (camera.orthographic) {
    const float h = camera.orthographicSize, w = h * aspect;
    v.projection = glm::ortho(-w, w, -h, h, nearPlane, kFarClipPlane);
  } else {
    v.projection = glm::perspective(glm::radians(camera.fieldOfView), aspect, nearPlane, kFarClipPlane);
  }
  v.viewProjection = v.projection * v.view;
  v.mirrors = glm::determinant(glm::mat3(v.view)) < 0;
  return v;
}

std::optional<glm::vec2> ProjectToPixels(const CameraView& view, glm::vec3 world, glm::ivec2 size) {
  const glm::vec4 clip = view.viewProjection * glm::vec4(world, 1);
  if (clip.w <= 0) return std::nullopt;
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  return glm::vec2((ndc.x * 0.5f + 0.5f) * static_cast<float>(size.x),
                   (0.5f - ndc.y * 0.5f) * static_cast<float>(size.y));
}

DrawList::DrawList() {
  items_.reserve(kMaxItems);
  instances_.reserve(kMaxItems);
  particles_.reserve(kMaxParticles);
  textVertices_.resize(kMaxTextQuads * 16);
  textBatches_.reserve(kMaxTextBatches);
}

void DrawList::Build(engine::Scene& scene, glm::ivec2 framebufferPixels) {
  items_.clear();
  instances_.clear();
  particles_.clear();
  textFloats_ = 0;
  textBatches_.clear();
  dropped_ = 0;
  hidden_ = 0;
  framebuffer_ = glm::max(framebufferPixels, glm::ivec2(1, 1));
  const engine::Camera* camera = scene.mainCamera();
  hasCamera_ = camera != nullptr;
  if (!camera) return;
  camera_ = ViewOf(*camera, static_cast<float>(framebuffer_.x) / static_cast<float>(framebuffer_.y));
  const Presentation none;
  for (engine::GameObject* root : scene.roots()) Visit(*root, glm::mat4(1), none, 2166136261u);
  DropEnclosed();
  // Opaque first by shader and material, near to far within a material so that
  // hidden fragments are not shaded; then the blended items, far to near.
  std::sort(items_.begin(), items_.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.pass != b.pass) return a.pass < b.pass;
    if (a.pass != Pass::Opaque) return a.depth > b.depth;
    if (a.key != b.key) return a.key < b.key;
    return a.depth < b.depth;
  });
  for (const DrawItem& item : items_) {
    ShapeInstance& out = instances_.emplace_back();
    out.model = item.model;
    for (int c = 0; c < 3; ++c) out.normalColumns[c] = glm::vec4(item.normalMatrix[c], 0);
    out.sizeTiling = glm::vec4(item.size, item.tiling);
    out.color = item.color;
  }
  // The renderer draws runs of items by their index into the instances.
  FG_ASSERT(instances_.size() == items_.size(), "one shape instance per item, in the items' order");
  FG_ASSERT(items_.size() <= kMaxItems && particles_.size() <= kMaxParticles && textBatches_.size() <= kMaxTextBatches,
            "the lists stay within what they reserved");
}

void DrawList::Visit(engine::GameObject& object, const glm::mat4& parentWorld, const Presentation& presentation,
                     std::uint32_t pathHash) {
  if (!object.activeSelf()) return;
  pathHash = HashName(pathHash, object.name());
  const glm::mat4 world = parentWorld * object.transform().localMatrix();
  Presentation here = presentation;
  for (const auto& c : object.components()) {
    const auto* mirror = dynamic_cast<const render::ViewMirror*>(c.get());
    if (!mirror || !mirror->enabled() || !mirror->mirrored) continue;
    // The reflection across the object's own x axis, without its position.
    const glm::mat3 linear(world);
    here.reflect = linear * glm::mat3(glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1))) * glm::inverse(linear);
    here.mirrored = true;
  }
  std::uint32_t ordinal = 0;
  for (const auto& c : object.components()) {
    ++ordinal;
    if (!c->enabled()) continue;
    engine::Component* component = c.get();
    if (auto* skinned = dynamic_cast<render::SkinnedMeshRenderer*>(component)) {
      if (skinned->sharedMesh)
        AddMesh(*skinned, *skinned->sharedMesh, world, &skinned->bones, here.mirrored ? &here.reflect : nullptr);
    } else if (auto* mesh = dynamic_cast<render::MeshRenderer*>(component)) {
      if (mesh->mesh) AddMesh(*mesh, *mesh->mesh, world, nullptr, nullptr);
    } else if (auto* ps = dynamic_cast<render::ParticleSystem*>(component)) {
      AddParticles(*ps, world, Mix(pathHash + ordinal));
    } else if (auto* text = dynamic_cast<ui::TextMesh*>(component)) {
      AddText(text->text, text->color, text->characterSize, world);
    }
  }
  for (engine::Transform* child : object.transform().children()) Visit(child->gameObject(), world, here, pathHash);
}

void DrawList::AddMesh(const render::Renderer& renderer, const render::Mesh& mesh, const glm::mat4& objectWorld,
                       const std::vector<engine::Ref<engine::Transform>>* bones, const glm::mat3* reflect) {
  const auto& slots = renderer.sharedMaterials();
  for (const render::MeshPart& part : mesh.parts) {
    glm::mat4 base = objectWorld;
    if (part.bone >= 0) {
      if (!bones || static_cast<std::size_t>(part.bone) >= bones->size()) continue;
      const engine::Transform* bone = (*bones)[static_cast<std::size_t>(part.bone)].get();
      if (!bone) continue;  // a bone the skeleton lacks: the part is not drawn
      base = bone->localToWorldMatrix();
    }
    if (reflect) {
      // The shape turns round about its bone, across the bone's own x axis,
      // so that a posed bone (itself turned by its reflected rotation) keeps
      // its shape along it; the bone stays where it is. At rest this is the
      // reflection across the mirrored object's x axis.
      base = base * glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1));
    }
    glm::vec4 color{0.6f, 0.6f, 0.6f, 1};  // no material: plain grey
    render::TexturePtr texture;
    float tiling = 1;
    bool overlay = false;
    const std::size_t slot = static_cast<std::size_t>(std::max(part.slot, 0));
    if (slot < slots.size() && slots[slot]) {
      const render::Material& m = *slots[slot];
      color = m.HasProperty(kColor) ? m.GetColor(kColor) : glm::vec4(1);
      texture = m.GetTexture(kMainTex);
      if (texture) color *= texture->color;
      if (m.HasProperty(kOpacity)) color.a *= std::clamp(m.GetFloat(kOpacity), 0.f, 1.f);
      if (m.HasProperty(kTiling)) tiling = std::max(m.GetFloat(kTiling), 0.001f);
      overlay = m.HasProperty("_Overlay") && m.GetFloat("_Overlay") > 0.5f;
    }
    if (color.a <= 0.002f) continue;  // faded out completely
    if (items_.size() >= kMaxItems) {
      ++dropped_;
      continue;
    }
    glm::mat4 model = glm::translate(base, part.offset);
    if (part.rotationDegrees != glm::vec3(0)) model *= glm::mat4_cast(glm::quat(glm::radians(part.rotationDegrees)));
    const glm::mat3 linear(model);
    const float determinant = glm::determinant(linear);
    if (std::abs(determinant) < 1e-12f) continue;  // scaled to nothing
    DrawItem& item = items_.emplace_back();
    item.model = model;
    item.normalMatrix = glm::transpose(glm::inverse(linear));
    item.size = part.size;
    item.color = color;
    item.tiling = tiling;
    item.shape = part.shape;
    item.pass = overlay ? Pass::Overlay : color.a < 0.999f ? Pass::Transparent : Pass::Opaque;
    item.depth = glm::dot(glm::vec3(model[3]) - camera_.position,
                          -glm::vec3(camera_.view[0][2], camera_.view[1][2], camera_.view[2][2]));
    // A shape drawn over everything (a debug display's boxes) shows where
    // something is, not how round it is: the coarsest level does, whatever its size.
    item.detail = overlay ? 0 : static_cast<std::uint8_t>(DetailFor(part.shape, linear, part.size, item.depth));
    // The shader scales the unit shape by its size (a capsule's ends by its
    // narrower width), so a negative size mirrors it as well.
    const glm::vec3 drawnScale = part.shape == render::Shape::Capsule
                                     ? glm::vec3(part.size.x, std::min(part.size.x, part.size.z), part.size.z)
                                     : part.size;
    item.turnedRound = determinant * drawnScale.x * drawnScale.y * drawnScale.z < 0;
    // One shader for every shape, so the material is what changes state: its
    // texture; shapes of one kind, detail and facing in a row are drawn as one
    // instanced call.
    const auto drawn = static_cast<std::uint64_t>(part.shape) << 3 | static_cast<std::uint64_t>(item.detail) << 1 |
                       static_cast<std::uint64_t>(item.turnedRound);
    item.key = TextureKey(texture.get()) << 8 | drawn;
    item.texture = std::move(texture);
  }
}

namespace {

// Whether the closed shape of size `inner` lies wholly inside the one of size
// `outer` placed alike: a body part under the clothing cut to fit over it.
// Either sign of a size covers the same volume, as every unit shape is
// symmetric.
// Sizes within a ten-thousandth of a unit count as equal: a part that fits
// exactly (a sleeve's round end on the arm's) pokes out by no more than that.
bool Encloses(render::Shape shape, glm::vec3 outer, glm::vec3 inner) {
  constexpr float kSlack = 1e-4f;
  const glm::vec3 o = glm::abs(outer) + kSlack, i = glm::abs(inner);
  switch (shape) {
    case render::Shape::Box:
    case render::Shape::Sphere:
    case render::Shape::Cylinder: return glm::all(glm::lessThanEqual(i, o));
    case render::Shape::Capsule: {
      // Round ends of radius min(x, z) / 2, their centres pulled apart along y.
      if (i.x > o.x || i.z > o.z) return false;
      const float innerRadius = std::min(i.x, i.z) / 2, outerRadius = std::min(o.x, o.z) / 2;
      const float innerReach = std::max(i.y / 2 - innerRadius, 0.f), outerReach = std::max(o.y / 2 - outerRadius, 0.f);
      if (innerReach <= outerReach) return true;
      // A longer middle is still inside when both ends are balls that nest.
      return std::abs(i.x - i.z) <= kSlack && std::abs(o.x - o.z) <= kSlack &&
             innerReach - outerReach + innerRadius <= outerRadius + kSlack;
    }
    case render::Shape::Plane: return false;  // no inside to hide in
  }
  return false;
}

// Whether `inner` cannot be seen for `outer`: turned the same way, and inside
// it even when shifted by its offset from it in any direction (the outer
// shape shrunk by that much all round).
bool Hides(const DrawItem& outer, const DrawItem& inner) {
  if (outer.shape != inner.shape || outer.turnedRound != inner.turnedRound) return false;
  const glm::vec3 delta = glm::vec3(inner.model[3]) - glm::vec3(outer.model[3]);
  // An inner part's centre lies within the outer one's half-extents of it.
  const glm::vec3 half = glm::abs(outer.size) * 0.5f;
  const float reach = glm::length(glm::vec3(outer.model[0])) * half.x +
                      glm::length(glm::vec3(outer.model[1])) * half.y + glm::length(glm::vec3(outer.model[2])) * half.z;
  if (glm::dot(delta, delta) > reach * reach) return false;  // apart: not worth the inverse
  const glm::mat4 relative = glm::inverse(outer.model) * inner.model;
  constexpr float kSame = 1e-4f;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (std::abs(relative[c][r] - (c == r ? 1.f : 0.f)) > kSame) return false;
  const float shift = glm::length(glm::vec3(relative[3]));
  const glm::vec3 shrunk = glm::abs(outer.size) - glm::vec3(2 * shift);
  if (glm::any(glm::lessThanEqual(shrunk, glm::vec3(0)))) return false;
  return Encloses(outer.shape, shrunk, inner.size);
}

}  // namespace

// An opaque part inside another opaque part cannot be seen, so it is not
// drawn: its triangles would cost the driver as much as visible ones. Only
// parts turned alike are compared (the same bone and turn, offset a little at
// most), which is how clothing is fitted over a body.
void DrawList::DropEnclosed() {
  const auto closed = [](const DrawItem& item) {
    return item.pass == Pass::Opaque && item.shape != render::Shape::Plane;
  };
  for (std::size_t a = 0; a < items_.size(); ++a) {
    DrawItem& inner = items_[a];
    if (!closed(inner)) continue;
    for (std::size_t b = 0; b < items_.size() && !inner.hidden; ++b) {
      const DrawItem& outer = items_[b];
      if (b == a || outer.hidden || !closed(outer) || !Hides(outer, inner)) continue;
      // Of two alike parts that would hide each other, the one listed first stays.
      inner.hidden = !Hides(inner, outer) || b < a;
    }
    if (inner.hidden) ++hidden_;
  }
  if (hidden_ > 0)
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](const DrawItem& item) { return item.hidden; }),
                 items_.end());
}

// A round shape is drawn as finely as its outline on screen needs: its
// widest radius across its round section, in pixels at its depth.
int DrawList::DetailFor(render::Shape shape, const glm::mat3& linear, glm::vec3 size, float depth) const {
  if (shape == render::Shape::Box || shape == render::Shape::Plane) return 0;
  float radius = std::max(glm::length(linear[0]) * std::abs(size.x), glm::length(linear[2]) * std::abs(size.z));
  if (shape == render::Shape::Sphere) radius = std::max(radius, glm::length(linear[1]) * std::abs(size.y));
  radius *= 0.5f;
  // glm's perspective puts -1 in [2][3]; an orthographic view keeps its size at any depth.
  const bool perspective = camera_.projection[2][3] != 0;
  if (perspective && depth <= 0.01f) return static_cast<int>(kDetailLevels) - 1;
  const float pixelsPerUnit =
      camera_.projection[1][1] * 0.5f * static_cast<float>(framebuffer_.y) / (perspective ? depth : 1.f);
  return DetailLevelFor(radius * pixelsPerUnit);
}

void DrawList::AddParticles(const render::ParticleSystem& ps, const glm::mat4& world, std::uint32_t identity) {
  if (!ps.isPlaying() || ps.emissionRate <= 0 || ps.lifetime <= 0) return;
  const glm::vec3 emitter(world[3]);
  const double now = ps.elapsed();
  const double rate = ps.emissionRate;
  const int emitted = ps.particleCount();
  const int first = std::max(0, static_cast<int>(std::floor((now - ps.lifetime) * rate)));
  // Each particle's path follows from the system's place in the scene and its
  // index alone, so drawing keeps no state and the same frame looks the same
  // in every run.
  const std::uint32_t seed = identity + static_cast<std::uint32_t>(ps.playCount()) * 7919u;
  for (int i = first; i < emitted; ++i) {
    const float age = static_cast<float>(now - static_cast<double>(i) / rate);
    if (age < 0 || age >= ps.lifetime) continue;
    if (particles_.size() >= kMaxParticles) {
      ++dropped_;
      return;
    }
    std::uint32_t state = Mix(seed ^ static_cast<std::uint32_t>(i) * 2654435761u);
    const float z = Unit(state) * 2 - 1, a = Unit(state) * 6.2831853f, r = std::sqrt(std::max(0.f, 1 - z * z));
    const glm::vec3 dir{r * std::cos(a), z, r * std::sin(a)};
    const float start = std::cbrt(Unit(state)) * ps.shapeRadius;
    const float speed = ps.startSpeed * (0.5f + Unit(state));
    const float t = age / ps.lifetime;
    glm::vec3 p = emitter + dir * (start + speed * age);
    p.y -= 0.5f * ps.gravity * age * age;
    ParticleInstance& out = particles_.emplace_back();
    out.positionSize = glm::vec4(p, ps.startSize * (1 - 0.5f * t));
    out.color = ps.startColor;
    out.color.a *= 1 - t;
  }
}

void DrawList::AddText(const std::string& text, glm::vec4 color, float characterSize, const glm::mat4& world) {
  if (text.empty()) return;
  const std::size_t length = std::min(text.size(), textScratch_.size() - 1);
  std::memcpy(textScratch_.data(), text.data(), length);
  textScratch_[length] = '\0';
  // The font covers printable ASCII and line breaks and indexes its tables by
  // the byte, so anything else (such as UTF-8 in a player's name) shows as '?'.
  for (std::size_t i = 0; i < length; ++i) {
    const char c = textScratch_[i];
    if ((c < 32 || c > 126) && c != '\n') textScratch_[i] = '?';
  }
  const std::size_t used = textFloats_;
  const std::size_t room = textVertices_.size() - used;
  if (room < 16 || textBatches_.size() >= kMaxTextBatches) {
    ++dropped_;
    return;
  }
  // stb_easy_font writes 4 floats (x, y, z, packed colour) per vertex.
  unsigned char rgba[4] = {255, 255, 255, 255};
  const int quads = stb_easy_font_print(0, 0, textScratch_.data(), rgba, textVertices_.data() + used,
                                        static_cast<int>(room * sizeof(float)));
  if (quads <= 0) return;
  textFloats_ += static_cast<std::size_t>(quads) * 16;
  FG_ASSERT(textFloats_ <= textVertices_.size(), "a text batch's quads lie inside the vertex buffer");
  const float width = static_cast<float>(stb_easy_font_width(textScratch_.data()));
  const float height = static_cast<float>(stb_easy_font_height(textScratch_.data()));
  const float scale = 0.1f * characterSize;  // a capital stands 0.7 units tall at size 1
  TextBatch& batch = textBatches_.emplace_back();
  // Centred on the object; stb lays text out with y down.
  batch.model = world * glm::scale(glm::mat4(1), glm::vec3(scale, -scale, scale)) *
                glm::translate(glm::mat4(1), glm::vec3(-width / 2, -height / 2, 0));
  batch.color = color;
  batch.firstQuad = static_cast<int>(used / 16);
  batch.quadCount = quads;
}

}  // namespace gl
