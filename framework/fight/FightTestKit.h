/*
 * Sets up a real fight with small made-up fighters, so that tests can drive it frame by frame.
 * TestFighter wraps a TestModel template in a definition, and FightFixture::Start puts two of them
 * into the framework's config, starts the round and runs one frame. From then on the controllers
 * call the recording components, which add lines to the one shared journal in the order of the
 * calls. The fixture empties that journal when it is built, so a test reads only what its own
 * fight wrote.
 */
#pragma once
// A small fighter for the fight tests: a root with the framework's fighter
// components, two hit boxes, two hand anchors and recording stand-ins for
// the game's appearance components, which write every call to a journal.
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/FighterAnimator.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/FighterHitBoxes.h"
#include "framework/fight/MoveSet.h"

namespace framework::testing {

using namespace framework;

// The static in an inline function is one object for the whole program, so every test file
// including this header shares it. It grows until someone clears it.
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// Entries carry the name of the topmost object, which in a started fight is Player1 or Player2 and
// not the character's name.
inline std::string Owner(const engine::Component& c) { return c.transform().root()->gameObject().name(); }

class RecordingPiece : public ClothingPiece {
 public:
  // What DamageClothing answers. ApplyHit offers a hit to the pieces in turn and stops at the
  // first that says true.
  bool accept = false;
  bool DamageClothing(BodyPartFlags bodyPart, std::int32_t damageAmount) override {
    Journal().push_back(Owner(*this) + " " + name() + " " + EnumName(bodyPart) + " " + std::to_string(damageAmount));
    return accept;
  }
};

class RecordingSkin : public LifeSkin {
 public:
  // Called by SetLife with the share of life left, so full life writes "Player2 skin 1". The skins
  // are told before the auras.
  void UpdateSkin(float r) override { Journal().push_back(Owner(*this) + " skin " + engine::FormatNumber(r)); }
};

class RecordingAura : public LifeAura {
 public:
  void UpdateAura(float r) override { Journal().push_back(Owner(*this) + " aura " + engine::FormatNumber(r)); }
};

class RecordingCostume : public CostumeSwap {
 public:
  void SetCostume(bool useAlt) override {
    Journal().push_back(Owner(*this) + " costume " + (useAlt ? "alt" : "default"));
  }
};

class RecordingWeapon : public FighterWeapon {
 public:
  std::vector<MoveDefinition> moves;
  const std::vector<MoveDefinition>& Moves() const override { return moves; }
  // Only records; the weapon stays where it was built, under the root, so the controller's
  // inspector shows the weapon hand as none. FacingTest calls this on each step that is not
  // frozen, so these entries pile up quickly.
  void Switch(std::int32_t mirror, engine::Transform& left, engine::Transform& right) override {
    Journal().push_back(Owner(*this) + " switch " + std::to_string(mirror) + " " + left.gameObject().name() + " " +
                        right.gameObject().name());
  }
  void ShowWeapon(bool show) override { gameObject().SetActive(show); }
};

inline MoveDefinition Jab() {
  MoveDefinition m;
  m.moveName = "Jab";
  m.button = ButtonPress::Button1;
  m.strengthLevel = HitStrengthLevel::Weak;
  m.damage = 40;
  return m;
}

// A jab under another name and button; damage and strength stay those of Jab.
inline MoveDefinition Named(std::string name, ButtonPress button) {
  MoveDefinition m = Jab();
  m.moveName = std::move(name);
  m.button = button;
  return m;
}

struct ModelOptions {
  bool weapon = true;
  bool appearance = true;
  std::vector<Stance> stances{Stance{"Combat", {Jab()}}};
};

inline engine::ObjectTemplate TestModel(std::string name, ModelOptions options = {}) {
  // The builder holds copies of the name and options, since it runs after this function has
  // returned and may run more than once.
  return {name, [name, options](engine::Scene& s) -> engine::GameObject& {
            auto& root = s.CreateObject(name);
            // Added before the children exist, which works because the controller gathers its
            // parts in Prepare and not in Awake.
            root.AddComponent<FighterController>();
            auto& boxes = root.AddComponent<FighterHitBoxes>();
            root.AddComponent<FighterAnimator>();
            root.AddComponent<MoveSet>().stances = options.stances;
            auto& chest = s.CreateObject("Chest", &root.transform());
            chest.transform().SetLocalPosition({0, 1.45f, 0});
            auto& head = s.CreateObject("Head", &root.transform());
            head.transform().SetLocalPosition({0, 1.72f, 0});
            // The order matters to tests that pass a box index to TakeHit: 0 is the head, 1 the
            // upper torso.
            boxes.hitBoxes = {{BodyPartFlags::head, head.transform(), 0.12f},
                              {BodyPartFlags::upperTorso, chest.transform(), 0.2f}};
            // FacingTest switches the weapon's hand only when both anchors are set.
            boxes.weaponAnchorLeft = s.CreateObject("weaponAnchorLeft", &chest.transform()).transform();
            boxes.weaponAnchorRight = s.CreateObject("weaponAnchorRight", &chest.transform()).transform();
            if (options.appearance) {
              // The jacket refuses a hit and the shirt takes it, so one clean hit writes a jacket
              // entry, then a shirt entry, and never reaches the pants.
              s.CreateObject("Jacket", &chest.transform()).AddComponent<RecordingPiece>();
              s.CreateObject("Shirt", &chest.transform()).AddComponent<RecordingPiece>().accept = true;
              s.CreateObject("Pants", &root.transform()).AddComponent<RecordingPiece>().accept = true;
              auto& body = s.CreateObject("Body", &root.transform());
              body.AddComponent<RecordingSkin>();
              body.AddComponent<RecordingAura>();
              s.CreateObject("Costume", &root.transform()).AddComponent<RecordingCostume>();
            }
            if (options.weapon) {
              auto& w = s.CreateObject("weapon", &root.transform()).AddComponent<RecordingWeapon>();
              // Buttons 3 and 4 keep clear of the jab's Button1, as StartMove takes the first move
              // in the list with the pressed button.
              w.moves = {Named("Blade Sweep", ButtonPress::Button3), Named("Blade Thrust", ButtonPress::Button4)};
            }
            return root;
          }};
}

inline FighterDefinitionPtr TestFighter(std::string name, ModelOptions options = {}, float lifePoints = 1000) {
  auto f = std::make_shared<FighterDefinition>();
  f->characterName = name;
  f->model = TestModel(name, options);
  f->lifePoints = lifePoints;
  return f;
}

// An engine, a scene and a framework with both sides chosen.
struct FightFixture {
  // Runs after the members below are built, so it also drops anything written while they were.
  FightFixture() { Journal().clear(); }
  // The order of these three members counts: the scene is made from the engine and the framework
  // from the scene.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("fight");
  FightFramework& framework = scene.CreateObject("FightFramework").AddComponent<FightFramework>();

  FightRound& Start(FighterDefinitionPtr p1, FighterDefinitionPtr p2,
                    FightSetup setup = {FighterInput::None, FighterInput::None}) {
    framework.config.player1 = std::move(p1);
    framework.config.player2 = std::move(p2);
    FightRound* round = StartFightRound(framework, setup);
    // A reference cannot report a refused start; a test of that calls StartFightRound itself.
    if (!round) std::terminate();  // the fixture's fighters are always complete
    engine.Frame();                // the fighters start
    return *round;
  }
  // Needs a started fight, and looks the fighter up anew on each call. Any side but 1 means
  // Player2.
  FighterController& Fighter(int side) const {
    return *scene.FindByPath(side == 1 ? "Player1" : "Player2")->GetComponent<FighterController>();
  }
};

}  // namespace framework::testing
