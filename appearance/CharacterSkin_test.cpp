/*
 * Checks the life-driven looks and the costume swap against a scene with two renderers that share
 * one skin material. The skin and costume tests read the result back from the renderers' material
 * slots; the aura test reads the particle system's state and counters. Time comes from a virtual
 * clock, so the aura test steps through exact frames.
 */
#include "appearance/CharacterSkin.h"

#include <gtest/gtest.h>

#include <cmath>

#include "appearance/CharacterAura.h"
#include "appearance/CostumeManager.h"
#include "engine/Engine.h"

using namespace appearance;

namespace {

render::TexturePtr Tex(const std::string& name) {
  return std::make_shared<render::Texture>(render::Texture{name, 4, 4});
}

// Both renderers hold the same material in slot 1. A write that reached the shared material
// instead of the body's own copy would therefore show on the twin too.
struct LookTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("t");
  render::MaterialPtr shared = render::MakeMaterial("Skin");
  render::MeshRenderer& body = MakeRenderer("Body");
  render::MeshRenderer& twin = MakeRenderer("Twin");

  render::MeshRenderer& MakeRenderer(const std::string& name) {
    auto& r = scene.CreateObject(name).AddComponent<render::MeshRenderer>();
    r.SetSharedMaterials({render::MakeMaterial("Eyes"), shared});
    return r;
  }
  CharacterSkin& MakeSkin(bool t100, bool t75, bool t50, bool t25) {
    auto& skin = scene.CreateObject("skin").AddComponent<CharacterSkin>();
    skin.skinRenderer = body;
    // Slot 1 holds the shared skin material; slot 0 holds the eyes.
    skin.index = 1;
    if (t100) skin.skinTexture100 = Tex("skin100");
    if (t75) skin.skinTexture75 = Tex("skin75");
    if (t50) skin.skinTexture50 = Tex("skin50");
    if (t25) skin.skinTexture25 = Tex("skin25");
    return skin;
  }
  std::string Shown() const {
    auto t = body.sharedMaterials()[1]->GetTexture("_MainTex");
    return t ? t->name : "none";
  }
};

TEST_F(LookTest, TheSkinFollowsTheLifeRatioAndFallsThroughMissingTextures) {
  struct Case {
    bool t100, t75, t50, t25;
    float ratio;
    const char* shown;
  };
  // The rows just below a threshold (0.7499, 0.2499) and exactly on it show that each threshold
  // belongs to the higher band. The last row has only the top texture at 0.6: nothing lower
  // exists, so nothing is written.
  const Case cases[] = {
      {true, true, true, true, 1, "skin100"},      {true, true, true, true, 0.75f, "skin100"},
      {true, true, true, true, 0.7499f, "skin75"}, {true, true, true, true, 0.5f, "skin75"},
      {true, true, true, true, 0.25f, "skin50"},   {true, true, true, true, 0.2499f, "skin25"},
      {true, true, true, true, 0, "skin25"},       {false, true, true, true, 1, "skin75"},
      {false, false, false, true, 1, "skin25"},    {false, false, false, true, 0.3f, "skin25"},
      {true, false, false, false, 0.6f, "none"},
  };
  for (const Case& c : cases) {
    auto& skin = MakeSkin(c.t100, c.t75, c.t50, c.t25);
    // Puts the untouched shared material back, so that a texture written by the previous case
    // cannot pass for this one's result. The last row, which expects none, depends on it.
    body.SetSharedMaterials({render::MakeMaterial("Eyes"), shared});
    skin.UpdateSkin(c.ratio);
    EXPECT_EQ(Shown(), c.shown) << c.ratio;
  }
  EXPECT_FALSE(shared->HasProperty("_MainTex")) << "the shared material is never changed";
  EXPECT_FALSE(twin.sharedMaterials()[1]->HasProperty("_MainTex"));
}

TEST_F(LookTest, WithoutAnyTextureTheMaterialIsNeverTouched) {
  auto& skin = MakeSkin(false, false, false, false);
  skin.UpdateSkin(1);
  skin.UpdateSkin(0);
  EXPECT_FALSE(body.usesOwnMaterial(1));
}

TEST_F(LookTest, TheAuraPlaysAtHalfLifeAndBelowWithoutRestartingAPlayingEffect) {
  auto& o = scene.CreateObject("ps");
  auto& ps = o.AddComponent<render::ParticleSystem>();
  // At 50 frames per second, 0.1 s lasts five frames: the first two frames fall inside the effect,
  // and the ten run later take it past its end.
  ps.loop = false;
  ps.duration = 0.1f;
  ps.emissionRate = 100;
  auto& aura = o.AddComponent<CharacterAura>();
  aura.ps = ps;
  // The smallest float above 0.5 proves that the limit itself, 0.5, is the first ratio to play.
  aura.UpdateAura(std::nextafter(0.5f, 1.f));
  EXPECT_FALSE(ps.isPlaying());
  aura.UpdateAura(0.5f);
  EXPECT_TRUE(ps.isPlaying());
  engine.RunFrames(2);
  EXPECT_GT(ps.particleCount(), 0);
  aura.UpdateAura(0.3f);
  EXPECT_EQ(ps.playCount(), 1) << "a playing aura is not restarted";

  engine.RunFrames(10);  // the non-looping effect stops on its own
  ASSERT_FALSE(ps.isPlaying());
  aura.UpdateAura(0.2f);
  EXPECT_TRUE(ps.isPlaying());
  EXPECT_EQ(ps.playCount(), 2);
  EXPECT_EQ(ps.particleCount(), 0) << "cleared before it starts again";

  engine.RunFrames(2);
  aura.UpdateAura(std::nextafter(0.5f, 1.f));
  EXPECT_FALSE(ps.isPlaying()) << "healing above half life stops it at once";
  EXPECT_EQ(ps.particleCount(), 0);
}

TEST_F(LookTest, TheCostumeManagerPutsTheChosenMaterialIntoEachRenderersFirstSlot) {
  auto& manager = scene.CreateObject("Costume").AddComponent<CostumeManager>();
  auto def = render::MakeMaterial("Red"), alt = render::MakeMaterial("Blue");
  auto def2 = render::MakeMaterial("Gold"), alt2 = render::MakeMaterial("Silver");
  // The twin is listed in both entries, so it shows which entry wins. The first entry carries
  // materialIndex 1 to show that the swap still goes to slot 0.
  manager.costumeDatas = {{def, alt, {body, twin}, 1}, {def2, alt2, {twin}, 0}};
  manager.SetCostume(true);
  EXPECT_EQ(body.sharedMaterials()[0], alt);
  EXPECT_EQ(body.sharedMaterials()[1], shared) << "materialIndex does not move the swap off the first slot";
  EXPECT_EQ(twin.sharedMaterials()[0], alt2) << "later entries are applied after earlier ones";
  manager.SetCostume(false);
  EXPECT_EQ(body.sharedMaterials()[0], def);
  EXPECT_EQ(twin.sharedMaterials()[0], def2);
}

}  // namespace
