// The stages the fighters meet on, each with its floor, sky, props and light
// (the temple: stone tiles at dusk, pillars and lanterns; the harbor: wooden
// planks by day, water, crates and mooring posts; the rooftop: concrete at
// night, chimneys, an antenna and neon), the walls at the ends, and the camera.
#include <glm/gtc/quaternion.hpp>

#include <algorithm>

#include "content/fight/FightCamera.h"
#include "content/fight/FightContent.h"
#include "content/fight/Looks.h"
#include "engine/Inspector.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace content {

namespace {}  // namespace

StageLook StageLookOf(const std::string& name) {
  StageLook look;
  look.name = name;
  if (name == "Harbor") {
    look.floorLight = {0.62f, 0.45f, 0.28f};
    look.floorDark = {0.50f, 0.35f, 0.20f};
    look.grout = {0.25f, 0.17f, 0.10f};
    look.planks = true;
    look.skyTop = {0.30f, 0.55f, 0.90f};
    look.horizon = {0.80f, 0.90f, 0.98f};
    look.stone = {0.35f, 0.30f, 0.26f};
    look.light = {0.95f, 0.95f, 0.90f};
  } else if (name == "Rooftop") {
    look.floorLight = {0.42f, 0.43f, 0.46f};
    look.floorDark = {0.36f, 0.37f, 0.40f};
    look.grout = {0.22f, 0.22f, 0.25f};
    look.skyTop = {0.02f, 0.02f, 0.08f};
    look.horizon = {0.18f, 0.12f, 0.35f};
    look.stone = {0.30f, 0.31f, 0.34f};
    look.light = {0.20f, 0.95f, 0.90f};
  }
  return look;
}

namespace {

std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f); }

render::TexturePtr Tiles(const StageLook& look) {
  constexpr int kSize = 64, kTile = 16;
  std::vector<std::uint8_t> pixels(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Planks run along the stage; tiles are a checker.
      const bool grout = look.planks ? y % (kTile / 2) == 0 : x % kTile == 0 || y % kTile == 0;
      const bool dark = look.planks ? (y / (kTile / 2)) % 2 == 1 : ((x / kTile) + (y / kTile)) % 2 == 1;
      const glm::vec3 c = grout ? look.grout : dark ? look.floorDark : look.floorLight;
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kSize + x) * 4)];
      for (int i = 0; i < 3; ++i) p[i] = Byte(c[i]);
      p[3] = 255;
    }
  return std::make_shared<render::Texture>(look.name + " Floor", kSize, kSize, glm::vec4(1), std::move(pixels));
}

render::TexturePtr Sky(const StageLook& look) {
  constexpr int kWidth = 4, kHeight = 64;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  const glm::vec3 top = look.skyTop, horizon = look.horizon;
  for (int y = 0; y < kHeight; ++y) {
    const float t = static_cast<float>(y) / (kHeight - 1);  // top row first
    const glm::vec3 c = glm::mix(top, horizon, t * t);
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)];
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(c[i] * 255.f);
      p[3] = 255;
    }
  }
  return std::make_shared<render::Texture>(look.name + " Sky", kWidth, kHeight, glm::vec4(1), std::move(pixels));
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

engine::GameObject& BuildFightStage(engine::Scene& scene, engine::Transform* parent, const std::string& name) {
  if (parent)
    if (engine::Transform* existing = parent->Find("Stage")) return existing->gameObject();
  const StageLook look = StageLookOf(name);
  auto& stage = scene.CreateObject("Stage", parent);
  auto& t = stage.transform();
  stage.AddComponent<StageInfo>().stageName = look.name;
  auto floor = render::MakeMaterial(look.name + " Floor");
  floor->SetTexture("_MainTex", Tiles(look));
  floor->SetFloat("_Tiling", 6);
  Prop(scene, t, "Floor", render::Shape::Plane, {24, 1, 12}, {0, 0, 2}, floor);
  // The same tiles on towards the camera, which pulls back this far when the fighters stand apart.
  Prop(scene, t, "Floor Front", render::Shape::Plane, {24, 1, 12}, {0, 0, -10}, floor);
  auto sky = render::MakeMaterial(look.name + " Sky");
  sky->SetTexture("_MainTex", Sky(look));
  Prop(scene, t, "Sky", render::Shape::Plane, {40, 1, 16}, {0, 6, 9}, sky, {-90, 0, 0});
  const auto stone = ColoredMaterial(look.name + " Stone", glm::vec4(look.stone, 1));
  const auto light = ColoredMaterial(look.name + " Light", glm::vec4(look.light, 1));
  if (look.name == "Harbor") {
    // The water behind a low quay edge, crates and mooring posts.
    Prop(scene, t, "Water", render::Shape::Plane, {40, 1, 8}, {0, 0.02f, 9},
         ColoredMaterial("Harbor Water", {0.10f, 0.35f, 0.55f, 1}));
    Prop(scene, t, "Quay", render::Shape::Box, {24, 0.3f, 0.5f}, {0, 0.15f, 5.2f}, stone);
    for (float x : {-3.2f, 2.6f})
      Prop(scene, t, "Crate", render::Shape::Box, {1.0f, 1.0f, 1.0f}, {x, 0.5f, 4.4f},
           ColoredMaterial("Harbor Crate", {0.65f, 0.45f, 0.22f, 1}), {0, x * 8, 0});
    for (float x : {-5.f, 0.4f, 5.f})
      Prop(scene, t, "Mooring Post", render::Shape::Cylinder, {0.35f, 1.1f, 0.35f}, {x, 0.55f, 5.6f}, stone);
  } else if (look.name == "Rooftop") {
    // A parapet, chimneys, an antenna and a neon sign against the night.
    Prop(scene, t, "Parapet", render::Shape::Box, {24, 1.0f, 0.4f}, {0, 0.5f, 5.5f}, stone);
    for (float x : {-3.8f, 3.1f})
      Prop(scene, t, "Chimney", render::Shape::Box, {0.8f, 2.2f, 0.8f}, {x, 1.1f, 4.6f}, stone);
    Prop(scene, t, "Antenna", render::Shape::Cylinder, {0.08f, 5, 0.08f}, {1.2f, 2.5f, 6.5f}, stone);
    Prop(scene, t, "Neon", render::Shape::Box, {3.2f, 0.7f, 0.1f}, {-1.0f, 3.0f, 6.4f}, light);
    for (float x : {-6.f, -2.f, 4.f, 7.f})
      Prop(scene, t, "Window Light", render::Shape::Box, {0.5f, 0.7f, 0.05f}, {x, 2.0f + 0.3f * x / 7, 8.8f},
           ColoredMaterial("Rooftop Window", {1.0f, 0.85f, 0.40f, 1}));
  } else {
    Prop(scene, t, "Wall", render::Shape::Box, {24, 0.8f, 0.6f}, {0, 0.4f, 5.5f}, stone);
    for (float x : {-4.5f, 4.5f}) {
      Prop(scene, t, "Pillar", render::Shape::Cylinder, {0.7f, 4, 0.7f}, {x, 2, 4.5f}, stone);
      Prop(scene, t, "Lantern", render::Shape::Sphere, {0.4f, 0.4f, 0.4f}, {x, 4.3f, 4.5f},
           ColoredMaterial("Stage Lantern", {1.0f, 0.85f, 0.45f, 1}));
    }
  }
  // The stage's ends: a wall at each side just past where a fighter's body
  // stops, so that a fighter pushed to one is seen standing against it.
  const auto endStone = ColoredMaterial(look.name + " End", glm::vec4(look.stone * 0.8f, 1));
  for (float side : {-1.f, 1.f}) {
    constexpr float kThickness = 0.5f, kInner = 4.36f, kPost = 0.6f;
    Prop(scene, t, "Stage End", render::Shape::Box, {kThickness, 1.3f, 9}, {side * (kInner + kThickness / 2), 0.65f, 1},
         endStone);
    Prop(scene, t, "Stage End Post", render::Shape::Box, {kPost, 1.6f, kPost}, {side * (kInner + kPost / 2), 0.8f, 0},
         stone);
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

void StageInfo::Inspect(engine::Inspector& in) const { in("stageName", stageName); }

}  // namespace content
