/*
 * Drives clothing pieces through hits, destruction and fades, and checks the stage shown, the
 * budget left and the objects spawned. The fixture builds each piece the way a model template
 * would: four stage children in order, then the mesh exploder. A test makes its pieces, calls
 * Start to run one frame so that they find their stages, and only then deals damage. Steps of 1/64
 * s are exact in binary, so fade values can be compared for equality.
 */
#include "appearance/DestructibleClothing.h"

#include <gtest/gtest.h>

#include "appearance/StickyParticle.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"

using namespace appearance;
using framework::BodyPartFlags;

namespace {

// A piece with its four stages, each with three renderers (the stage's own
// and two extra parts), a mesh explosion and a particle anchor.
// 64 frames per second: frame steps of exactly 1/64 s.
struct ClothingTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(64)};
  engine::Scene& scene = engine.CreateScene("t");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  engine::GameObject& body = scene.CreateObject("Body");
  // Kept outside the pieces, so hiding or destroying a piece does not affect the anchor that the
  // effect follows.
  engine::GameObject& anchor = scene.CreateObject("particleAnchor", &body.transform());
  int particlesBuilt = 0;

  DestructibleClothing& MakePiece(const std::string& name, int budget, bool hidden = false,
                                  bool indestructible = false) {
    engine::Scene::BuildScope scope(scene);
    auto& o = scene.CreateObject(name, &body.transform());
    auto& piece = o.AddComponent<DestructibleClothing>();
    // The set-up fields have to be filled before the piece starts, because its Start copies the
    // budget and the two start flags.
    piece.maxNumHits = budget;
    piece.connectedBodypart = BodyPartFlags::upperTorso | BodyPartFlags::leftUpperArm;
    piece.startHidden = hidden;
    piece.startIndestructible = indestructible;
    // The order is part of the set-up: the piece takes its first four children as stages 100, 75,
    // 50 and 25. The exploder is therefore added after them.
    for (const char* stage : {"clothing100", "clothing75", "clothing50", "clothing25"}) {
      auto& s = scene.CreateObject(stage, &o.transform());
      // The stage's own renderer has to come first in the parts list, since the fade leaves that
      // entry alone; Sleeve and Collar are the extras.
      s.AddComponent<render::MeshRenderer>().SetSharedMaterials({render::MakeMaterial(std::string(stage) + "Cloth")});
      for (const char* part : {"Sleeve", "Collar"})
        scene.CreateObject(part, &s.transform())
            .AddComponent<render::MeshRenderer>()
            .SetSharedMaterials({render::MakeMaterial(part)});
    }
    scene.CreateObject("meshExploder", &o.transform()).AddComponent<render::MeshExplosion>();
    piece.particleAnchor = anchor.transform();
    // Counts each build, so a test can tell one effect from two.
    piece.destructionParticle = {"destructionParticle", [this](engine::Scene& s) -> engine::GameObject& {
                                   ++particlesBuilt;
                                   return s.CreateObject("destructionParticle");
                                 }};
    return piece;
  }
  // One frame is enough for new pieces to run their own Start, which looks up the stages and sets
  // the budget.
  void Start() { engine.Frame(); }
};

TEST_F(ClothingTest, StagesFollowTheRatioWithStrictThresholds) {
  struct Case {
    int damage;
    const char* stage;
    bool destroyed;
  };
  // A budget of 8: 2 points leave exactly 0.75, 4 exactly 0.5, 6 exactly 0.25.
  const Case cases[] = {{0, "100", false}, {1, "100", false}, {2, "75", false}, {3, "75", false},   {4, "50", false},
                        {5, "50", false},  {6, "25", false},  {7, "25", false}, {8, "hidden", true}};
  for (const Case& c : cases) {
    // Each case gets a new piece, because damage adds up and a destroyed piece refuses further
    // hits. The damage in the name keeps the objects apart.
    auto& piece = MakePiece("Jacket" + std::to_string(c.damage), 8);
    Start();
    // With no damage the row checks the stage chosen at start, without any call to DamageClothing.
    if (c.damage > 0) {
      EXPECT_TRUE(piece.DamageClothing(BodyPartFlags::upperTorso, c.damage));
    }
    EXPECT_STREQ(piece.shownStage(), c.stage) << c.damage;
    EXPECT_EQ(piece.isDestroyed, c.destroyed) << c.damage;
    EXPECT_EQ(piece.currentNumHits, 8 - c.damage);
  }
}

TEST_F(ClothingTest, HitsOutsideItsBodyPartsOrOnAnIndestructibleOrDestroyedPieceAreRefused) {
  // Only two hits count against the budget of 4: the arm hit leaves 3, and the final hit of 3
  // brings it to 0 and destroys the piece.
  auto& piece = MakePiece("Jacket", 4);
  Start();
  // Both bits lie outside the piece's upper torso and left upper arm. The empty flags after it
  // share no bit with anything.
  EXPECT_FALSE(piece.DamageClothing(BodyPartFlags::lowerTorso | BodyPartFlags::head, 3));
  EXPECT_FALSE(piece.DamageClothing(BodyPartFlags::none, 3));
  EXPECT_EQ(piece.currentNumHits, 4);
  EXPECT_TRUE(piece.DamageClothing(BodyPartFlags::leftUpperArm, 1)) << "one shared bit is enough";
  piece.Indestructible();
  EXPECT_FALSE(piece.DamageClothing(BodyPartFlags::upperTorso, 1));
  piece.Destructible();
  EXPECT_TRUE(piece.DamageClothing(BodyPartFlags::upperTorso, 3));
  EXPECT_TRUE(piece.isDestroyed);
  EXPECT_FALSE(piece.DamageClothing(BodyPartFlags::upperTorso, 1)) << "destroyed is final";
}

TEST_F(ClothingTest, AHitLargerThanTheBudgetDestroysAtOnceWithOneEffectOnTheAnchorAndOneExplosion) {
  auto& piece = MakePiece("Jacket", 8);
  Start();
  anchor.transform().SetPosition({0.5f, 1.4f, 0.1f});
  EXPECT_TRUE(piece.DamageClothing(BodyPartFlags::upperTorso, 10));
  // The budget is not clamped at zero: 8 - 10 leaves -2, and -2 / 8 gives the ratio -0.25.
  EXPECT_EQ(piece.currentNumHits, -2);
  EXPECT_FLOAT_EQ(piece.numHitsRatio, -0.25f);
  EXPECT_STREQ(piece.shownStage(), "hidden");
  // A fade writes _Opacity from its first pass on, so a missing property proves that no fade ran
  // for these stages. Entry 1 is the first extra part; entry 0 would prove nothing.
  for (auto* parts : {&piece.clothing75Parts, &piece.clothing50Parts})
    EXPECT_FALSE((*parts)[1]->sharedMaterial()->HasProperty("_Opacity")) << "the stages in between were never shown";

  // The piece is already destroyed, so this call must return without building a second effect.
  piece.DestroyClothing();
  EXPECT_EQ(particlesBuilt, 1);
  engine::GameObject* pieces = scene.Find("JacketExplosion");
  ASSERT_NE(pieces, nullptr) << "the mesh exploded";
  EXPECT_EQ(pieces->transform().childCount(), static_cast<std::size_t>(piece.meshExploder->pieces));
  engine::GameObject* effect = scene.Find("destructionParticle");
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->transform().parent(), &fw.fightRoot().transform());
  EXPECT_EQ(effect->transform().position(), glm::vec3(0.5f, 1.4f, 0.1f));
  ASSERT_NE(effect->GetComponent<StickyParticle>(), nullptr);
  // Moving the anchor after the spawn separates following from the single placement done at
  // destruction.
  anchor.transform().SetPosition({1, 1, 1});
  engine.Frame();
  EXPECT_EQ(effect->transform().position(), glm::vec3(1, 1, 1)) << "the effect follows the anchor";
}

TEST_F(ClothingTest, TheFadeLeavesTheFirstRendererAloneAndSwitchesTheOthersOff) {
  auto& piece = MakePiece("Jacket", 4);
  piece.fadeLength = 0.0625f;  // four frames
  Start();
  auto* first = piece.clothing75Parts[0].get();
  auto* sleeve = piece.clothing75Parts[1].get();
  auto* collar = piece.clothing75Parts[2].get();
  ASSERT_EQ(piece.clothing75Parts.size(), 3u);
  piece.DamageClothing(BodyPartFlags::upperTorso, 1);  // 0.75: stage 75
  EXPECT_STREQ(piece.shownStage(), "75");
  // The first pass of the fade has already run inside DamageClothing, before another frame: no
  // time has elapsed, so the opacity is 1 - 0.
  EXPECT_EQ(sleeve->material()->GetFloat("_Opacity"), 1) << "full opacity on the frame the stage is shown";
  EXPECT_TRUE(sleeve->enabled());
  EXPECT_EQ(piece.runningTasks(), 1u);

  // The hit is accepted, but the ratio stays at 0.75 and stage 75 is already active, so no second
  // fade starts.
  piece.DamageClothing(BodyPartFlags::upperTorso, 0);  // the same band: nothing restarts
  EXPECT_EQ(piece.runningTasks(), 1u);

  // Two of the four frames have passed: 1 - (2/64) / (4/64) is exactly 0.5.
  engine.RunFrames(2);
  EXPECT_EQ(collar->material()->GetFloat("_Opacity"), 0.5f);
  engine.RunFrames(2);  // the fade length is reached
  EXPECT_EQ(collar->material()->GetFloat("_Opacity"), 0);
  // The pass that writes opacity 0 still waits for the next frame, so the renderer is not off yet.
  EXPECT_TRUE(collar->enabled());
  engine.Frame();
  EXPECT_FALSE(collar->enabled()) << "switched off one frame later";
  EXPECT_FALSE(sleeve->enabled());
  EXPECT_TRUE(first->enabled());
  EXPECT_FALSE(first->usesOwnMaterial(0)) << "the first renderer's material was never touched";
  EXPECT_EQ(piece.runningTasks(), 0u);
}

TEST_F(ClothingTest, ADestroyedPieceRevealsItsHiddenIndestructibleUnderLayer) {
  // The shirt starts both hidden and indestructible; the jacket's destruction has to lift both.
  auto& shirt = MakePiece("Shirt", 4, /*hidden=*/true, /*indestructible=*/true);
  auto& jacket = MakePiece("Jacket", 2);
  jacket.connectedClothings = {shirt};
  Start();
  EXPECT_STREQ(shirt.shownStage(), "hidden");
  // The refused hit leaves the shirt's budget full, which is why it is later revealed at stage
  // 100.
  EXPECT_FALSE(shirt.DamageClothing(BodyPartFlags::upperTorso, 1));
  EXPECT_TRUE(jacket.DamageClothing(BodyPartFlags::upperTorso, 2));
  EXPECT_STREQ(jacket.shownStage(), "hidden");
  EXPECT_STREQ(shirt.shownStage(), "100");
  EXPECT_FALSE(shirt.isIndestructible);
  // One hit of the budget of 4 leaves 3 / 4, exactly 0.75, which already belongs to stage 75.
  EXPECT_TRUE(shirt.DamageClothing(BodyPartFlags::upperTorso, 1));
  EXPECT_STREQ(shirt.shownStage(), "75");
}

TEST_F(ClothingTest, AHiddenDestructiblePieceStillTakesHitsAndShowsItsStage) {
  // Starting hidden only skips the first display. A hit that lands shows the stage anyway: 2 of 4
  // left is 0.5, which is stage 50.
  auto& piece = MakePiece("Jacket", 4, /*hidden=*/true);
  Start();
  EXPECT_TRUE(piece.DamageClothing(BodyPartFlags::upperTorso, 2));
  EXPECT_STREQ(piece.shownStage(), "50");
  piece.Hide();
  EXPECT_STREQ(piece.shownStage(), "hidden");
  // Show works the stage out from the remaining budget, so the piece comes back torn and not
  // intact.
  piece.Show();
  EXPECT_STREQ(piece.shownStage(), "50");
}

}  // namespace
