// The effects showcase: a background to tap, two arrows, the instructions,
// the effect label and the effects on show.
#include <string>

#include "content/Scenes.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "extras/ButtonAnimation.h"
#include "extras/GameManager.h"
#include "extras/SelfDestruct.h"
#include "render/Render.h"
#include "ui/UI.h"

namespace content {

namespace {

struct EffectLook {
  const char* name;
  float duration;       // seconds the particles play
  float emissionRate;   // particles per second
};

// An effect plays its particles once and removes itself a little later.
engine::ObjectTemplate Effect(const EffectLook& look) {
  return {look.name, [look](engine::Scene& scene) -> engine::GameObject& {
            engine::GameObject& fx = scene.CreateObject(look.name);
            auto& particles = fx.AddComponent<render::ParticleSystem>();
            particles.loop = false;
            particles.playOnAwake = true;
            particles.duration = look.duration;
            particles.emissionRate = look.emissionRate;
            fx.AddComponent<extras::SelfDestruct>().selfdestruct_in = 3;
            return fx;
          }};
}

engine::GameObject& Pickable(engine::Scene& scene, const char* name, glm::vec3 position, glm::vec2 size) {
  engine::GameObject& o = scene.CreateObject(name);
  o.transform().SetPosition(position);
  o.AddComponent<engine::BoxCollider2D>().size = size;
  return o;
}

void BuildShowcase(engine::Scene& scene) {
  // An orthographic view ten units high, centred on the origin: on a
  // 1920 x 1080 screen one unit is 108 pixels.
  engine::GameObject& camera = scene.CreateObject("Main Camera");
  camera.tag = "MainCamera";
  camera.transform().SetPosition({0, 0, -10});
  auto& cam = camera.AddComponent<engine::Camera>();
  cam.orthographic = true;
  cam.orthographicSize = 5;

  // Farther from the camera than everything else, so other colliders win a pick.
  engine::GameObject& bg = Pickable(scene, "BG", {0, 0, 10}, {18, 10});
  bg.AddComponent<render::MeshRenderer>().SetSharedMaterials({render::MakeMaterial("Background")});

  for (auto [name, x] : {std::pair{"UI-arrow-left", -7.0f}, std::pair{"UI-arrow-right", 7.0f}}) {
    engine::GameObject& arrow = Pickable(scene, name, {x, -4, 0}, {1.5f, 1.5f});
    arrow.AddComponent<render::MeshRenderer>().SetSharedMaterials({render::MakeMaterial("Arrow")});
    arrow.AddComponent<extras::ButtonAnimation>();
  }

  engine::GameObject& instructions = Pickable(scene, "Instructions", {0, 3.5f, 0}, {12, 1.5f});
  instructions.AddComponent<ui::TextMesh>().text =
      "Tap the background to place the effect. Arrows, z / x or left / right choose it; space places it "
      "in the middle. Tap here to hide this.";

  engine::GameObject& label = scene.CreateObject("text_fx_name");
  label.transform().SetPosition({0, -4, 0});
  auto& text = label.AddComponent<ui::TextMesh>();
  text.characterSize = 0.5f;

  engine::GameObject& managerObject = scene.CreateObject("GameManager");
  auto& manager = managerObject.AddComponent<extras::GameManager>();
  manager.text_fx_name = text;
  for (const EffectLook& look : {EffectLook{"Blast", 0.5f, 200}, EffectLook{"Sparks", 1.0f, 80},
                                 EffectLook{"Smoke", 2.0f, 30}, EffectLook{"Lightning", 0.3f, 120}})
    manager.fx_prefabs.push_back(Effect(look));
  manager.index_fx = 0;
}

}  // namespace

void RegisterShowcaseScenes(engine::SceneCatalog& catalog) { catalog.Add("showcase", 10, BuildShowcase); }

}  // namespace content
