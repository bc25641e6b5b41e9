/*
 * Draws the engine's active scene with a real renderer and hands its pixels to the reference
 * check. SetUp must succeed before a shot is taken.
 */
#include "gl/testing/ScenePictureTest.h"

#include <cstdlib>
#include <string>

#include "gl/testing/ReferenceImage.h"

namespace gl::testing {

void ScenePictureTest::SetUp() {
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so Shoot can use the
  // renderer unchecked.
  ASSERT_TRUE(context.ok()) << context.error();
  std::string error;
  renderer = SceneRenderer::Create(error);
  ASSERT_TRUE(renderer) << error;
}

std::vector<std::uint8_t> ScenePictureTest::Shoot(const char* name) {
  renderer->Draw(*engine.activeScene(), kSize);
  auto rgba = ReadPixelsRGBA(kSize);
  if (const char* dir = std::getenv("FG_SCREENSHOT_DIR"); dir && name) {
    std::string error;
    EXPECT_TRUE(WritePng(std::filesystem::path(dir) / (std::string(name) + ".png"), kSize, rgba, error)) << error;
  }
  return rgba;
}

bool ScenePictureTest::ExpectLikeReference(const std::vector<std::uint8_t>& rgba,
                                           const std::filesystem::path& reference) {
  std::string report;
  const auto result = CompareWithReference(rgba, kSize, reference, report);
  // A rewritten reference is no failure, but nothing was compared either.
  if (result == ReferenceResult::Written) return false;
  EXPECT_EQ(result, ReferenceResult::Matches) << report;
  return true;
}

}  // namespace gl::testing
