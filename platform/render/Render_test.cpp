/*
 * Checks that material writes stay within one renderer, and that particle playback ends by
 * duration or by Stop.
 */
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "render/Render.h"

namespace {

TEST(RendererMaterials, WritesGoToTheRenderersOwnCopyNeverToTheSharedMaterial) {
  engine::Engine e;
  auto& scene = e.CreateScene("t");
  auto shared = render::MakeMaterial("Cloth");
  shared->SetFloat("_Opacity", 1);
  auto& a = scene.CreateObject("a").AddComponent<render::MeshRenderer>();
  auto& b = scene.CreateObject("b").AddComponent<render::MeshRenderer>();
  a.SetSharedMaterials({shared});
  b.SetMaterial(shared);  // assigned, as a costume swap does
  a.material()->SetFloat("_Opacity", 0.25f);
  b.materials()[0]->SetFloat("_Opacity", 0.5f);
  EXPECT_FLOAT_EQ(shared->GetFloat("_Opacity"), 1);
  // After material() the slot holds the copy, so sharedMaterial() returns 0.25 here and not the
  // original's 1.
  EXPECT_FLOAT_EQ(a.sharedMaterial()->GetFloat("_Opacity"), 0.25f);
  EXPECT_FLOAT_EQ(b.sharedMaterial()->GetFloat("_Opacity"), 0.5f);
  EXPECT_EQ(a.material(), a.material()) << "the copy is made once";
}

}  // namespace

namespace {

TEST(ParticleSystems, AOneShotStopsByItselfALoopPlaysUntilStopped) {
  engine::Engine e(std::make_unique<engine::VirtualClock>(10));
  auto& scene = e.CreateScene("t");
  auto& once = scene.CreateObject("once").AddComponent<render::ParticleSystem>();
  once.duration = 0.5f;
  auto& loop = scene.CreateObject("loop").AddComponent<render::ParticleSystem>();
  loop.loop = true;
  once.Play();
  loop.Play();
  // The clock advances a tenth of a second per frame, so four frames reach 0.4 of the 0.5 seconds
  // and the fifth ends it.
  e.RunFrames(4);
  EXPECT_TRUE(once.isPlaying());
  EXPECT_GT(once.particleCount(), 0);
  e.RunFrames(1);
  EXPECT_FALSE(once.isPlaying()) << "half a second has passed";
  e.RunFrames(20);
  EXPECT_TRUE(loop.isPlaying());
  loop.Stop();
  // Stop leaves the count as it was; Clear zeroes it, and with playback stopped no Update raises
  // it again.
  loop.Clear();
  EXPECT_FALSE(loop.isPlaying());
  EXPECT_EQ(loop.particleCount(), 0);
}

}  // namespace
