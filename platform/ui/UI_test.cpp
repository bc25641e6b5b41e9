/*
 * Checks the UI components without drawing anything: clicks under nested control groups, a
 * toggle's change events, password masking, editing by whole characters and the placing of a
 * layout's children. Each test builds a small object tree in the fixture's scene, calls the
 * components directly and compares their state and, where it subscribes, the events it received.
 */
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
  // Each case sets all four switches anew, so none depends on the one before. The first has
  // everything on and clicks; each of the others turns off just one switch and must be refused.
  for (const Case& c :
       {Case{true, true, true, true, true}, Case{false, true, true, true, false}, Case{true, false, true, true, false},
        Case{true, true, false, true, false}, Case{true, true, true, false, false}}) {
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
  // The toggle is already on after the first click, so this call changes nothing and adds no entry
  // to told.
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
  // Eight characters were typed, so the inspector must be handed eight asterisks while text()
  // still returns the real value.
  EXPECT_EQ(shown.text, "********");
  EXPECT_EQ(field.text(), "hunter22");
}

// Editing keeps whole UTF-8 characters: the caret never splits one and no
// broken or control byte reaches the text.
TEST_F(UiTest, InputFieldEditsWholeCharactersAtTheCaret) {
  auto& field = s.CreateObject("field").AddComponent<ui::InputField>();
  std::vector<std::string> changes;
  field.onValueChanged.Subscribe([&](const std::string& t) { changes.push_back(t); });
  field.SetText("ab");
  // SetText leaves the caret at the end, so one step back puts it between a and b.
  field.MoveCaret(-1);
  field.Insert("\xC3\xA9");  // e acute, between a and b
  EXPECT_EQ(field.text(),
            "a\xC3\xA9"
            "b");
  // The caret counts bytes: one for a and two for the accented letter. One step back therefore
  // goes from 3 to 1.
  EXPECT_EQ(field.caret(), 3u);
  field.MoveCaret(-1);
  EXPECT_EQ(field.caret(), 1u);
  field.DeleteForward();
  EXPECT_EQ(field.text(), "ab");
  field.MoveCaretToEnd();
  field.Insert("c\x01\n\xE2\x82");  // a control character, a newline and a cut-off sequence
  EXPECT_EQ(field.text(), "abc");
  field.Backspace();
  field.Backspace();
  EXPECT_EQ(field.text(), "a");
  field.MoveCaretToStart();
  field.Backspace();  // nothing before the caret
  EXPECT_EQ(field.text(), "a");
  // Six entries: the insert with the rejected bytes counts as one change, and the backspace at the
  // start told nothing.
  EXPECT_EQ(changes, (std::vector<std::string>{"ab",
                                               "a\xC3\xA9"
                                               "b",
                                               "ab", "abc", "ab", "a"}));

  field.password = true;
  // Three bytes but two characters, so two mask characters.
  field.SetText("p\xC3\xA9");
  EXPECT_EQ(field.shownText(), std::string(ui::kMaskCharacter) + ui::kMaskCharacter);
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
  // The inactive b takes no room and c now comes first. Its bottom edge is 30 - 10 = 20, and a
  // follows below the spacing at 20 - 2 - 10 = 8.
  list.Arrange();
  // A column from the group's top edge (its size is 100 x 30) downwards.
  EXPECT_EQ(rows[2]->position, glm::vec2(0, 20));
  EXPECT_EQ(rows[0]->position, glm::vec2(0, 8));
}

}  // namespace
