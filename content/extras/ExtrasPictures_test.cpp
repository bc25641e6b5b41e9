// The extras scene as drawn: the advertising sign fills the middle of the
// view, and the self-destructing text above it is gone after four seconds.
// Refresh the reference image with
//   FG_UPDATE_REFERENCE=1 SDL_VIDEODRIVER=offscreen build/content/extras/content_extras_picture_tests
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/Scenes.h"
#include "gl/testing/ScenePictureTest.h"

namespace {

using ExtrasPicturesTest = gl::testing::ScenePictureTest;

TEST_F(ExtrasPicturesTest, TheSignIsInTheMiddleAndTheTextGoesAfterFourSeconds) {
  content::RegisterExtrasScenes(engine.catalog());
  ASSERT_TRUE(engine.LoadScene("extras"));
  engine.Frame();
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
  const auto first = Shoot("extras");
  const std::uint8_t* middle = &first[static_cast<std::size_t>((kSize.y / 2 * kSize.x + kSize.x / 2) * 4)];
  EXPECT_GT(std::max({middle[0], middle[1], middle[2]}), 120) << "the sign's bright face fills the middle";
  EXPECT_GT(textPixels(first), 100) << "the text above the sign";
  ExpectLikeReference(first, std::filesystem::path(FG_REFERENCE_DIR) / "extras.png");

  for (int i = 0; i < 5 * 60; ++i) engine.Frame();
  EXPECT_LT(textPixels(Shoot("extras-later")), 10) << "the text destroyed itself";
}

}  // namespace
