#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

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
  e.RunFrames(4);
  EXPECT_TRUE(once.isPlaying());
  EXPECT_GT(once.particleCount(), 0);
  e.RunFrames(1);
  EXPECT_FALSE(once.isPlaying()) << "half a second has passed";
  e.RunFrames(20);
  EXPECT_TRUE(loop.isPlaying());
  loop.Stop();
  loop.Clear();
  EXPECT_FALSE(loop.isPlaying());
  EXPECT_EQ(loop.particleCount(), 0);
}

TEST(TextPictures, TheTextIsDrawnCentredAndBytesOutsideTheFontAreSafe) {
  auto coverage = [](const render::Picture& p) {
    int lit = 0, left = p.texture->width, right = -1;
    for (int y = 0; y < p.texture->height; ++y)
      for (int x = 0; x < p.texture->width; ++x)
        if (p.texture->pixels[static_cast<std::size_t>((y * p.texture->width + x) * 4 + 3)] > 0) {
          ++lit;
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return std::tuple{lit, left, right};
  };
  auto seven = render::MakeTextPicture("digit7", "7", 24, 32, {1, 0, 0, 1});
  ASSERT_EQ(seven->texture->pixels.size(), 24u * 32u * 4u);
  auto [lit, left, right] = coverage(*seven);
  EXPECT_GT(lit, 20);
  EXPECT_LT(lit, 24 * 32 / 2) << "a digit's strokes, not a filled box";
  EXPECT_NEAR(left + right, 23, 4) << "centred";
  EXPECT_EQ(seven->texture->pixels[static_cast<std::size_t>(0)], 0) << "a clear ground";

  // UTF-8 and control bytes would index past the font's tables.
  auto name = render::MakeTextPicture("plate", "Jos\xc3\xa9\t\x01", 160, 40);
  EXPECT_GT(std::get<0>(coverage(*name)), 50);
  EXPECT_GT(std::get<0>(coverage(*render::MakeTextPicture("empty", "", 8, 8))), -1);
}

}  // namespace
