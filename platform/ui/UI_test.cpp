#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "ui/UI.h"

namespace {

struct UiTest : ::testing::Test {
  engine::Engine e;
  engine::Scene& s = e.CreateScene("ui");
};

TEST_F(UiTest, AButtonClicksOnlyWhenActiveAndInteractableUnderEveryGroup) {
  auto& outer = s.CreateObject("outer").AddComponent<ui::ControlGroup>();
  auto& inner = s.CreateObject("inner", &outer.transform()).AddComponent<ui::ControlGroup>();
  auto& button = s.CreateObject("button", &inner.transform()).AddComponent<ui::Button>();
  int clicks = 0;
  button.onClick.Subscribe([&] { ++clicks; });
  struct Case {
    bool outer, inner, own, active;
    bool clicks;
  };
  for (const Case& c : {Case{true, true, true, true, true}, Case{false, true, true, true, false},
                        Case{true, false, true, true, false}, Case{true, true, false, true, false},
                        Case{true, true, true, false, false}}) {
    outer.interactable = c.outer;
    inner.interactable = c.inner;
    button.interactable = c.own;
    button.gameObject().SetActive(c.active);
    clicks = 0;
    EXPECT_EQ(button.Click(), c.clicks);
    EXPECT_EQ(clicks, c.clicks ? 1 : 0);
  }
}

TEST_F(UiTest, ToggleShowsItsCheckMarkAndTellsOnlyOfChanges) {
  auto& toggle = s.CreateObject("toggle").AddComponent<ui::Toggle>();
  auto& mark = s.CreateObject("check", &toggle.transform());
  toggle.graphic = mark;
  std::vector<bool> told;
  toggle.onValueChanged.Subscribe([&](bool on) { told.push_back(on); });
  toggle.Click();
  EXPECT_TRUE(mark.activeSelf());
  toggle.SetIsOn(true);
  toggle.Click();
  EXPECT_FALSE(mark.activeSelf());
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(UiTest, APasswordFieldNeverShowsWhatWasTyped) {
  auto& field = s.CreateObject("password").AddComponent<ui::InputField>();
  field.password = true;
  field.SetText("hunter22");
  struct Collect : engine::Inspector {
    std::string text;
    void Text(std::string_view f, std::string v) override {
      if (f == "text") text = v;
    }
  } shown;
  field.Inspect(shown);
  EXPECT_EQ(shown.text, "********");
  EXPECT_EQ(field.text(), "hunter22");
}

TEST_F(UiTest, LayoutKeepsActiveChildrenInChildOrder) {
  auto& list = s.CreateObject("list").AddComponent<ui::LayoutGroup>();
  list.spacing = 2;
  std::vector<ui::Element*> rows;
  for (const char* n : {"a", "b", "c"}) {
    auto& row = s.CreateObject(n, &list.transform()).AddComponent<ui::Text>();
    row.size = {100, 10};
    rows.push_back(&row);
  }
  rows[1]->gameObject().SetActive(false);
  rows[2]->transform().SetSiblingIndex(0);
  list.Arrange();
  EXPECT_EQ(rows[2]->position, glm::vec2(0, 0));
  EXPECT_EQ(rows[0]->position, glm::vec2(0, -12));
}

}  // namespace
