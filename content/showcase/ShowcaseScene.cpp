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

// One row of the table in BuildShowcase. The rows are filled by position, so a field added, moved
// or removed here changes the meaning of each value after it in the table.
struct EffectLook {
  const char* name;
  float duration;      // seconds the particles play
  float emissionRate;  // particles per second
  // How the particles look on screen.
  glm::vec4 color;
  // Speed goes to the particle system's start speed and radius to its emitting shape. Gravity may
  // be negative: Smoke has -0.8 where Sparks has 6, so the two drift opposite ways.
  float size, speed, lifetime, radius, gravity;
};

// An effect plays its particles once and removes itself a little later.
engine::ObjectTemplate Effect(const EffectLook& look) {
  // The look is captured by value because the table it comes from is a local array of
  // BuildShowcase, gone by the time an effect is placed. Its name is only a pointer, which stays
  // good as long as the table uses string literals.
  return {look.name, [look](engine::Scene& scene) -> engine::GameObject& {
            engine::GameObject& fx = scene.CreateObject(look.name);
            auto& particles = fx.AddComponent<render::ParticleSystem>();
            particles.loop = false;
            particles.playOnAwake = true;
            particles.duration = look.duration;
            // Together with the duration this sets how many particles appear: Blast gives about
            // 200 * 0.5 = 100, Lightning 120 * 0.3 = 36.
            particles.emissionRate = look.emissionRate;
            particles.startColor = look.color;
            particles.startSize = look.size;
            particles.startSpeed = look.speed;
            particles.lifetime = look.lifetime;
            particles.shapeRadius = look.radius;
            particles.gravity = look.gravity;
            fx.AddComponent<extras::SelfDestruct>().selfdestruct_in = 3;
            return fx;
          }};
}

render::MaterialPtr Colored(const std::string& name, glm::vec4 color) {
  auto m = render::MakeMaterial(name);
  m->SetColor("_Color", color);
  return m;
}

// Turns the part about z only, that is within the picture plane. A part that needs another axis
// sets rotationDegrees afterwards, as the background wall does.
render::MeshPart Part(render::Shape shape, glm::vec3 size, glm::vec3 offset = {0, 0, 0}, float turnDegrees = 0) {
  render::MeshPart p;
  p.shape = shape;
  p.size = size;
  p.offset = offset;
  p.rotationDegrees = {0, 0, turnDegrees};
  return p;
}

// An arrow pointing left (direction -1) or right (+1), as wide as its collider.
render::MeshPtr ArrowMesh(float direction) {
  // The direction mirrors the x offsets and the angles, so one set of numbers serves both arrows.
  // For +1 the shaft is centred at x = -0.2 and the two head bars at 0.22, turned -45 and 45
  // degrees so that they meet at the right; for -1 each of these signs flips.
  const float d = direction;
  return std::make_shared<render::Mesh>(
      "Arrow",
      std::vector<render::MeshPart>{Part(render::Shape::Box, {0.9f, 0.3f, 0.1f}, {-0.2f * d, 0, 0}),
                                    Part(render::Shape::Box, {0.75f, 0.28f, 0.1f}, {0.22f * d, 0.2f, 0}, -45 * d),
                                    Part(render::Shape::Box, {0.75f, 0.28f, 0.1f}, {0.22f * d, -0.2f, 0}, 45 * d)});
}

// A night sky fading to violet at the bottom, with faint stars.
render::TexturePtr BackgroundTexture() {
  // 16:9 like the screen, with four bytes (RGBA) for each pixel.
  constexpr int kWidth = 192, kHeight = 108;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Divided by kHeight - 1 so that t runs from exactly 0 in row 0 to exactly 1 in row 107.
      const float t = static_cast<float>(y) / (kHeight - 1);
      glm::vec3 c = glm::mix(glm::vec3(0.04f, 0.06f, 0.16f), glm::vec3(0.28f, 0.12f, 0.32f), t);
      // The stars come from a formula, not from random numbers, so the picture is the same on each
      // run and can be compared with a reference image. Pixel (140, 1) is a star, as 980 + 13 =
      // 993 = 3 * 331. A row has at most one, since a match recurs only after 331 columns and the
      // row has 192.
      if ((x * 7 + y * 13) % 331 == 0) c = glm::vec3(0.85f);
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)];
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(c[i] * 255.f);
      p[3] = 255;
    }
  return std::make_shared<render::Texture>("Background", kWidth, kHeight, glm::vec4(1), std::move(pixels));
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
  // Half the height of the view: 2 * 5 = 10 units.
  cam.orthographicSize = 5;

  // Farther from the camera than everything else, so other colliders win a pick.
  engine::GameObject& bg = Pickable(scene, "BG", {0, 0, 10}, {18, 10});
  auto& bgRenderer = bg.AddComponent<render::MeshRenderer>();
  // The plane lies flat in x and z, so its height of 10 goes into z until it is turned up. At 16:9
  // the view is about 17.8 units wide, which 18 covers.
  render::MeshPart wall = Part(render::Shape::Plane, {18, 1, 10});
  wall.rotationDegrees = {-90, 0, 0};  // stands up, facing the camera
  bgRenderer.mesh = std::make_shared<render::Mesh>("Background", std::vector<render::MeshPart>{wall});
  auto bgMaterial = render::MakeMaterial("Background");
  bgMaterial->SetTexture("_MainTex", BackgroundTexture());
  bgRenderer.SetSharedMaterials({bgMaterial});

  for (auto [name, x] : {std::pair{"UI-arrow-left", -7.0f}, std::pair{"UI-arrow-right", 7.0f}}) {
    engine::GameObject& arrow = Pickable(scene, name, {x, -4, 0}, {1.5f, 1.5f});
    auto& arrowRenderer = arrow.AddComponent<render::MeshRenderer>();
    arrowRenderer.mesh = ArrowMesh(x < 0 ? -1.f : 1.f);
    arrowRenderer.SetSharedMaterials({Colored("Arrow", {0.98f, 0.78f, 0.18f, 1})});
    arrow.AddComponent<extras::ButtonAnimation>();
  }

  // At z = 0 it is 10 units from the camera and the background 20, so a tap on the text picks the
  // text and places no effect.
  engine::GameObject& instructions = Pickable(scene, "Instructions", {0, 3.5f, 0}, {12, 1.5f});
  auto& instructionText = instructions.AddComponent<ui::TextMesh>();
  instructionText.characterSize = 0.2f;  // one line across the view
  instructionText.text =
      "Tap the background to place the effect. Arrows, z / x or left / right choose it; space places it "
      "in the middle. Tap here to hide this.";

  engine::GameObject& label = scene.CreateObject("text_fx_name");
  label.transform().SetPosition({0, -4, 0});
  auto& text = label.AddComponent<ui::TextMesh>();
  text.characterSize = 0.5f;

  engine::GameObject& managerObject = scene.CreateObject("GameManager");
  auto& manager = managerObject.AddComponent<extras::GameManager>();
  manager.text_fx_name = text;
  const EffectLook looks[] = {
      {"Blast", 0.5f, 200, {1.0f, 0.55f, 0.15f, 1}, 0.45f, 3.5f, 0.6f, 0.3f, 0},
      {"Sparks", 1.0f, 80, {1.0f, 0.9f, 0.4f, 1}, 0.15f, 4.0f, 0.8f, 0.1f, 6},
      {"Smoke", 2.0f, 30, {0.6f, 0.6f, 0.65f, 0.6f}, 0.9f, 0.6f, 2.0f, 0.3f, -0.8f},
      {"Lightning", 0.3f, 120, {0.6f, 0.8f, 1.0f, 1}, 0.2f, 6.0f, 0.25f, 0.05f, 0},
  };
  // The order of the table is the order of the indices, so index 0 below means Blast.
  for (const EffectLook& look : looks) manager.fx_prefabs.push_back(Effect(look));
  manager.index_fx = 0;
}

}  // namespace

void RegisterShowcaseScenes(engine::SceneCatalog& catalog) { catalog.Add("showcase", 10, BuildShowcase); }

}  // namespace content
