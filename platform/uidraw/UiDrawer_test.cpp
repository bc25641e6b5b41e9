#include "uidraw/UiDrawer.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/Engine.h"
#include "ui/UI.h"
#include "uidraw/MenuNavigation.h"

namespace {

using uidraw::Letterbox;
using uidraw::UiEvent;

TEST(LetterboxTest, MapsWindowPixelsToTheReferenceScreenWithBars) {
  struct Case {
    glm::ivec2 window;
    glm::vec2 windowPoint;
    std::optional<glm::vec2> screenPoint;
  };
  const Case cases[] = {
      {{1920, 1080}, {0, 0}, glm::vec2(0, 1080)},        // top-left corner
      {{1920, 1080}, {1919, 1079}, glm::vec2(1919, 1)},  // bottom-right pixel
      {{960, 540}, {480, 270}, glm::vec2(960, 540)},     // half size: the middle
      {{1920, 1200}, {100, 50}, std::nullopt},           // the bar above
      {{1920, 1200}, {100, 60}, glm::vec2(100, 1080)},   // just below it
      {{2560, 1080}, {320, 540}, glm::vec2(0, 540)},     // bars left and right
      {{2560, 1080}, {319, 540}, std::nullopt},
      {{2560, 1080}, {2240, 540}, std::nullopt},
      {{1, 1}, {0.5f, 0.5f}, glm::vec2(960, 540)},  // a 1 x 1 window still maps
      {{0, 0}, {0, 0}, std::nullopt},               // a minimized one does not
  };
  for (const Case& c : cases) {
    const Letterbox box = Letterbox::Fit({1920, 1080}, c.window);
    const auto got = box.WindowToScreen(c.windowPoint);
    ASSERT_EQ(got.has_value(), c.screenPoint.has_value()) << c.window.x << "x" << c.window.y;
    if (!got) continue;
    EXPECT_NEAR(got->x, c.screenPoint->x, 0.01) << c.window.x << "x" << c.window.y;
    EXPECT_NEAR(got->y, c.screenPoint->y, 0.01) << c.window.x << "x" << c.window.y;
    // And back again.
    const glm::vec2 back = box.ScreenToWindow(*got);
    EXPECT_NEAR(back.x, c.windowPoint.x, 0.01);
    EXPECT_NEAR(back.y, c.windowPoint.y, 0.01);
  }
}

// A UiDrawer needs an ImGui context for its fonts, never a GL one.
struct ImGuiContextScope {
  ImGuiContextScope() { ImGui::CreateContext(); }
  ~ImGuiContextScope() { ImGui::DestroyContext(); }
  ImGuiContextScope(const ImGuiContextScope&) = delete;
  ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;
};

struct UiDrawerTest : ::testing::Test {
  template <class T>
  T& Add(const char* name, glm::vec2 at, glm::vec2 size, engine::Transform* parent = nullptr) {
    auto& c = s.CreateObject(name, parent).AddComponent<T>();
    c.position = at;
    c.size = size;
    return c;
  }
  void Click(glm::vec2 at) {
    drawer.HandleEvent(e, UiEvent::Pointer(UiEvent::Type::PointerDown, at));
    drawer.HandleEvent(e, UiEvent::Pointer(UiEvent::Type::PointerUp, at));
  }
  void Type(const std::string& text) { drawer.HandleEvent(e, UiEvent::Typed(text)); }
  void Key(const std::string& key) { drawer.HandleEvent(e, UiEvent::KeyDown(key)); }

  ImGuiContextScope imgui;
  engine::Engine e;
  engine::Scene& s = e.CreateScene("ui");
  std::string warning;
  uidraw::UiDrawer drawer{warning};
};

TEST_F(UiDrawerTest, LoadsTheFontOrWarnsOnce) {
  EXPECT_EQ(warning, "");
  std::string bad;
  uidraw::UiDrawer fallback(bad, "no-such-font.ttf");
  EXPECT_NE(bad, "");
}

TEST_F(UiDrawerTest, HitTestingFollowsNestedRectanglesAndTheTopmostControl) {
  // A panel at (100, 100); a button 10 px into it; a later button overlapping it.
  auto& panel = Add<ui::Panel>("panel", {100, 100}, {400, 300});
  auto& first = Add<ui::Button>("first", {10, 10}, {200, 50}, &panel.transform());
  first.gameObject().AddComponent<ui::Text>().size = {5, 5};  // its label takes the button's rectangle
  auto& second = Add<ui::Button>("second", {150, 10}, {200, 50}, &panel.transform());
  auto& hidden = Add<ui::Button>("hidden", {0, 0}, {1920, 1080});
  hidden.gameObject().SetActive(false);

  struct Case {
    glm::vec2 at;
    ui::Selectable* hit;
  };
  const Case cases[] = {{{111, 111}, &first},  {{109, 111}, nullptr}, {{200, 140}, &first},
                        {{260, 130}, &second}, {{449, 159}, &second}, {{460, 170}, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(uidraw::HitTest(s, c.at), c.hit) << c.at.x << "," << c.at.y;
  EXPECT_EQ(uidraw::ScreenRect(first.gameObject())->min, glm::vec2(110, 110));
}

TEST_F(UiDrawerTest, AClickIsAPressAndAReleaseOnTheSameUsableControl) {
  auto& ok = Add<ui::Button>("ok", {0, 0}, {100, 40});
  auto& off = Add<ui::Button>("off", {200, 0}, {100, 40});
  auto& under = Add<ui::Button>("under", {400, 0}, {100, 40});
  auto& cover = Add<ui::Button>("cover", {400, 0}, {100, 40});  // drawn later: on top, and switched off
  auto& toggle = Add<ui::Toggle>("toggle", {600, 0}, {100, 40});
  off.interactable = false;
  cover.interactable = false;
  int okClicks = 0, offClicks = 0, underClicks = 0;
  ok.onClick.Subscribe([&] { ++okClicks; });
  off.onClick.Subscribe([&] { ++offClicks; });
  under.onClick.Subscribe([&] { ++underClicks; });

  Click({50, 20});
  Click({250, 20});
  Click({450, 20});
  // Pressed on ok, released elsewhere: no click.
  drawer.HandleEvent(e, UiEvent::Pointer(UiEvent::Type::PointerDown, {50, 20}));
  drawer.HandleEvent(e, UiEvent::Pointer(UiEvent::Type::PointerUp, {150, 20}));
  Click({650, 20});
  EXPECT_EQ(okClicks, 1);
  EXPECT_EQ(offClicks, 0);
  EXPECT_EQ(underClicks, 0);
  EXPECT_TRUE(toggle.isOn);
}

TEST_F(UiDrawerTest, TypingGoesToTheFocusedFieldTabMovesOnEnterSubmitsTheForm) {
  auto& form = Add<ui::Panel>("form", {0, 0}, {800, 600});
  auto& name = Add<ui::InputField>("name", {0, 400}, {400, 40}, &form.transform());
  auto& password = Add<ui::InputField>("password", {0, 300}, {400, 40}, &form.transform());
  password.password = true;
  auto& login = Add<ui::Button>("login", {0, 100}, {200, 40}, &form.transform());
  auto& other = Add<ui::Panel>("other", {0, 0}, {10, 10});
  Add<ui::InputField>("elsewhere", {0, 0}, {10, 10}, &other.transform());
  other.Hide();
  int logins = 0;
  login.onClick.Subscribe([&] { ++logins; });

  Type("lost");  // nothing has the focus yet
  Click({10, 410});
  Type("An");
  Type("n");
  Key("tab");
  Type("pa");
  Key("backspace");
  Type("w\xC3\xB6rd");
  EXPECT_EQ(name.text(), "Ann");
  EXPECT_EQ(password.text(), "pw\xC3\xB6rd");
  EXPECT_EQ(password.shownText(), ui::Masked("pw\xC3\xB6rd"));
  Key("tab");  // the hidden panel's field is skipped: back to the name
  EXPECT_EQ(drawer.focusedField(), &name);
  Key("return");
  EXPECT_EQ(logins, 1);

  // A field that stops being usable loses its typing.
  name.interactable = false;
  Type("x");
  EXPECT_EQ(name.text(), "Ann");
  name.interactable = true;
  Click({700, 500});  // a press on nothing takes the focus away
  EXPECT_EQ(drawer.focusedField(), nullptr);

  // Without a menu of the framework, up and down walk fields and buttons alike.
  Key("down");
  EXPECT_EQ(drawer.focusedField(), &name);
  Key("down");
  EXPECT_EQ(drawer.focusedField(), &password);
  Key("down");
  EXPECT_EQ(drawer.focusedField(), nullptr);
  Key("return");
  EXPECT_EQ(logins, 2);
  Key("down");  // round again, past the hidden panel's field
  EXPECT_EQ(drawer.focusedField(), &name);
}

// A screen flow that reads the menu keys itself: the drawer walks nothing
// and presses nothing, or one key would act twice.
struct FakeFlow : engine::Component, uidraw::MenuNavigation {
  bool reads = true;
  ui::Button* cursor = nullptr;
  bool readsMenuKeys() const override { return reads; }
  ui::Button* menuCursorButton() const override { return cursor; }
};

TEST_F(UiDrawerTest, KeysAreLeftToAScreenFlowWhileItReadsThem) {
  auto& flow = s.CreateObject("flow").AddComponent<FakeFlow>();
  int clicks = 0;
  auto& first = Add<ui::Button>("first", {0, 0}, {100, 40});
  auto& second = Add<ui::Button>("second", {0, 50}, {100, 40});
  first.onClick.Subscribe([&clicks] { ++clicks; });
  second.onClick.Subscribe([&clicks] { ++clicks; });
  flow.cursor = &second;
  Key("down");
  Key("return");
  EXPECT_EQ(clicks, 0);

  // Once the flow leaves the keys, up, down and return are the drawer's again.
  flow.reads = false;
  flow.cursor = nullptr;
  Key("down");
  Key("return");
  EXPECT_EQ(clicks, 1);
}

}  // namespace
