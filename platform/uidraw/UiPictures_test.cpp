// The drawer's looks on real pixels: hover and pressed colours, a toggle's
// check mark, the letterbox bars.
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "gl/SceneRenderer.h"
#include "ui/UI.h"
#include "uidraw/testing/UiPictureFixture.h"

namespace {

using uidraw::UiEvent;
using uidraw::testing::Picture;

glm::u8vec3 Bytes(glm::vec4 c) { return glm::u8vec3(glm::round(glm::vec3(c) * 255.0f)); }

struct UiPicturesTest : ::testing::Test {
  std::string error;
  std::unique_ptr<uidraw::testing::UiPictureFixture> window =
      uidraw::testing::UiPictureFixture::Create({960, 540}, error);
  engine::Engine e;
  engine::Scene& s = e.CreateScene("looks");
  void SetUp() override { ASSERT_TRUE(window) << error; }
  void Pointer(UiEvent::Type type, glm::vec2 at) { window->drawer().HandleEvent(e, UiEvent::Pointer(type, at)); }
  glm::u8vec3 ColorAt(glm::vec2 reference) {
    const Picture p = window->Frame(e);
    const glm::vec2 w = window->drawer().letterbox().ScreenToWindow(reference);
    return glm::u8vec3(p.At(static_cast<int>(w.x), static_cast<int>(w.y)));
  }
};

TEST_F(UiPicturesTest, AButtonShowsItsNormalHoverAndPressedLooks) {
  auto& button = s.CreateObject("button").AddComponent<ui::Button>();
  button.position = {100, 100};
  button.size = {400, 200};
  button.looks.normal = {1, 0, 0, 1};
  button.looks.highlighted = {0, 1, 0, 1};
  button.looks.pressed = {0, 0, 1, 1};
  button.looks.disabled = {0.5f, 0.5f, 0.5f, 1};
  const glm::vec2 inside{300, 200}, outside{800, 800};

  EXPECT_EQ(ColorAt(inside), Bytes(button.looks.normal));
  Pointer(UiEvent::Type::PointerMove, inside);
  EXPECT_EQ(ColorAt(inside), Bytes(button.looks.highlighted));
  Pointer(UiEvent::Type::PointerDown, inside);
  EXPECT_EQ(ColorAt(inside), Bytes(button.looks.pressed));
  Pointer(UiEvent::Type::PointerMove, outside);  // held, but the pointer went away
  EXPECT_EQ(ColorAt(inside), Bytes(button.looks.normal));
  Pointer(UiEvent::Type::PointerUp, outside);
  button.interactable = false;
  Pointer(UiEvent::Type::PointerMove, inside);
  EXPECT_EQ(ColorAt(inside), Bytes(button.looks.disabled));
}

TEST_F(UiPicturesTest, AToggleShowsItsCheckMarkOnlyWhileOn) {
  auto& toggle = s.CreateObject("toggle").AddComponent<ui::Toggle>();
  toggle.position = {100, 100};
  toggle.size = {400, 100};
  // The check box sits at the left end, as high as 60 % of the toggle.
  const auto box = window->RegionOf({{120, 120}, {180, 180}});
  const int off = window->Frame(e).CountBright(box, 200);
  Pointer(UiEvent::Type::PointerDown, {300, 150});
  Pointer(UiEvent::Type::PointerUp, {300, 150});
  ASSERT_TRUE(toggle.isOn);
  const int on = window->Frame(e).CountBright(box, 200);
  EXPECT_GT(on, off + 20) << "the tick's pixels";
}

TEST_F(UiPicturesTest, TheReferenceScreenIsLetterboxedIntoAWindowOfAnotherShape) {
  window.reset();                                                         // one window at a time
  window = uidraw::testing::UiPictureFixture::Create({960, 640}, error);  // taller than 16:9
  ASSERT_TRUE(window) << error;
  auto& panel = s.CreateObject("panel").AddComponent<ui::Panel>();
  panel.size = {1920, 1080};
  panel.backdrop = {0, 0, 1, 1};
  const Picture p = window->Frame(e);
  // 960 x 540 of screen in the middle of 640 rows: 50 rows of bar above and below.
  EXPECT_EQ(p.Count({0, 0, 960, 50}, {0, 0, 0}, 0), 960 * 50);
  EXPECT_GT(p.Count({0, 50, 960, 590}, {0, 0, 255}, 0), 960 * 540 - 100) << "all but the rounded corners";
  EXPECT_EQ(p.Count({0, 590, 960, 640}, {0, 0, 0}, 0), 960 * 50);
  EXPECT_EQ(window->drawer().WindowToScreen({10, 20}), std::nullopt) << "a click in the bar";
}

}  // namespace

namespace {

// A picture with pixels of its own is drawn from its texture, upright, and a
// button's label goes at the foot of its picture; without a texture source the
// picture falls back to its look.
TEST_F(UiPicturesTest, APictureWithPixelsIsDrawnFromItsTextureUpright) {
  std::string why;
  auto renderer = gl::SceneRenderer::Create(why);
  ASSERT_TRUE(renderer) << why;
  // Red above, blue below: stored top row first.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 2; ++x) {
      const bool top = y < 4;
      const std::uint8_t px[4] = {static_cast<std::uint8_t>(top ? 255 : 0), 0, static_cast<std::uint8_t>(top ? 0 : 255),
                                  255};
      pixels.insert(pixels.end(), px, px + 4);
    }
  auto picture = std::make_shared<render::Picture>();
  picture->name = "flag";
  picture->texture = std::make_shared<render::Texture>("flag", 2, 8, glm::vec4(1), std::move(pixels));
  picture->width = 2;
  picture->height = 8;
  auto& o = s.CreateObject("flagButton");
  auto& button = o.AddComponent<ui::Button>();
  button.position = {200, 200};
  button.size = {400, 400};
  o.AddComponent<ui::Text>().text = "Flag";
  o.AddComponent<ui::Image>().picture = picture;

  EXPECT_NE(ColorAt({400, 550}), glm::u8vec3(255, 0, 0)) << "no texture source: the picture is not drawn from pixels";
  window->drawer().textureFor = [&renderer](const render::TexturePtr& t) { return renderer->TextureHandle(t); };
  EXPECT_EQ(ColorAt({400, 500}), glm::u8vec3(255, 0, 0)) << "the top row at the top";
  EXPECT_EQ(ColorAt({400, 350}), glm::u8vec3(0, 0, 255));
  const Picture p = window->Frame(e);
  EXPECT_GT(p.CountBright(window->RegionOf({{200, 200}, {600, 300}})), 30) << "the label on the strip at the foot";
}

}  // namespace
