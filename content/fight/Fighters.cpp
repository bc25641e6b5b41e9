// The fighters' models: a skeleton of named bones with hit boxes, a skin with
// four textures, an aura, three clothing pieces (a jacket over a hidden,
// indestructible shirt, and trousers), a weapon with a grip per hand and two
// moves, costume materials, skinned extras bound by bone name, a prop that
// turns with the fighter, and the pose that moves the bones with the fight.
#include <glm/glm.hpp>

#include <map>
#include <optional>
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
#include "content/fight/FighterPose.h"
#include "content/fight/ImpactSpark.h"
#include "content/fight/Looks.h"
#include "engine/Engine.h"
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

// How an effect looks; its timing stays the move's.
struct EffectLook {
  glm::vec4 color{1, 1, 1, 1};
  float rate = 20, size = 0.1f, speed = 1, lifetime = 0.5f, radius = 0.1f, gravity = 0;
};

engine::ObjectTemplate Effect(const std::string& name, float seconds, EffectLook look) {
  return {name, [name, seconds, look](engine::Scene& s) -> engine::GameObject& {
            auto& o = s.CreateObject(name);
            auto& ps = o.AddComponent<render::ParticleSystem>();
            ps.duration = seconds;
            ps.playOnAwake = true;
            ps.emissionRate = look.rate;
            ps.startColor = look.color;
            ps.startSize = look.size;
            ps.startSpeed = look.speed;
            ps.lifetime = look.lifetime;
            ps.shapeRadius = look.radius;
            ps.gravity = look.gravity;
            return o;
          }};
}

const EffectLook kHitSpark{{1.0f, 0.85f, 0.35f, 1}, 260, 0.1f, 2.4f, 0.25f, 0.08f, 2};
// The body part that effects name to appear on the weapon, in whichever hand holds it.
constexpr BodyPartFlags kWeaponPart = BodyPartFlags::custom1;

const EffectLook kBladeTrail{{0.55f, 0.80f, 1.0f, 1}, 160, 0.06f, 0.8f, 0.35f, 0.12f, 0};
const EffectLook kDestruction{{0.95f, 0.95f, 0.90f, 1}, 90, 0.06f, 1.3f, 0.9f, 0.15f, 3};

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
  jab.particleEffects = {{Effect("HitSpark", 0.3f, kHitSpark), true, BodyPartFlags::rightHand, {0.1f, 0, 0}, 0.3}};
  MoveDefinition kick =
      Move("Roundhouse", ButtonPress::Button2, HitStrengthLevel::Heavy, 6, 3, 12, 90, {1.0f, 1.15f, 0}, 0.3f);
  kick.attackBodyPart = BodyPartFlags::rightFoot;
  MoveDefinition sweep =
      Move("Sweep", ButtonPress::Button1, HitStrengthLevel::Medium, 5, 2, 10, 55, {1.0f, 0.5f, 0}, 0.3f);
  sweep.attackBodyPart = BodyPartFlags::rightFoot;
  MoveDefinition knee =
      Move("Rising Knee", ButtonPress::Button2, HitStrengthLevel::Heavy, 5, 3, 12, 85, {0.8f, 1.15f, 0}, 0.3f);
  knee.attackBodyPart = BodyPartFlags::rightThigh;
  return {{"Combat", {jab, kick}}, {"Low", {sweep, knee}}};
}

std::vector<MoveDefinition> WeaponMoves(const std::string& weaponName) {
  MoveDefinition slash =
      Move("Blade Sweep", ButtonPress::Button3, HitStrengthLevel::Crumple, 7, 3, 14, 70, {1.2f, 1.3f, 0}, 0.35f);
  slash.particleEffects = {{Effect("BladeTrail", 0.4f, kBladeTrail), true, kWeaponPart, {0, 0, 0}, 0.4}};
  MoveDefinition thrust =
      Move("Blade Thrust", ButtonPress::Button4, HitStrengthLevel::Medium, 5, 2, 10, 55, {1.3f, 1.45f, 0}, 0.3f);
  (void)weaponName;
  return {slash, thrust};
}

struct Builder {
  engine::Scene& s;
  std::map<std::string, engine::GameObject*> bones;
  std::vector<engine::Ref<engine::Transform>> skeleton;  // the drawn bones, in the order of kBodyBones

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
                                          glm::vec4 color, BodyPartFlags parts, int budget,
                                          std::vector<render::Renderer*>& firsts) {
    auto& o = Obj(name, parent);
    auto& piece = o.AddComponent<appearance::DestructibleClothing>();
    piece.connectedBodypart = parts;
    piece.maxNumHits = budget;
    const std::pair<const char*, int> stages[] = {
        {"clothing100", 100}, {"clothing75", 75}, {"clothing50", 50}, {"clothing25", 25}};
    for (auto [stage, percent] : stages) {
      auto& st = Obj(stage, o);
      // Worn on the skeleton, so that sleeves and legs go where the limbs go.
      auto& main = st.AddComponent<render::SkinnedMeshRenderer>();
      main.sharedMesh = ClothingMesh(name, percent, ClothingPart::Main);
      main.bones = skeleton;
      main.SetSharedMaterials({ColoredMaterial(look + " " + name, color)});
      firsts.push_back(&main);
      for (const char* extra : {"Tatters", "Trim"}) {
        auto& e = Obj(extra, st).AddComponent<render::SkinnedMeshRenderer>();
        const bool trim = extra[1] == 'r';
        e.sharedMesh = ClothingMesh(name, percent, trim ? ClothingPart::Trim : ClothingPart::Tatters);
        e.bones = skeleton;
        auto m = ColoredMaterial(look + " " + name + " " + extra,
                                 trim ? glm::mix(color, glm::vec4(1), 0.45f) : color * 0.8f);
        m->SetFloat("_Opacity", 1);
        e.SetSharedMaterials({m});
      }
    }
    return piece;
  }
};

engine::GameObject& BuildFighter(engine::Scene& s, const FighterStyle& style, const std::string& costume) {
  const std::string look = style.name + " " + costume;
  const FighterPalette& palette = PaletteOf(style.name);
  const bool defaultCostume = costume == "Default";
  const glm::vec4 jacketColor = defaultCostume ? palette.jacket : palette.jacketCostume;
  const glm::vec4 trousersColor = defaultCostume ? palette.trousers : palette.trousersCostume;
  Builder b{s, {}, {}};
  auto& root = s.CreateObject(style.name);
  auto& controller = root.AddComponent<framework::FighterController>();
  controller.attachStickyParticle = [](engine::GameObject& effect, engine::Transform& anchor, glm::vec3 offset) {
    appearance::AttachStickyParticle(effect, anchor, offset);
  };
  auto& hitBoxes = root.AddComponent<framework::FighterHitBoxes>();
  root.AddComponent<framework::FighterAnimator>();
  root.AddComponent<framework::MoveSet>().stances = Stances();
  root.AddComponent<render::ViewMirror>();
  root.AddComponent<FacingView>();

  // The skeleton comes first among the children, so that bones looked up by
  // name from the root find it before any clothes' own rigs.
  struct BoneAt {
    BodyBone bone;
    std::optional<BodyBone> parent;  // none: the fighter's root
    glm::vec3 local;
  };
  using enum BodyBone;
  static constexpr BoneAt kSkeleton[] = {
      {Hips, std::nullopt, {0, 1.0f, 0}},   {Spine, Hips, {0, 0.15f, 0}},   {Chest, Spine, {0, 0.3f, 0}},
      {Neck, Chest, {0, 0.15f, 0}},         {Head, Neck, {0, 0.12f, 0}},    {LUpper, Chest, {-0.2f, 0.05f, 0}},
      {LFore, LUpper, {-0.05f, -0.28f, 0}}, {LHand, LFore, {0, -0.25f, 0}}, {RUpper, Chest, {0.2f, 0.05f, 0}},
      {RFore, RUpper, {0.05f, -0.28f, 0}},  {RHand, RFore, {0, -0.25f, 0}}, {LThigh, Hips, {-0.1f, -0.1f, 0}},
      {LCalf, LThigh, {0, -0.4f, 0}},       {LFoot, LCalf, {0, -0.4f, 0}},  {RThigh, Hips, {0.1f, -0.1f, 0}},
      {RCalf, RThigh, {0, -0.4f, 0}},       {RFoot, RCalf, {0, -0.4f, 0}},
  };
  for (const BoneAt& bone : kSkeleton) {
    const char* name = kBodyBones[Index(bone.bone)];
    if (!bone.parent)
      b.bones[name] = &b.Obj(name, root, bone.local);
    else
      b.Bone(name, kBodyBones[Index(*bone.parent)], bone.local);
  }
  for (const char* bone : kBodyBones) b.skeleton.emplace_back(b.bones.at(bone)->transform());
  auto& anchorLeft = b.Bone("weaponAnchorLeft", "LeftHand", {0, -0.05f, 0});
  auto& anchorRight = b.Bone("weaponAnchorRight", "RightHand", {0, -0.05f, 0});
  auto& particleAnchor = b.Bone("particleAnchor", "Chest", {0, 0, 0.12f});

  const std::pair<BodyPartFlags, const char*> boxes[] = {{BodyPartFlags::head, "Head"},
                                                         {BodyPartFlags::upperTorso, "Chest"},
                                                         {BodyPartFlags::lowerTorso, "Spine"},
                                                         {BodyPartFlags::leftUpperArm, "LeftUpperArm"},
                                                         {BodyPartFlags::rightUpperArm, "RightUpperArm"},
                                                         {BodyPartFlags::leftForearm, "LeftForearm"},
                                                         {BodyPartFlags::rightForearm, "RightForearm"},
                                                         {BodyPartFlags::leftHand, "LeftHand"},
                                                         {BodyPartFlags::rightHand, "RightHand"},
                                                         {BodyPartFlags::leftThigh, "LeftThigh"},
                                                         {BodyPartFlags::rightThigh, "RightThigh"},
                                                         {BodyPartFlags::leftCalf, "LeftCalf"},
                                                         {BodyPartFlags::rightCalf, "RightCalf"},
                                                         {BodyPartFlags::leftFoot, "LeftFoot"},
                                                         {BodyPartFlags::rightFoot, "RightFoot"}};
  // The hit boxes sit on a rig of their own that keeps the skeleton's rest
  // places: the pose moves only the drawn bones, so a strike lands (or not)
  // the same whatever the fighters look like, on every peer. Effects appear
  // on and follow the drawn bones.
  std::map<std::string, engine::GameObject*> hitRig;
  for (const BoneAt& bone : kSkeleton) {
    const char* name = kBodyBones[Index(bone.bone)];
    hitRig[name] = &b.Obj(std::string("HitBox ") + name,
                          bone.parent ? *hitRig.at(kBodyBones[Index(*bone.parent)]) : root, bone.local);
  }
  for (auto [part, bone] : boxes) {
    const bool torso = part == BodyPartFlags::upperTorso || part == BodyPartFlags::lowerTorso;
    hitBoxes.hitBoxes.push_back({part, hitRig.at(bone)->transform(),
                                 torso                         ? 0.2f
                                 : part == BodyPartFlags::head ? 0.13f
                                                               : 0.1f});
    hitBoxes.drawnBodyParts.push_back({part, b.bones.at(bone)->transform()});
  }
  hitBoxes.weaponAnchorLeft = anchorLeft.transform();
  hitBoxes.weaponAnchorRight = anchorRight.transform();

  // The skin: one skinned body with four textures by life.
  auto& skinObject = b.Obj("skinRenderer", root);
  auto& body = skinObject.AddComponent<render::SkinnedMeshRenderer>();
  body.sharedMesh = BodyMesh(style.name + " Body");
  body.bones = b.skeleton;
  body.rootBone = b.bones.at("Hips")->transform();
  auto skinMaterial = render::MakeMaterial(style.name + " Skin");
  body.SetSharedMaterials({skinMaterial, ColoredMaterial(style.name + " Eyes", kEyeColor),
                           ColoredMaterial(style.name + " Hair", palette.hair)});
  auto& skin = skinObject.AddComponent<appearance::CharacterSkin>();
  skin.skinRenderer = body;
  skin.index = 0;
  skin.skinTexture100 = SkinTexture(style.name + " skin100", palette.skin, 100);
  skin.skinTexture75 = SkinTexture(style.name + " skin75", palette.skin, 75);
  skin.skinTexture50 = SkinTexture(style.name + " skin50", palette.skin, 50);
  skin.skinTexture25 = SkinTexture(style.name + " skin25", palette.skin, 25);
  skinMaterial->SetTexture("_MainTex", skin.skinTexture100);

  auto& auraObject = b.Obj("ps", root, {0, 1, 0});
  auto& ps = auraObject.AddComponent<render::ParticleSystem>();
  ps.loop = true;
  ps.emissionRate = 90;
  ps.startColor = palette.aura;
  ps.startSize = 0.2f;
  ps.startSpeed = 0.3f;
  ps.lifetime = 0.9f;
  ps.shapeRadius = 0.55f;
  ps.gravity = -0.8f;  // rises
  auraObject.AddComponent<appearance::CharacterAura>().ps = ps;

  // The clothes: a jacket over a shirt that shows only once the jacket is gone, and trousers.
  auto& outfit = b.Obj("Outfit", root);
  std::vector<render::Renderer*> jacketParts, shirtParts, trouserParts;
  auto& jacket = b.Piece(outfit, "Jacket", look, jacketColor,
                         BodyPartFlags::upperTorso | BodyPartFlags::leftUpperArm | BodyPartFlags::rightUpperArm |
                             BodyPartFlags::leftForearm | BodyPartFlags::rightForearm,
                         8, jacketParts);
  b.Obj("meshExploder", jacket.gameObject()).AddComponent<render::MeshExplosion>().material =
      ColoredMaterial(look + " Jacket pieces", jacketColor);
  jacket.particleAnchor = particleAnchor.transform();
  jacket.destructionParticle = Effect("destructionParticle", 1.5f, kDestruction);
  auto& shirt =
      b.Piece(outfit, "Shirt", look, kShirtColor, BodyPartFlags::upperTorso | BodyPartFlags::lowerTorso, 6, shirtParts);
  shirt.startHidden = true;
  shirt.startIndestructible = true;
  jacket.connectedClothings = {shirt};
  auto& trousers =
      b.Piece(outfit, "Trousers", look, trousersColor,
              BodyPartFlags::lowerTorso | BodyPartFlags::leftThigh | BodyPartFlags::rightThigh, 10, trouserParts);
  trousers.particleAnchor = b.bones.at("Hips")->transform();
  trousers.destructionParticle = Effect("destructionParticle", 1.5f, kDestruction);

  // Costume materials: the default look and the alternative look of the outer clothes.
  auto& costumes = b.Obj("CostumeManager", root).AddComponent<appearance::CostumeManager>();
  // The alternative material is the cloth of the fighter's other costume.
  auto entry = [&](const std::string& part, const std::vector<render::Renderer*>& renderers, glm::vec4 color,
                   glm::vec4 alt) {
    appearance::CostumeManager::Data d;
    d.defaultMaterial = ColoredMaterial(look + " " + part, color);
    d.altMaterial = ColoredMaterial(look + " " + part + " Alt", alt);
    for (auto* r : renderers) d.renderers.emplace_back(r);
    d.materialIndex = 0;
    return d;
  };
  costumes.costumeDatas = {
      entry("Jacket", jacketParts, jacketColor, defaultCostume ? palette.jacketCostume : palette.jacket),
      entry("Trousers", trouserParts, trousersColor, defaultCostume ? palette.trousersCostume : palette.trousers)};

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
  auto& blade = b.Obj("Blade", weaponObject).AddComponent<render::MeshRenderer>();
  blade.mesh = WeaponMesh(style.weaponName);
  blade.SetSharedMaterials({ColoredMaterial(style.weaponName, palette.weapon)});
  // The blade trail streams from the middle of the weapon, so it is in the
  // hand that holds the weapon, whichever that is.
  hitBoxes.drawnBodyParts.push_back({kWeaponPart, b.Obj("Trail Anchor", weaponObject, {0, 0.4f, 0}).transform()});
  auto& tassel = b.Obj("Tassel", weaponObject, {0, -0.1f, 0});
  auto& tasselRenderer = tassel.AddComponent<render::MeshRenderer>();
  tasselRenderer.mesh = TasselMesh();
  tasselRenderer.SetSharedMaterials({ColoredMaterial(style.weaponName + " Tassel", palette.aura)});
  auto& mirror = tassel.AddComponent<appearance::MirrorTransform>();
  mirror.root = root.transform();
  mirror.mirrorX = true;

  // Extras modelled on a rig of their own, bound to this skeleton by bone name.
  // They ride on the chest, so that the modelled scarf stays under the bound one however the body leans.
  auto& clothes = b.Obj("clothes", *b.bones.at("Chest"), {0, -1.45f, 0});
  auto& rig = b.Obj("Rig", clothes);
  // Placed as the skeleton is, so that the scarf sits right before it is bound too.
  auto& rigChest = b.Obj("Chest", rig, {0, 1.45f, 0});
  auto& rigNeck = b.Obj("Neck", rigChest, {0, 0.15f, 0});
  auto& scarf = b.Obj("Scarf", clothes).AddComponent<render::SkinnedMeshRenderer>();
  scarf.bones = {rigNeck.transform(), rigChest.transform()};
  scarf.sharedMesh = ScarfMesh(style.name + " Scarf");
  scarf.SetSharedMaterials({ColoredMaterial(look + " Scarf", glm::mix(palette.aura, jacketColor, 0.5f))});
  auto& anchor = b.Obj("anchor", root);
  auto& costumeTest = b.Obj("CostumeTest", root).AddComponent<appearance::CostumeTest>();
  costumeTest.clothes = {clothes};
  costumeTest.anchor = anchor.transform();

  // Where a blow lands on this fighter, a flash on the body part it struck.
  auto& sparkObject = b.Obj("impactSpark", root);
  auto& flash = sparkObject.AddComponent<render::ParticleSystem>();
  flash.duration = 0.12f;
  flash.emissionRate = 420;
  flash.startColor = {1.0f, 0.97f, 0.75f, 1};
  flash.startSize = 0.09f;
  flash.startSpeed = 3.0f;
  flash.lifetime = 0.18f;
  flash.shapeRadius = 0.05f;

  auto& pose = root.AddComponent<FighterPose>();
  for (std::size_t i = 0; i < kPoseBones; ++i) pose.bones[i] = b.skeleton[i];
  pose.hipsRest = b.bones.at("Hips")->transform().localPosition();
  // After the pose, so that the flash sits on the body part as this frame draws it.
  root.AddComponent<ImpactSpark>().spark = flash;
  return root;
}

}  // namespace

std::vector<framework::FighterDefinitionPtr> FightRoster() {
  std::vector<framework::FighterDefinitionPtr> roster;
  for (const FighterStyle& style : kStyles) {
    auto f = std::make_shared<framework::FighterDefinition>();
    f->characterName = style.name;
    f->selectionSound = framework::MakeClip(style.name + " Select");
    f->portrait = PortraitPicture(style.name + " Portrait", PaletteOf(style.name), 256, 256);
    f->model = {style.name,
                [style](engine::Scene& s) -> engine::GameObject& { return BuildFighter(s, style, "Default"); }};
    // The costume's portrait wears its cloth, as the costume's model does.
    FighterPalette costumePalette = PaletteOf(style.name);
    costumePalette.jacket = costumePalette.jacketCostume;
    f->alternativeCostumes = {
        {style.altCostume,
         {style.name + " " + style.altCostume,
          [style](engine::Scene& s) -> engine::GameObject& { return BuildFighter(s, style, style.altCostume); }},
         PortraitPicture(style.name + " " + style.altCostume + " Portrait", costumePalette, 256, 256)}};
    f->weapon = std::make_shared<framework::WeaponDefinition>(framework::WeaponDefinition{
        style.weaponName, WeaponPicture(style.weaponName + " Picture", PaletteOf(style.name).weapon, 96)});
    f->lifePoints = style.lifePoints;
    roster.push_back(std::move(f));
  }
  return roster;
}

std::vector<MoveDefinition> ListedMoves(const framework::FighterDefinition& fighter, bool withWeapon) {
  const std::vector<framework::Stance> stances = Stances();
  std::vector<MoveDefinition> moves;
  if (!stances.empty()) moves = stances.front().attackMoves;
  if (withWeapon && fighter.weapon) {
    const std::vector<MoveDefinition> extra = WeaponMoves(fighter.weapon->weaponName);
    moves.insert(moves.end(), extra.begin(), extra.end());
  }
  return moves;
}

FightOptions OptionsFor(const framework::MatchRules& rules) {
  FightOptions options;
  options.roundsToWin = rules.roundsToWin;
  options.roundSeconds = rules.roundSeconds;
  options.cpuLevel = rules.cpuLevel;
  options.introFrames = kRoundIntroFrames;
  return options;
}

framework::MatchRules ChosenRules(const engine::Engine& engine) {
  if (const auto* rules = engine.Service<framework::MatchRules>()) return *rules;
  return {};
}

framework::FightRound* BeginFight(framework::FightFramework& framework, const FightOptions& options) {
  framework::FightSetup setup;
  setup.p1Input = options.p1Input;
  setup.p2Input = options.p2Input;
  setup.roundsToWin = options.roundsToWin;
  setup.roundSeconds = options.roundSeconds;
  setup.introFrames = options.introFrames;
  setup.cpuLevel = options.cpuLevel;
  setup.seed = options.seed;
  setup.rules = options.rules;
  BuildFightStage(framework.scene(), &framework.fightRoot().transform(), options.stage);
  // Each stage its own music.
  framework.PlayMusic(framework::MakeClip(StageLookOf(options.stage).name + " Theme"));
  return framework::StartFightRound(framework, setup);
}

}  // namespace content
