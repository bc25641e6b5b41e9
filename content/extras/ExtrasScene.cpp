// One of each small scene behaviour with its defaults, the advertising sign
// in front of the camera, a running fight for DestroyScript and a battle
// display showing an alert's value row.
#include <string>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/pictures/BattlePictures.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "extras/ADSignController.h"
#include "extras/BattleAlertDisplay.h"
#include "extras/DestroyScript.h"
#include "extras/FPSDisplay.h"
#include "extras/SelfDestruct.h"
#include "extras/TextBlink.h"
#include "framework/FightFramework.h"
#include "render/Render.h"
#include "ui/UI.h"

namespace content {

namespace {

// The advertising sign's face: the game's colours in bands, framed.
render::TexturePtr SignTexture() {
  constexpr int kWidth = 64, kHeight = 32;
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool frame = x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2;
      const int band = (x + y / 2) / 12 % 3;
      const glm::vec3 c = frame       ? glm::vec3(0.95f)
                          : band == 0 ? glm::vec3(0.85f, 0.12f, 0.12f)
                          : band == 1 ? glm::vec3(0.98f, 0.78f, 0.18f)
                                      : glm::vec3(0.10f, 0.30f, 0.70f);
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)];
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(c[i] * 255.f);
      p[3] = 255;
    }
  return std::make_shared<render::Texture>("AdvertisingSign", kWidth, kHeight, glm::vec4(1), std::move(pixels));
}

framework::BattleDisplay::Row MakeRow(engine::Scene& scene, engine::Transform& parent, const std::string& name,
                                      glm::vec2 at, int images) {
  framework::BattleDisplay::Row row;
  for (int i = 0; i < images; ++i) {
    engine::GameObject& o = scene.CreateObject(name + std::to_string(i), &parent);
    auto& image = o.AddComponent<ui::Image>();
    image.position = at + glm::vec2(52.0f * static_cast<float>(i), 0);
    row.push_back(image);
  }
  return row;
}

void BuildExtras(engine::Scene& scene) {
  engine::GameObject& camera = scene.CreateObject("Main Camera");
  camera.tag = "MainCamera";
  camera.transform().SetPosition({0, 0, -10});
  camera.AddComponent<engine::Camera>();

  // The blinking text and the frame-time label are dark: each sits on a light
  // card, so that they read on the scene's dark ground.
  auto card = [&scene](const std::string& name, glm::vec2 at, glm::vec2 size) {
    auto& panel = scene.CreateObject(name).AddComponent<ui::Panel>();
    panel.position = at;
    panel.size = size;
    panel.backdrop = {0.86f, 0.87f, 0.90f, 0.92f};
  };
  const float labelHeight = static_cast<float>(extras::FPSDisplay::LabelHeight(1080));
  card("frameTimeCard", {0, 1080 - labelHeight - 4}, {480, labelHeight + 4});
  card("textBlinkCard", {710, 120}, {500, 50});

  engine::GameObject& blink = scene.CreateObject("textBlink");
  auto& blinkText = blink.AddComponent<ui::Text>();
  blinkText.text = "Tap the sign";
  blinkText.position = {710, 120};
  blinkText.size = {500, 50};
  blinkText.fontSize = 36;
  blinkText.align = ui::TextAlign::Center;
  blink.AddComponent<extras::TextBlink>().textBlink = blinkText;

  engine::GameObject& temporary = scene.CreateObject("SelfDestruct");
  temporary.transform().SetPosition({0, 1.6f, 0});  // above the sign
  auto& temporaryText = temporary.AddComponent<ui::TextMesh>();
  temporaryText.text = "Gone in four seconds";
  temporaryText.characterSize = 0.5f;
  temporary.AddComponent<extras::SelfDestruct>();

  scene.CreateObject("FPSDisplay").AddComponent<extras::FPSDisplay>();

  // The sign fills the middle of the view; only the Interactibles layer counts.
  engine::GameObject& sign = scene.CreateObject("ADSign");
  sign.layer = scene.engine().layers().NameToLayer("Interactibles");
  sign.AddComponent<engine::BoxCollider>().size = {4, 2, 0.2f};
  auto& signRenderer = sign.AddComponent<render::MeshRenderer>();
  render::MeshPart board;
  board.size = {4, 2, 0.2f};
  signRenderer.mesh = std::make_shared<render::Mesh>("AdvertisingSign", std::vector<render::MeshPart>{board});
  auto signMaterial = render::MakeMaterial("AdvertisingSign");
  signMaterial->SetTexture("_MainTex", SignTexture());
  signRenderer.SetSharedMaterials({signMaterial});
  // advertisedSiteAddress: the game's own default unless the client was started with another.
  std::string advertised = extras::kDefaultAdvertisedSiteAddress;
  if (const auto* options = scene.engine().Service<content::LaunchOptions>())
    advertised = options->Get("advertised", advertised);
  sign.AddComponent<extras::ADSignController>().advertisedSiteAddress = advertised;

  engine::GameObject& fwObject = scene.CreateObject(framework::FightFramework::kObjectName);
  auto& fw = fwObject.AddComponent<framework::FightFramework>();
  fw.config.languages = {EnglishBattlePictures()};
  InstallPictureLooks(scene.engine());
  fw.StartFight();
  // A fight object that the framework keeps up to fight frame 30.
  engine::GameObject& spawned = scene.CreateObject("DestroyScript", &fw.fightRoot().transform());
  spawned.AddComponent<render::ParticleSystem>().loop = true;
  spawned.AddComponent<extras::DestroyScript>();
  fw.AddSpawnedObject(spawned);

  engine::GameObject& displayObject = scene.CreateObject("BattleDisplay");
  auto& display = displayObject.AddComponent<extras::BattleAlertDisplay>();
  display.mainLeftRow = MakeRow(scene, displayObject.transform(), "mainLeftRow", {700, 860}, 4);
  display.mainRightRow = MakeRow(scene, displayObject.transform(), "mainRightRow", {1000, 860}, 4);
  // A combo of 12 hits, as the combo alert passes it, and a winner's name plate.
  display.ShowAlert("12", "Vela");
}

}  // namespace

void RegisterExtrasScenes(engine::SceneCatalog& catalog) { catalog.Add("extras", 11, BuildExtras); }

}  // namespace content
