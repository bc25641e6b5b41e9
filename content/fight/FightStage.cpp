// The stage the fighters meet on: a floor of stone tiles, a dusk sky behind
// them, pillars and a low wall at the back, and the camera that sees it all.
#include <glm/gtc/quaternion.hpp>

#include <algorithm>

#include "content/fight/FightCamera.h"
#include "content/fight/FightContent.h"
#include "content/fight/Looks.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace content {

namespace {

render::TexturePtr Tiles() {
  constexpr int kSize = 64, kTile = 16;
  std::vector<std::uint8_t> pixels(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool grout = x % kTile == 0 || y % kTile == 0;
      const bool dark = ((x / kTile) + (y / kTile)) % 2 == 1;
      const std::uint8_t v = grout ? 70 : dark ? 120 : 150;
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(v * 0.92f);
      p[2] = static_cast<std::uint8_t>(v * 0.82f);
      p[3] = 255;
    }
  return std::make_shared<render::Texture>("Stage Tiles", kSize, kSize, glm::vec4(1), std::move(pixels));
}

render::TexturePtr Sky() {
  constexpr int kWidth = 4, kHeight = 64;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  const glm::vec3 top{0.10f, 0.12f, 0.30f}, horizon{0.85f, 0.45f, 0.30f};
  for (int y = 0; y < kHeight; ++y) {
    const float t = static_cast<float>(y) / (kHeight - 1);  // top row first
    const glm::vec3 c = glm::mix(top, horizon, t * t);
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)];
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(c[i] * 255.f);
      p[3] = 255;
    }
  }
  return std::make_shared<render::Texture>("Stage Sky", kWidth, kHeight, glm::vec4(1), std::move(pixels));
}

void Prop(engine::Scene& scene, engine::Transform& parent, const std::string& name, render::Shape shape, glm::vec3 size,
          glm::vec3 position, render::MaterialPtr material, glm::vec3 rotation = {0, 0, 0}) {
  auto& o = scene.CreateObject(name, &parent);
  o.transform().SetLocalPosition(position);
  o.transform().SetLocalRotation(glm::quat(glm::radians(rotation)));
  auto& r = o.AddComponent<render::MeshRenderer>();
  render::MeshPart part;
  part.shape = shape;
  part.size = size;
  r.mesh = std::make_shared<render::Mesh>(name, std::vector<render::MeshPart>{part});
  r.SetSharedMaterials({std::move(material)});
}

}  // namespace

engine::GameObject& BuildFightStage(engine::Scene& scene, engine::Transform* parent) {
  if (parent)
    if (engine::Transform* existing = parent->Find("Stage")) return existing->gameObject();
  auto& stage = scene.CreateObject("Stage", parent);
  auto& t = stage.transform();
  auto floor = render::MakeMaterial("Stage Floor");
  floor->SetTexture("_MainTex", Tiles());
  floor->SetFloat("_Tiling", 6);
  Prop(scene, t, "Floor", render::Shape::Plane, {24, 1, 12}, {0, 0, 2}, floor);
  // The same tiles on towards the camera, which pulls back this far when the fighters stand apart.
  Prop(scene, t, "Floor Front", render::Shape::Plane, {24, 1, 12}, {0, 0, -10}, floor);
  auto sky = render::MakeMaterial("Stage Sky");
  sky->SetTexture("_MainTex", Sky());
  Prop(scene, t, "Sky", render::Shape::Plane, {40, 1, 16}, {0, 6, 9}, sky, {-90, 0, 0});
  const auto stone = ColoredMaterial("Stage Stone", {0.45f, 0.42f, 0.40f, 1});
  Prop(scene, t, "Wall", render::Shape::Box, {24, 0.8f, 0.6f}, {0, 0.4f, 5.5f}, stone);
  for (float x : {-4.5f, 4.5f}) {
    Prop(scene, t, "Pillar", render::Shape::Cylinder, {0.7f, 4, 0.7f}, {x, 2, 4.5f}, stone);
    Prop(scene, t, "Lantern", render::Shape::Sphere, {0.4f, 0.4f, 0.4f}, {x, 4.3f, 4.5f},
         ColoredMaterial("Stage Lantern", {1.0f, 0.85f, 0.45f, 1}));
  }
  // The stage's ends: a wall at each side just past where a fighter's body
  // stops, so that a fighter pushed to one is seen standing against it.
  const auto endStone = ColoredMaterial("Stage End", {0.36f, 0.33f, 0.31f, 1});
  for (float side : {-1.f, 1.f}) {
    constexpr float kThickness = 0.5f, kInner = 4.36f, kPost = 0.6f;
    Prop(scene, t, "Stage End", render::Shape::Box, {kThickness, 1.3f, 9}, {side * (kInner + kThickness / 2), 0.65f, 1}, endStone);
    Prop(scene, t, "Stage End Post", render::Shape::Box, {kPost, 1.6f, kPost}, {side * (kInner + kPost / 2), 0.8f, 0}, stone);
  }
  if (!scene.mainCamera()) {
    auto& camera = scene.CreateObject("Fight Camera", &t);
    camera.tag = "MainCamera";
    // Looks along +z, slightly down, at both fighters' full height; the
    // fight camera moves it with the fighters from the first frame on.
    camera.transform().SetLocalPosition({0, 1.35f, -4.8f});
    camera.transform().SetLocalRotation(glm::quat(glm::radians(glm::vec3(4, 0, 0))));
    camera.AddComponent<engine::Camera>().fieldOfView = 40;
    camera.AddComponent<FightCamera>();
  }
  return stage;
}

}  // namespace content
