#pragma once
// A test fixture that draws an engine's active scene for real into a hidden
// window and reads the picture back, for checks on its pixels and against a
// small stored reference image.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/Engine.h"
#include "gl/SceneRenderer.h"
#include "gl/testing/GlTestContext.h"

namespace gl::testing {

class ScenePictureTest : public ::testing::Test {
 protected:
  static constexpr glm::ivec2 kSize{480, 270};

  void SetUp() override;

  // Draws the active scene. With FG_SCREENSHOT_DIR set, a named shot is also
  // saved there as <name>.png to look at.
  std::vector<std::uint8_t> Shoot(const char* name = nullptr);

  // Expects the shot to match the stored reference. Returns false when
  // FG_UPDATE_REFERENCE made it rewrite the reference instead.
  bool ExpectLikeReference(const std::vector<std::uint8_t>& rgba, const std::filesystem::path& reference);

  GlTestContext context{kSize};
  std::unique_ptr<SceneRenderer> renderer;
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
};

}  // namespace gl::testing
