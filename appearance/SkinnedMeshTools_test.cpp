/*
 * Tests the name search, the attaching, and a component that attaches when it starts, each in a
 * fresh engine. The objects are built by hand with repeated names, since which of several
 * same-named transforms is found decides the binding. Expected bones are compared by address, so
 * the right name in the wrong place fails.
 */
#include "appearance/SkinnedMeshTools.h"

#include <gtest/gtest.h>

#include "appearance/CostumeTest.h"
#include "engine/Engine.h"

using namespace appearance;

namespace {

struct SkinnedTest : ::testing::Test {
  engine::Engine engine;
  // Has to be declared after engine, as members are initialized in declaration order.
  engine::Scene& scene = engine.CreateScene("t");
  engine::GameObject& Obj(const std::string& name, engine::GameObject* parent = nullptr) {
    return scene.CreateObject(name, parent ? &parent->transform() : nullptr);
  }
};

TEST_F(SkinnedTest, FindChildByNameSearchesPreOrderThroughInactiveChildrenToo) {
  auto& root = Obj("Hips");
  auto& spine = Obj("Spine", &root);
  auto& chestA = Obj("Chest", &spine);
  auto& other = Obj("Other", &root);
  auto& chestB = Obj("Chest", &other);
  auto& hidden = Obj("Hidden", &root);
  auto& hand = Obj("Hand", &hidden);
  hidden.SetActive(false);
  EXPECT_EQ(SkinnedMeshTools::FindChildByName("Chest", root.transform()), &chestA.transform()) << "earlier child first";
  EXPECT_EQ(SkinnedMeshTools::FindChildByName("Hips", root.transform()), &root.transform())
      << "the root itself matches";
  EXPECT_EQ(SkinnedMeshTools::FindChildByName("Hand", root.transform()), &hand.transform());
  EXPECT_EQ(SkinnedMeshTools::FindChildByName("chest", root.transform()), nullptr) << "case-sensitive";
  // Starting at a branch limits the search to it, so the Chest under Spine is not found.
  EXPECT_EQ(SkinnedMeshTools::FindChildByName("Chest", other.transform()), &chestB.transform());
  auto& outer = Obj("Spine", &spine);  // a parent before its children
  EXPECT_EQ(SkinnedMeshTools::FindChildByName("Spine", root.transform()), &spine.transform());
  (void)outer;
}

TEST_F(SkinnedTest, AttachedMeshesBindTheFightersBonesByNameFromTheRootOfTheAnchor) {
  // The fighter: bones outside the anchor's own subtree.
  auto& fighter = Obj("Player1");
  auto& hips = Obj("Hips", &fighter);
  auto& chest = Obj("Chest", &hips);
  auto& anchor = Obj("anchor", &fighter);
  // Off the origin, so that the position check below can tell a kept world placement from one
  // taken over from the anchor.
  anchor.transform().SetPosition({1, 0, 0});
  // The clothes, on a skeleton of their own.
  auto& cape = Obj("Cape");
  // Chest and Hips are siblings here, while the fighter has Chest under Hips: only the names have
  // to agree, not the layout.
  auto& rigChest = Obj("Chest", &cape);
  auto& rigHips = Obj("Hips", &cape);
  auto& rigTail = Obj("Tail", &cape);
  // Named like the root of the anchor's hierarchy, to show that the root itself can be bound.
  auto& rigPlayer = Obj("Player1", &cape);
  auto mesh = std::make_shared<render::Mesh>(render::Mesh{"CapeMesh"});
  auto cloth = render::MakeMaterial("Cloth");
  auto& capeRenderer = Obj("CapeCloth", &cape).AddComponent<render::SkinnedMeshRenderer>();
  // Tail has no counterpart on the fighter and comes before Player1, so a dropped bone would shift
  // the last entry and fail the checks.
  capeRenderer.bones = {rigChest.transform(), rigHips.transform(), rigTail.transform(), rigPlayer.transform()};
  capeRenderer.sharedMesh = mesh;
  capeRenderer.SetSharedMaterials({cloth});
  // A second source whose bone is named like the first new object.
  auto& belt = Obj("Belt");
  auto& rigCape = Obj("CapeCloth", &belt);
  auto& beltRenderer = Obj("BeltCloth", &belt).AddComponent<render::SkinnedMeshRenderer>();
  beltRenderer.bones = {rigCape.transform()};

  // The order of the sources matters: the object made for cape must already hang under the anchor
  // when belt's bone CapeCloth is looked up. rigCape itself is under Belt, outside the searched
  // hierarchy.
  auto made = SkinnedMeshTools::AddSkinnedMeshTo({cape, belt}, anchor.transform());
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->name(), "CapeCloth");
  EXPECT_EQ(made[0]->transform().parent(), &anchor.transform());
  EXPECT_EQ(made[0]->transform().position(), glm::vec3(0)) << "a new object keeps its world placement at the origin";
  auto* r = made[0]->GetComponent<render::SkinnedMeshRenderer>();
  ASSERT_EQ(r->bones.size(), 4u);
  EXPECT_EQ(r->bones[0].get(), &chest.transform());
  EXPECT_EQ(r->bones[1].get(), &hips.transform());
  EXPECT_EQ(r->bones[2].get(), nullptr) << "a bone the fighter lacks stays none";
  EXPECT_EQ(r->bones[3].get(), &fighter.transform());
  EXPECT_EQ(r->sharedMesh, mesh);
  EXPECT_EQ(r->sharedMaterials()[0], cloth);
  EXPECT_EQ(r->rootBone.get(), nullptr);
  EXPECT_EQ(made[1]->GetComponent<render::SkinnedMeshRenderer>()->bones[0].get(), &made[0]->transform())
      << "objects made earlier in the call are found too";
  // The sources are left as they were.
  EXPECT_TRUE(cape.activeSelf());
  EXPECT_EQ(capeRenderer.bones[0].get(), &rigChest.transform());
  EXPECT_EQ(capeRenderer.sharedMesh, mesh);
}

TEST_F(SkinnedTest, CostumeTestAttachesItsClothesWhenItStarts) {
  auto& fighter = Obj("Player1");
  Obj("Chest", &fighter);
  auto& anchor = Obj("anchor", &fighter);
  auto& cape = Obj("Cape");
  Obj("CapeCloth", &cape).AddComponent<render::SkinnedMeshRenderer>();
  // Shares the clothes with the skinned renderer, so attaching every renderer would give two
  // children instead of one.
  Obj("Plain", &cape).AddComponent<render::MeshRenderer>();
  auto& test = fighter.AddComponent<CostumeTest>();
  test.clothes = {cape};
  test.anchor = anchor.transform();
  EXPECT_EQ(anchor.transform().childCount(), 0u);
  // The attaching waits for this frame, which leaves time to set clothes and anchor after
  // AddComponent.
  engine.Frame();
  ASSERT_EQ(anchor.transform().childCount(), 1u) << "only skinned meshes are attached";
  EXPECT_EQ(anchor.transform().GetChild(0).gameObject().name(), "CapeCloth");
}

}  // namespace
