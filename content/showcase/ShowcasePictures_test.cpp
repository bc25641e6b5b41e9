// The effects showcase as drawn: its background, arrows and instructions,
// and an effect placed in the middle. Refresh the reference image with
//   FG_UPDATE_REFERENCE=1 SDL_VIDEODRIVER=offscreen build/content/showcase/content_showcase_picture_tests
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "content/Scenes.h"
#include "engine/Engine.h"
#include "gl/SceneRenderer.h"
#include "gl/testing/GlTestContext.h"
#include "gl/testing/ReferenceImage.h"

namespace {

constexpr glm::ivec2 kSize{480, 270};

TEST(ShowcasePicturesTest, ThePlacedEffectGlowsAndTheSceneLooksLikeItsReference) {
  gl::testing::GlTestContext context{kSize};
  ASSERT_TRUE(context.ok()) << context.error();
  std::string error;
  auto renderer = gl::SceneRenderer::Create(error);
  ASSERT_TRUE(renderer) << error;
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  content::RegisterShowcaseScenes(engine.catalog());
  ASSERT_TRUE(engine.LoadScene("showcase"));
  engine.Frame();
  auto shoot = [&](const char* name) {
    renderer->Draw(*engine.activeScene(), kSize);
    auto rgba = gl::ReadPixelsRGBA(kSize);
    if (const char* dir = std::getenv("FG_SCREENSHOT_DIR")) {
      EXPECT_TRUE(gl::WritePng(std::filesystem::path(dir) / (std::string(name) + ".png"), kSize, rgba, error)) << error;
    }
    return rgba;
  };
  auto brightInTheMiddle = [&](const std::vector<std::uint8_t>& rgba) {
    int n = 0;
    for (int y = kSize.y / 2 - 30; y < kSize.y / 2 + 30; ++y)
      for (int x = kSize.x / 2 - 30; x < kSize.x / 2 + 30; ++x)
        n += rgba[static_cast<std::size_t>((y * kSize.x + x) * 4)] > 180 ? 1 : 0;
    return n;
  };
  const auto before = shoot("showcase");
  std::string report;
  const auto result = gl::testing::CompareWithReference(
      before, kSize, std::filesystem::path(FG_REFERENCE_DIR) / "showcase.png", report);
  if (result != gl::testing::ReferenceResult::Written) {
    EXPECT_EQ(result, gl::testing::ReferenceResult::Matches) << report;
  }

  engine.input().PressKey("space");  // places the effect in the middle
  engine.Frame();
  engine.input().ReleaseKey("space");
  for (int i = 0; i < 6; ++i) engine.Frame();
  const auto after = shoot("showcase-blast");
  EXPECT_GT(renderer->stats().particles, 10);
  EXPECT_GT(brightInTheMiddle(after), brightInTheMiddle(before) + 200) << "the blast glows where it was placed";
}

}  // namespace
