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

  engine::GameObject& blink = scene.CreateObject("textBlink");
  auto& blinkText = blink.AddComponent<ui::Text>();
  blinkText.text = "Tap the sign";
  blinkText.position = {710, 120};
  blinkText.size = {500, 50};
  blinkText.fontSize = 36;
  blinkText.align = ui::TextAlign::Center;
  blink.AddComponent<extras::TextBlink>().textBlink = blinkText;

  engine::GameObject& temporary = scene.CreateObject("SelfDestruct");
  temporary.AddComponent<ui::TextMesh>().text = "Gone in four seconds";
  temporary.AddComponent<extras::SelfDestruct>();

  scene.CreateObject("FPSDisplay").AddComponent<extras::FPSDisplay>();

  // The sign fills the middle of the view; only the Interactibles layer counts.
  engine::GameObject& sign = scene.CreateObject("ADSign");
  sign.layer = scene.engine().layers().NameToLayer("Interactibles");
  sign.AddComponent<engine::BoxCollider>().size = {4, 2, 0.2f};
  sign.AddComponent<render::MeshRenderer>().SetSharedMaterials({render::MakeMaterial("AdvertisingSign")});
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
