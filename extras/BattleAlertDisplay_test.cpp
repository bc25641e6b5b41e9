/*
 * Checks what the alert display writes into its image rows and which texts its number parser
 * accepts. The fixture builds a scene with a framework, two languages and a display with four
 * images per main row. Most tests call ShowAlert, which leads to SetSpriteValues, and compare the
 * row as short strings made by Shown. The parser is static, so its test needs no scene.
 */
#include "extras/BattleAlertDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"

namespace {

using extras::BattleAlertDisplay;

// Members are built in the order written: the scene needs the engine, and the framework and the
// display need the scene.
struct BattleAlertDisplayTest : ::testing::Test {
  engine::Engine engine;
  engine::Scene& scene = engine.CreateScene("battle");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  BattleAlertDisplay& display = scene.CreateObject("BattleDisplay").AddComponent<BattleAlertDisplay>();

  BattleAlertDisplayTest() {
    framework::LanguageOptions pictures;
    // Each picture a different size, so a wrong size is seen.
    for (int d = 0; d < 10; ++d)
      pictures.digits[static_cast<std::size_t>(d)] = render::MakePicture("digit" + std::to_string(d), 10.0f + d, 20);
    pictures.velaImage = render::MakePicture("vela", 100, 30);
    pictures.mirouImage = render::MakePicture("mirou", 101, 30);
    pictures.ombraLinImage = render::MakePicture("ombraLin", 102, 30);
    pictures.brisaKadeImage = render::MakePicture("brisaKade", 103, 30);
    // The second language is the selected one.
    fw.config.languages = {framework::LanguageOptions{}, pictures};
    // Language 0 has no pictures set, so reading the wrong entry would show up as missing
    // pictures.
    fw.config.selectedLanguage = 1;
    display.mainLeftRow = Row("left");
    display.mainRightRow = Row("right");
  }
  // Creates one object per image, named with its index, such as "left0" to "left3". The row holds
  // references to images that the scene's objects carry.
  BattleAlertDisplay::Row Row(const std::string& name, int images = 4) {
    BattleAlertDisplay::Row row;
    for (int i = 0; i < images; ++i)
      row.push_back(scene.CreateObject(name + std::to_string(i)).AddComponent<ui::Image>());
    return row;
  }
  // Each image as "picture WxH alpha": "digit1 11x20 1", or "- 0x0 0" when clear.
  static std::vector<std::string> Shown(const BattleAlertDisplay::Row& row) {
    std::vector<std::string> out;
    for (const auto& ref : row) {
      // Dereferences without a check, so a row with a destroyed image must not be passed in.
      const ui::Image& i = *ref;
      std::string s = i.picture ? i.picture->name : "-";
      s += " " + engine::FormatNumber(i.size.x) + "x" + engine::FormatNumber(i.size.y) + " " +
           engine::FormatNumber(i.color.a);
      // The string carries alpha alone, so the other three channels are checked here, and only for
      // images that can be seen.
      if (i.color.a != 0) {
        EXPECT_EQ(glm::vec3(i.color), glm::vec3(1, 1, 1));
      }
      out.push_back(s);
    }
    return out;
  }
};

const std::string kClear = "- 0x0 0";

TEST_F(BattleAlertDisplayTest, NumbersBecomeDigitsAndRosterNamesBecomeNamePlates) {
  struct Case {
    std::string value;
    std::vector<std::string> shown;
  };
  // Same text as kClear under a second name: here a character used up the image, while kClear
  // marks an image no character reached or a text that was refused.
  const std::string kDark = "- 0x0 0";  // a sign or a blank: transparent, no picture
  const Case cases[] = {
      {"3", {"digit3 13x20 1", kClear, kClear, kClear}},
      {"12", {"digit1 11x20 1", "digit2 12x20 1", kClear, kClear}},
      {"-5", {kDark, "digit5 15x20 1", kClear, kClear}},
      {"+0", {kDark, "digit0 10x20 1", kClear, kClear}},
      {" 7\t", {kDark, "digit7 17x20 1", kDark, kClear}},
      {"Vela", {"vela 100x30 1", kClear, kClear, kClear}},
      {"Mirou", {"mirou 101x30 1", kClear, kClear, kClear}},
      {"Ombra Lin", {"ombraLin 102x30 1", kClear, kClear, kClear}},
      {"Brisa Kade", {"brisaKade 103x30 1", kClear, kClear, kClear}},
      {"vela", {kClear, kClear, kClear, kClear}},
      {"Vela ", {kClear, kClear, kClear, kClear}},
      {"", {kClear, kClear, kClear, kClear}},
      {"1 2", {kClear, kClear, kClear, kClear}},
      {"2147483648", {kClear, kClear, kClear, kClear}},  // beyond 32 bits: not a number
      // More characters than images: the row takes what fits, nothing beyond it is touched.
      {"-2147483648", {kDark, "digit2 12x20 1", "digit1 11x20 1", "digit4 14x20 1"}},
  };
  // The same row serves all cases in turn, so anything left over from the case before would fail
  // the next one. "vela", for instance, follows a name plate and must come out blank.
  for (const Case& c : cases) {
    display.ShowAlert(c.value, "");
    EXPECT_EQ(Shown(display.mainLeftRow), c.shown) << '"' << c.value << '"';
  }
}

TEST_F(BattleAlertDisplayTest, EachRowIsClearedAndFilledOnItsOwn) {
  display.ShowAlert("88", "Mirou");
  // The second call gives the left row an empty text and the right row a number, so both the old
  // digits and the old name plate have to go.
  display.ShowAlert("", "3");
  EXPECT_EQ(Shown(display.mainLeftRow), (std::vector<std::string>{kClear, kClear, kClear, kClear}));
  EXPECT_EQ(Shown(display.mainRightRow), (std::vector<std::string>{"digit3 13x20 1", kClear, kClear, kClear}));
}

TEST_F(BattleAlertDisplayTest, AlertsOfASideUseThatSideRows) {
  display.p2LeftRow = Row("p2left");
  // A single image is enough for "9" and shows that the two rows of a side may differ in length.
  display.p2RightRow = Row("p2right", 1);
  display.ShowAlert("Vela", "9", 2);
  EXPECT_EQ(Shown(display.p2LeftRow)[0], "vela 100x30 1");
  EXPECT_EQ(Shown(display.p2RightRow), std::vector<std::string>{"digit9 19x20 1"});
  // ClearRow would have set this alpha to 0, so 1 means the call for side 2 never reached the main
  // row.
  EXPECT_EQ(display.mainLeftRow[0]->color.a, 1) << "the main rows are untouched";
}

TEST_F(BattleAlertDisplayTest, AMissingPictureLeavesAWhiteImageWithoutSize) {
  // A reference into the live config: the display looks the pictures up on each call, so these
  // changes count from the next ShowAlert.
  auto& pictures = fw.config.languages[1];
  pictures.digits[4] = nullptr;
  pictures.velaImage = nullptr;
  display.ShowAlert("45", "Vela");
  // The 4 has no picture but still turns white and keeps its place, and the 5 stays in the second
  // image.
  EXPECT_EQ(Shown(display.mainLeftRow), (std::vector<std::string>{"- 0x0 1", "digit5 15x20 1", kClear, kClear}));
  EXPECT_EQ(Shown(display.mainRightRow)[0], "- 0x0 1");

  // No framework, or a selection beyond the languages: every picture is missing.
  fw.config.selectedLanguage = 5;
  display.ShowAlert("1", "");
  EXPECT_EQ(Shown(display.mainLeftRow)[0], "- 0x0 1");
  fw.gameObject().SetActive(false);
  display.ShowAlert("2", "");
  EXPECT_EQ(Shown(display.mainLeftRow)[0], "- 0x0 1");
}

TEST_F(BattleAlertDisplayTest, DestroyedImagesInARowAreSkipped) {
  scene.Destroy(display.mainLeftRow[0]->gameObject());
  // The frame lets the destruction take effect before the row is used again.
  engine.RunFrames(1);
  display.ShowAlert("12", "");
  EXPECT_FALSE(display.mainLeftRow[0]);
  // The 2 is not moved forward into the gap left by the destroyed first image.
  EXPECT_EQ(display.mainLeftRow[1]->picture->name, "digit2");
}

TEST(BattleAlertParse, StandardIntegerParsing) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // The limits come in pairs, the last value that fits and the first that does not. The 23-digit
  // number exceeds even the 64-bit magnitude, and "- 1" fails because white space is trimmed only
  // at the ends, not after the sign.
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {" \t-12\r\n", -12},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"- 1", std::nullopt},
      {"1-", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BattleAlertDisplay::ParseInt32(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
