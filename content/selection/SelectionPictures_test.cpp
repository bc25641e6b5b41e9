// The selection screen's three-dimensional display as drawn: each side's
// hovered fighter stands where the screen's camera sees it, in its colours.
#include <gtest/gtest.h>

#include "content/Scenes.h"
#include "content/fight/Looks.h"
#include "engine/Physics.h"
#include "gl/testing/ScenePictureTest.h"
#include "selection/StockCharacterSelectionScreen.h"

namespace {

// Runs the whole selection scene for one frame and keeps a pointer to its screen, so that tests
// can steer the screen directly and then measure the drawn picture.
struct SelectionPicturesTest : gl::testing::ScenePictureTest {
  void SetUp() override {
    ScenePictureTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the engine is used.
    if (HasFatalFailure()) return;
    content::RegisterSelectionScenes(engine.catalog());
    ASSERT_TRUE(engine.LoadScene("selection"));
    engine.Frame();
    if (auto* root = engine.activeScene()->Find("CharacterSelectionScreen"))
      screen = root->GetComponent<selection::StockCharacterSelectionScreen>();
    ASSERT_TRUE(screen) << "the selection screen is shown";
  }
  // The share of pixels around a model's chest that have the fighter's jacket colour.
  double JacketShare(const std::vector<std::uint8_t>& rgba, int side, const std::string& fighter) {
    const gl::CameraView view = gl::ViewOf(*engine.activeScene()->mainCamera(), static_cast<float>(kSize.x) / kSize.y);
    const engine::Transform* anchor = (side == 1 ? screen->p1ModelAnchor : screen->p2ModelAnchor).get();
    if (!anchor) {
      ADD_FAILURE() << "no model anchor for side " << side;
      return 0;
    }
    const auto chest = gl::ProjectToPixels(view, anchor->position() + glm::vec3(0, 1.35f, 0), kSize);
    if (!chest) {
      ADD_FAILURE() << "side " << side << "'s model is behind the camera";
      return 0;
    }
    const glm::vec3 jacket(content::PaletteOf(fighter).jacket);
    // Dividing by the channel sum keeps the hue and drops the brightness: (0.8, 0.2, 0.2) and its
    // shaded half (0.4, 0.1, 0.1) both become about (0.67, 0.17, 0.17).
    const glm::vec3 want = jacket / (jacket.r + jacket.g + jacket.b);
    int like = 0, all = 0;
    // A square of 9 by 9 pixels around the chest; those outside the picture are left out of both
    // counts.
    for (int y = static_cast<int>(chest->y) - 4; y <= static_cast<int>(chest->y) + 4; ++y)
      for (int x = static_cast<int>(chest->x) - 4; x <= static_cast<int>(chest->x) + 4; ++x) {
        if (x < 0 || y < 0 || x >= kSize.x || y >= kSize.y) continue;
        const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kSize.x + x) * 4)];
        const glm::vec3 c = glm::vec3(p[0], p[1], p[2]) / 255.f;
        const float sum = c.r + c.g + c.b;
        ++all;
        // The sum is tested first, so a black pixel is never divided by zero; dark pixels still
        // count in the total.
        like += sum > 0.2f && glm::length(c / sum - want) < 0.05f ? 1 : 0;
      }
    return all ? static_cast<double>(like) / all : 0;
  }
  selection::StockCharacterSelectionScreen* screen = nullptr;
};

TEST_F(SelectionPicturesTest, TheModelDisplayShowsEachSidesHoveredFighterInItsColours) {
  screen->displayMode = selection::SelectionDisplayMode::Models;
  screen->SetHoverIndex(1, 0);  // Vela
  screen->SetHoverIndex(2, 1);  // Mirou
  engine.Frame();
  ASSERT_TRUE(screen->shownModel(1) && screen->shownModel(2));
  ASSERT_TRUE(engine.activeScene()->mainCamera()) << "the screen brings a camera for its models";
  // Of 81 pixels at least 41 must match, since 40 / 81 stays below one half.
  const auto rgba = Shoot("selection-models");
  EXPECT_GT(JacketShare(rgba, 1, "Vela"), 0.5) << "Vela's red jacket on the left";
  EXPECT_GT(JacketShare(rgba, 2, "Mirou"), 0.5) << "Mirou's green jacket on the right";
}

}  // namespace
