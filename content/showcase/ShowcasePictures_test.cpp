// The effects showcase as drawn: its background, arrows and instructions,
// and an effect placed in the middle. Refresh the reference image with
//   FG_UPDATE_REFERENCE=1 SDL_VIDEODRIVER=offscreen build/content/showcase/content_showcase_picture_tests
#include <gtest/gtest.h>

#include <filesystem>

#include "content/Scenes.h"
#include "gl/testing/ScenePictureTest.h"

namespace {

using ShowcasePicturesTest = gl::testing::ScenePictureTest;

TEST_F(ShowcasePicturesTest, ThePlacedEffectGlowsAndTheSceneLooksLikeItsReference) {
  content::RegisterShowcaseScenes(engine.catalog());
  ASSERT_TRUE(engine.LoadScene("showcase"));
  engine.Frame();
  auto brightInTheMiddle = [&](const std::vector<std::uint8_t>& rgba) {
    int n = 0;
    for (int y = kSize.y / 2 - 30; y < kSize.y / 2 + 30; ++y)
      for (int x = kSize.x / 2 - 30; x < kSize.x / 2 + 30; ++x)
        n += rgba[static_cast<std::size_t>((y * kSize.x + x) * 4)] > 180 ? 1 : 0;
    return n;
  };
  const auto before = Shoot("showcase");
  ExpectLikeReference(before, std::filesystem::path(FG_REFERENCE_DIR) / "showcase.png");

  engine.input().PressKey("space");  // places the effect in the middle
  engine.Frame();
  engine.input().ReleaseKey("space");
  for (int i = 0; i < 6; ++i) engine.Frame();
  const auto after = Shoot("showcase-blast");
  EXPECT_GT(renderer->stats().particles, 10);
  EXPECT_GT(brightInTheMiddle(after), brightInTheMiddle(before) + 200) << "the blast glows where it was placed";
}

}  // namespace
