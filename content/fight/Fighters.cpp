// The fighters' models: a skeleton of named bones with hit boxes, a skin with
// four textures, an aura, three clothing pieces (a jacket over a hidden,
// indestructible shirt, and trousers), a weapon with a grip per hand and two
// moves, costume materials, skinned extras bound by bone name, and a prop
// that turns with the fighter.
#include <glm/glm.hpp>

#include <map>
#include <string>

#include "appearance/CharacterAura.h"
#include "appearance/CharacterSkin.h"
#include "appearance/CostumeManager.h"
#include "appearance/CostumeTest.h"
#include "appearance/DestructibleClothing.h"
#include "appearance/MirrorTransform.h"
#include "appearance/StickyParticle.h"
#include "appearance/WeaponController.h"
#include "content/fight/FightContent.h"
#include "engine/Scene.h"
#include "framework/fight/FighterAnimator.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/FighterHitBoxes.h"
#include "framework/fight/MoveSet.h"

namespace content {

namespace {

using framework::BodyPartFlags;
using framework::ButtonPress;
using framework::HitStrengthLevel;
using framework::MoveDefinition;

struct FighterStyle {
  std::string name;
  std::string weaponName;
  std::string altCostume;
  bool swapHand = false;
  float lifePoints = 1000;
};

const FighterStyle kStyles[] = {
    {"Vela", "Wind Blade", "Storm", false, 1000},
    {"Mirou", "Iron Fan", "Dusk", true, 1000},
    {"Ombra Lin", "Shadow Staff", "Night", false, 1100},
    {"Brisa Kade", "Twin Sabre", "Coral", true, 950},
};

render::TexturePtr Texture(const std::string& name) {
  return std::make_shared<render::Texture>(render::Texture{name, 512, 512});
}

engine::ObjectTemplate Effect(const std::string& name, float seconds) {
  return {name, [name, seconds](engine::Scene& s) -> engine::GameObject& {
            auto& o = s.CreateObject(name);
            auto& ps = o.AddComponent<render::ParticleSystem>();
            ps.duration = seconds;
            ps.playOnAwake = true;
            return o;
          }};
}

MoveDefinition Move(std::string name, ButtonPress button, HitStrengthLevel level, int startUp, int active, int recovery,
                    float damage, glm::vec3 hitOffset, float hitRadius) {
  MoveDefinition m;
  m.moveName = std::move(name);
  m.button = button;
  m.strengthLevel = level;
  m.startUpFrames = startUp;
  m.activeFrames = active;
  m.recoveryFrames = recovery;
  m.damage = damage;
  m.hitOffset = hitOffset;
  m.hitRadius = hitRadius;
  return m;
}

std::vector<framework::Stance> Stances() {
  MoveDefinition jab = Move("Jab", ButtonPress::Button1, HitStrengthLevel::Weak, 3, 2, 6, 40, {0.9f, 1.45f, 0}, 0.25f);
  jab.particleEffects = {{Effect("HitSpark", 0.3f), true, BodyPartFlags::rightHand, {0.1f, 0, 0}, 0.3}};
  MoveDefinition kick =
      Move("Roundhouse", ButtonPress::Button2, HitStrengthLevel::Heavy, 6, 3, 12, 90, {1.0f, 1.15f, 0}, 0.3f);
  kick.attackBodyPart = BodyPartFlags::rightFoot;
  MoveDefinition sweep = Move("Sweep", ButtonPress::Button1, HitStrengthLevel::Medium, 5, 2, 10, 55, {1.0f, 0.5f, 0}, 0.3f);
  sweep.attackBodyPart = BodyPartFlags::rightFoot;
  MoveDefinition knee =
      Move("Rising Knee", ButtonPress::Button2, HitStrengthLevel::Heavy, 5, 3, 12, 85, {0.8f, 1.15f, 0}, 0.3f);
  knee.attackBodyPart = BodyPartFlags::rightThigh;
  return {{"Combat", {jab, kick}}, {"Low", {sweep, knee}}};
}

std::vector<MoveDefinition> WeaponMoves(const std::string& weaponName) {
  MoveDefinition slash =
      Move("Blade Sweep", ButtonPress::Button3, HitStrengthLevel::Crumple, 7, 3, 14, 70, {1.2f, 1.3f, 0}, 0.35f);
  slash.particleEffects = {{Effect("BladeTrail", 0.4f), true, BodyPartFlags::rightHand, {0.2f, 0, 0}, 0.4}};
  MoveDefinition thrust =
      Move("Blade Thrust", ButtonPress::Button4, HitStrengthLevel::Medium, 5, 2, 10, 55, {1.3f, 1.45f, 0}, 0.3f);
  (void)weaponName;
  return {slash, thrust};
}

struct Builder {
  engine::Scene& s;
  std::map<std::string, engine::GameObject*> bones;

  engine::GameObject& Obj(const std::string& name, engine::GameObject& parent, glm::vec3 local = {0, 0, 0}) {
    auto& o = s.CreateObject(name, &parent.transform());
    o.transform().SetLocalPosition(local);
    return o;
  }
  engine::GameObject& Bone(const std::string& name, const std::string& parent, glm::vec3 local) {
    auto& o = Obj(name, *bones.at(parent), local);
    bones[name] = &o;
    return o;
  }

  // Four stages, each with its own renderer first and two extra parts that fade.
  appearance::DestructibleClothing& Piece(engine::GameObject& parent, const std::string& name, const std::string& look,
                                          BodyPartFlags parts, int budget, std::vector<render::MeshRenderer*>& firsts) {
    auto& o = Obj(name, parent);
    auto& piece = o.AddComponent<appearance::DestructibleClothing>();
    piece.connectedBodypart = parts;
    piece.maxNumHits = budget;
    for (const char* stage : {"clothing100", "clothing75", "clothing50", "clothing25"}) {
      auto& st = Obj(stage, o);
      auto& main = st.AddComponent<render::MeshRenderer>();
      main.SetSharedMaterials({render::MakeMaterial(look + " " + name)});
      firsts.push_back(&main);
      for (const char* extra : {"Tatters", "Trim"}) {
        auto& e = Obj(extra, st).AddComponent<render::MeshRenderer>();
        auto m = render::MakeMaterial(look + " " + name + " " + extra);
        m->SetFloat("_Opacity", 1);
        e.SetSharedMaterials({m});
      }
    }
    return piece;
  }
};

engine::GameObject& BuildFighter(engine::Scene& s, const FighterStyle& style, const std::string& costume) {
  const std::string look = style.name + " " + costume;
  Builder b{s, {}};
  auto& root = s.CreateObject(style.name);
  auto& controller = root.AddComponent<framework::FighterController>();
  controller.attachStickyParticle = [](engine::GameObject& effect, engine::Transform& anchor, glm::vec3 offset) {
    appearance::AttachStickyParticle(effect, anchor, offset);
  };
  auto& hitBoxes = root.AddComponent<framework::FighterHitBoxes>();
  root.AddComponent<framework::FighterAnimator>();
  root.AddComponent<framework::MoveSet>().stances = Stances();

  // The skeleton comes first among the children, so that bones looked up by
  // name from the root find it before any clothes' own rigs.
  b.bones["Hips"] = &b.Obj("Hips", root, {0, 1.0f, 0});
  b.Bone("Spine", "Hips", {0, 0.15f, 0});
  b.Bone("Chest", "Spine", {0, 0.3f, 0});
  b.Bone("Neck", "Chest", {0, 0.15f, 0});
  b.Bone("Head", "Neck", {0, 0.12f, 0});
  b.Bone("LeftUpperArm", "Chest", {-0.2f, 0.05f, 0});
  b.Bone("LeftForearm", "LeftUpperArm", {-0.05f, -0.28f, 0});
  b.Bone("LeftHand", "LeftForearm", {0, -0.25f, 0});
  b.Bone("RightUpperArm", "Chest", {0.2f, 0.05f, 0});
  b.Bone("RightForearm", "RightUpperArm", {0.05f, -0.28f, 0});
  b.Bone("RightHand", "RightForearm", {0, -0.25f, 0});
  b.Bone("LeftThigh", "Hips", {-0.1f, -0.1f, 0});
  b.Bone("LeftCalf", "LeftThigh", {0, -0.4f, 0});
  b.Bone("LeftFoot", "LeftCalf", {0, -0.4f, 0});
  b.Bone("RightThigh", "Hips", {0.1f, -0.1f, 0});
  b.Bone("RightCalf", "RightThigh", {0, -0.4f, 0});
  b.Bone("RightFoot", "RightCalf", {0, -0.4f, 0});
  auto& anchorLeft = b.Bone("weaponAnchorLeft", "LeftHand", {0, -0.05f, 0});
  auto& anchorRight = b.Bone("weaponAnchorRight", "RightHand", {0, -0.05f, 0});
  auto& particleAnchor = b.Bone("particleAnchor", "Chest", {0, 0, 0.12f});

  const std::pair<BodyPartFlags, const char*> boxes[] = {
      {BodyPartFlags::head, "Head"},           {BodyPartFlags::upperTorso, "Chest"},      {BodyPartFlags::lowerTorso, "Spine"},
      {BodyPartFlags::leftUpperArm, "LeftUpperArm"}, {BodyPartFlags::rightUpperArm, "RightUpperArm"},
      {BodyPartFlags::leftForearm, "LeftForearm"}, {BodyPartFlags::rightForearm, "RightForearm"},
      {BodyPartFlags::leftHand, "LeftHand"},   {BodyPartFlags::rightHand, "RightHand"},
      {BodyPartFlags::leftThigh, "LeftThigh"}, {BodyPartFlags::rightThigh, "RightThigh"},
      {BodyPartFlags::leftCalf, "LeftCalf"},   {BodyPartFlags::rightCalf, "RightCalf"},
      {BodyPartFlags::leftFoot, "LeftFoot"},   {BodyPartFlags::rightFoot, "RightFoot"}};
  for (auto [part, bone] : boxes) {
    const bool torso = part == BodyPartFlags::upperTorso || part == BodyPartFlags::lowerTorso;
    hitBoxes.hitBoxes.push_back({part, b.bones.at(bone)->transform(), torso ? 0.2f : part == BodyPartFlags::head ? 0.13f : 0.1f});
  }
  hitBoxes.weaponAnchorLeft = anchorLeft.transform();
  hitBoxes.weaponAnchorRight = anchorRight.transform();

  // The skin: one skinned body with four textures by life.
  auto& skinObject = b.Obj("skinRenderer", root);
  auto& body = skinObject.AddComponent<render::SkinnedMeshRenderer>();
  body.sharedMesh = std::make_shared<render::Mesh>(render::Mesh{style.name + " Body"});
  for (const char* bone : {"Hips", "Spine", "Chest", "Neck", "Head"}) body.bones.emplace_back(b.bones.at(bone)->transform());
  body.rootBone = b.bones.at("Hips")->transform();
  auto skinMaterial = render::MakeMaterial(style.name + " Skin");
  skinMaterial->SetTexture("_MainTex", Texture(style.name + " skin100"));
  body.SetSharedMaterials({skinMaterial, render::MakeMaterial(style.name + " Eyes")});
  auto& skin = skinObject.AddComponent<appearance::CharacterSkin>();
  skin.skinRenderer = body;
  skin.index = 0;
  skin.skinTexture100 = Texture(style.name + " skin100");
  skin.skinTexture75 = Texture(style.name + " skin75");
  skin.skinTexture50 = Texture(style.name + " skin50");
  skin.skinTexture25 = Texture(style.name + " skin25");

  auto& auraObject = b.Obj("ps", root, {0, 1, 0});
  auto& ps = auraObject.AddComponent<render::ParticleSystem>();
  ps.loop = true;
  auraObject.AddComponent<appearance::CharacterAura>().ps = ps;

  // The clothes: a jacket over a shirt that shows only once the jacket is gone, and trousers.
  auto& outfit = b.Obj("Outfit", root);
  std::vector<render::MeshRenderer*> jacketParts, shirtParts, trouserParts;
  auto& jacket = b.Piece(outfit, "Jacket", look,
                         BodyPartFlags::upperTorso | BodyPartFlags::leftUpperArm | BodyPartFlags::rightUpperArm |
                             BodyPartFlags::leftForearm | BodyPartFlags::rightForearm,
                         8, jacketParts);
  b.Obj("meshExploder", jacket.gameObject()).AddComponent<render::MeshExplosion>();
  jacket.particleAnchor = particleAnchor.transform();
  jacket.destructionParticle = Effect("destructionParticle", 1.5f);
  auto& shirt = b.Piece(outfit, "Shirt", look, BodyPartFlags::upperTorso | BodyPartFlags::lowerTorso, 6, shirtParts);
  shirt.startHidden = true;
  shirt.startIndestructible = true;
  jacket.connectedClothings = {shirt};
  auto& trousers = b.Piece(outfit, "Trousers", look,
                           BodyPartFlags::lowerTorso | BodyPartFlags::leftThigh | BodyPartFlags::rightThigh, 10, trouserParts);
  trousers.particleAnchor = b.bones.at("Hips")->transform();
  trousers.destructionParticle = Effect("destructionParticle", 1.5f);

  // Costume materials: the default look and the alternative look of the outer clothes.
  auto& costumes = b.Obj("CostumeManager", root).AddComponent<appearance::CostumeManager>();
  auto entry = [&](const std::string& part, const std::vector<render::MeshRenderer*>& renderers) {
    appearance::CostumeManager::Data d;
    d.defaultMaterial = render::MakeMaterial(look + " " + part);
    d.altMaterial = render::MakeMaterial(look + " " + part + " Alt");
    for (auto* r : renderers) d.renderers.emplace_back(r);
    d.materialIndex = 0;
    return d;
  };
  costumes.costumeDatas = {entry("Jacket", jacketParts), entry("Trousers", trouserParts)};

  // The weapon, held by the hand that leads; its tassel turns with the fighter.
  auto& weaponObject = b.Obj("weapon", root);
  weaponObject.transform().SetLocalScale({1.5f, 1.5f, 1.5f});  // as modelled; the grip resets it
  auto& weapon = weaponObject.AddComponent<appearance::WeaponController>();
  weapon.weapon = weaponObject.transform();
  weapon.weaponPositionLeft = {-0.02f, -0.04f, 0.05f};
  weapon.weaponRotationLeft = {0, 180, 90};
  weapon.weaponPositionRight = {0.02f, -0.04f, 0.05f};
  weapon.weaponRotationRight = {0, 0, -90};
  weapon.swapHand = style.swapHand;
  weapon.moves = WeaponMoves(style.weaponName);
  b.Obj("Blade", weaponObject).AddComponent<render::MeshRenderer>().SetSharedMaterials({render::MakeMaterial(style.weaponName)});
  auto& tassel = b.Obj("Tassel", weaponObject, {0, -0.1f, 0});
  tassel.AddComponent<render::MeshRenderer>().SetSharedMaterials({render::MakeMaterial(style.weaponName + " Tassel")});
  auto& mirror = tassel.AddComponent<appearance::MirrorTransform>();
  mirror.root = root.transform();
  mirror.mirrorX = true;

  // Extras modelled on a rig of their own, bound to this skeleton by bone name.
  auto& clothes = b.Obj("clothes", root);
  auto& rig = b.Obj("Rig", clothes);
  auto& rigChest = b.Obj("Chest", rig);
  auto& rigNeck = b.Obj("Neck", rigChest);
  auto& scarf = b.Obj("Scarf", clothes).AddComponent<render::SkinnedMeshRenderer>();
  scarf.bones = {rigNeck.transform(), rigChest.transform()};
  scarf.sharedMesh = std::make_shared<render::Mesh>(render::Mesh{style.name + " Scarf"});
  scarf.SetSharedMaterials({render::MakeMaterial(look + " Scarf")});
  auto& anchor = b.Obj("anchor", root);
  auto& costumeTest = b.Obj("CostumeTest", root).AddComponent<appearance::CostumeTest>();
  costumeTest.clothes = {clothes};
  costumeTest.anchor = anchor.transform();
  return root;
}

}  // namespace

std::vector<framework::FighterDefinitionPtr> FightRoster() {
  std::vector<framework::FighterDefinitionPtr> roster;
  for (const FighterStyle& style : kStyles) {
    auto f = std::make_shared<framework::FighterDefinition>();
    f->characterName = style.name;
    f->selectionSound = framework::MakeClip(style.name + " Select");
    f->portrait = render::MakePicture(style.name + " Portrait", 256, 256);
    f->model = {style.name, [style](engine::Scene& s) -> engine::GameObject& { return BuildFighter(s, style, "Default"); }};
    f->alternativeCostumes = {{style.altCostume, {style.name + " " + style.altCostume, [style](engine::Scene& s) -> engine::GameObject& {
                                                    return BuildFighter(s, style, style.altCostume);
                                                  }}}};
    f->weapon = std::make_shared<framework::WeaponDefinition>(framework::WeaponDefinition{style.weaponName});
    f->lifePoints = style.lifePoints;
    roster.push_back(std::move(f));
  }
  return roster;
}

framework::FightRound* BeginFight(framework::FightFramework& framework, const FightOptions& options) {
  framework::FightSetup setup;
  setup.p1Input = options.p1Input;
  setup.p2Input = options.p2Input;
  setup.roundsToWin = options.roundsToWin;
  return framework::StartFightRound(framework, setup);
}

}  // namespace content
