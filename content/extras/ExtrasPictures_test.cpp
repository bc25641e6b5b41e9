// The extras scene as drawn: the advertising sign fills the middle of the
// view, and the self-destructing text above it is gone after four seconds.
// Refresh the reference image with
//   FG_UPDATE_REFERENCE=1 SDL_VIDEODRIVER=offscreen build/content/extras/content_extras_picture_tests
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

TEST(ExtrasPicturesTest, TheSignIsInTheMiddleAndTheTextGoesAfterFourSeconds) {
  gl::testing::GlTestContext context{kSize};
  ASSERT_TRUE(context.ok()) << context.error();
  std::string error;
  auto renderer = gl::SceneRenderer::Create(error);
  ASSERT_TRUE(renderer) << error;
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  content::RegisterExtrasScenes(engine.catalog());
  ASSERT_TRUE(engine.LoadScene("extras"));
  engine.Frame();
  auto shoot = [&](const char* name) {
    renderer->Draw(*engine.activeScene(), kSize);
    auto rgba = gl::ReadPixelsRGBA(kSize);
    if (const char* dir = std::getenv("FG_SCREENSHOT_DIR")) {
      EXPECT_TRUE(gl::WritePng(std::filesystem::path(dir) / (std::string(name) + ".png"), kSize, rgba, error)) << error;
    }
    return rgba;
  };
  // Text pixels: near white, in the band above the sign.
  auto textPixels = [&](const std::vector<std::uint8_t>& rgba) {
    int n = 0;
    for (int y = 40; y < 110; ++y)
      for (int x = 0; x < kSize.x; ++x) {
        const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kSize.x + x) * 4)];
        n += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
      }
    return n;
  };
  const auto first = shoot("extras");
  const std::uint8_t* middle = &first[static_cast<std::size_t>((kSize.y / 2 * kSize.x + kSize.x / 2) * 4)];
  EXPECT_GT(std::max({middle[0], middle[1], middle[2]}), 120) << "the sign's bright face fills the middle";
  EXPECT_GT(textPixels(first), 100) << "the text above the sign";
  std::string report;
  const auto result =
      gl::testing::CompareWithReference(first, kSize, std::filesystem::path(FG_REFERENCE_DIR) / "extras.png", report);
  if (result != gl::testing::ReferenceResult::Written) {
    EXPECT_EQ(result, gl::testing::ReferenceResult::Matches) << report;
  }

  for (int i = 0; i < 5 * 60; ++i) engine.Frame();
  EXPECT_LT(textPixels(shoot("extras-later")), 10) << "the text destroyed itself";
}

}  // namespace
