// The screens as a player sees them, drawn for real (SDL's offscreen video
// driver in CI) and checked on their pixels: what a region shows is compared
// with the same element drawn alone with the expected text. With
// FG_UI_PICTURES set to a folder, every picture taken is also written there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/battle/BattleScreen.h"
#include "content/fight/FightContent.h"
#include "content/startup/MainSceneScreens.h"
#include "content/testing/FightSceneStart.h"
#include "content/testing/StubSite.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/MoveSet.h"
#include "httptask/testing/StubHttpTransport.h"
#include "selection/StockCharacterSelectionScreen.h"
#include "services/Application.h"
#include "services/testing/TestCertificates.h"
#include "startup/AssetBundleDownloader.h"
#include "ui/PictureLooks.h"
#include "ui/UI.h"
#include "uidraw/testing/UiPictureFixture.h"

namespace {

using uidraw::UiEvent;
using uidraw::testing::Picture;

struct ScreenPicturesTest : ::testing::Test {
  engine::Engine e;
  services::testing::TemporaryFolder data;
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = content::testing::UseStubSite(e, data.Path());
  std::string error;
  std::unique_ptr<uidraw::testing::UiPictureFixture> window =
      uidraw::testing::UiPictureFixture::Create({960, 540}, error);

  ScreenPicturesTest() { content::RegisterScenes(e.catalog()); }

  void SetUp() override { ASSERT_TRUE(window) << error; }

  Picture Shot(engine::Engine& engine, const std::string& name) {
    Picture p = window->Frame(engine);
    if (const char* dir = std::getenv("FG_UI_PICTURES"); dir && !name.empty())
      p.WritePng(std::filesystem::path(dir) / (name + ".png"));
    return p;
  }
  Picture Shot(const std::string& name) { return Shot(e, name); }

  // The picture of a scene that holds only what `build` makes.
  Picture Alone(const std::function<void(engine::Scene&)>& build, const std::string& name = "") {
    engine::Engine alone;
    build(alone.CreateScene("alone"));
    return Shot(alone, name);
  }

  engine::GameObject& Find(const char* name) {
    auto* o = e.activeScene()->Find(name);
    if (!o) throw std::runtime_error(std::string("no object ") + name);
    return *o;
  }
  uidraw::Rect RectOf(const char* name) { return *uidraw::ScreenRect(Find(name)); }
  Picture::Region RegionOf(const char* name) { return window->RegionOf(RectOf(name)); }
  void Click(const char* name) {
    const auto r = RectOf(name);
    const glm::vec2 at = (r.min + r.max) * 0.5f;
    window->drawer().HandleEvent(e, UiEvent::Pointer(UiEvent::Type::PointerDown, at));
    window->drawer().HandleEvent(e, UiEvent::Pointer(UiEvent::Type::PointerUp, at));
  }
  void Type(const std::string& text) { window->drawer().HandleEvent(e, UiEvent::Typed(text)); }
  void Key(const std::string& key) { window->drawer().HandleEvent(e, UiEvent::KeyDown(key)); }
  void Press(const std::string& key) {
    e.input().PressKey(key);
    e.RunFrames(2);
    e.input().ReleaseKey(key);
    e.RunFrames(2);
  }

  // Into the main scene, logged in as Ann, on the main menu.
  framework::FightFramework& LogIn() {
    e.LoadScene("startup");
    e.RunFrames(2);
    Click("loginUsername");
    Type("Ann");
    Key("tab");
    Type("secret-pass");
    Key("return");
    e.RunFrames(8);
    auto* fw = framework::FightFramework::Find(*e.activeScene());
    if (!fw) throw std::runtime_error("not in the main scene");
    return *fw;
  }

  // Logged in, on the battle screen, the roster's first two fighters standing
  // still in a one-round fight two frames in; null if the fight did not begin.
  framework::FightRound* IntoBattle() {
    auto& fw = LogIn();
    const auto roster = content::FightRoster();
    fw.SetPlayer(1, roster[0]);
    fw.SetPlayer(2, roster[1]);
    fw.ShowScreen(framework::ScreenId::Battle);
    auto* round = content::BeginFight(fw, {framework::FighterInput::None, framework::FighterInput::None, 1});
    if (round) e.RunFrames(2);
    return round;
  }
};

// A text element drawn alone, at the rectangle and in the style of another.
void CopyOfText(engine::Scene& s, const uidraw::Rect& rect, const ui::Text& like, std::string text) {
  auto& t = s.CreateObject("text").AddComponent<ui::Text>();
  t.position = rect.min;
  t.size = rect.size();
  t.fontSize = like.fontSize;
  t.color = like.color;
  t.align = like.align;
  t.text = std::move(text);
}

void PlainField(engine::Scene& s, const uidraw::Rect& rect, std::string text) {
  auto& f = s.CreateObject("field").AddComponent<ui::InputField>();
  f.position = rect.min;
  f.size = rect.size();
  f.SetText(std::move(text));
}

TEST_F(ScreenPicturesTest, TheLoginFormShowsTheTypedNameAndAMaskedPassword) {
  e.LoadScene("startup");
  e.RunFrames(2);
  Click("loginUsername");
  Type("Ann");
  Key("tab");
  Type("secret");
  Click("loginQuitButton");  // so that no caret differs from the pictures below
  e.RunFrames(1);
  const Picture form = Shot("login");
  const auto name = RegionOf("loginUsername"), password = RegionOf("loginPassword");
  const auto nameRect = RectOf("loginUsername"), passwordRect = RectOf("loginPassword");

  const Picture typedName = Alone([&](engine::Scene& s) { PlainField(s, nameRect, "Ann"); });
  const Picture otherName = Alone([&](engine::Scene& s) { PlainField(s, nameRect, "Bob"); });
  const Picture bullets = Alone([&](engine::Scene& s) { PlainField(s, passwordRect, ui::Masked("secret")); });
  const Picture letters = Alone([&](engine::Scene& s) { PlainField(s, passwordRect, "secret"); });

  // The fields' rounded corners show the panel behind them: a few pixels.
  constexpr int kCorners = 12;
  EXPECT_GT(form.CountBright(name), 20) << "the name's letters are there";
  EXPECT_LT(form.Differences(typedName, name), kCorners);
  EXPECT_GT(form.Differences(otherName, name), 40);
  EXPECT_LT(form.Differences(bullets, password), kCorners) << "six bullets";
  EXPECT_GT(form.Differences(letters, password), 40) << "not the letters";
}

TEST_F(ScreenPicturesTest, TheSelectionScreenShowsTheHoveredFightersName) {
  e.LoadScene("selection");
  e.RunFrames(3);
  const auto& nameText = *Find("p1NameText").GetComponent<ui::Text>();
  const auto rect = RectOf("p1NameText");
  const Picture first = Shot("selection");
  Press("right");
  const Picture second = Shot("selection-hovered-mirou");

  struct Case {
    const Picture* picture;
    std::string name, other;
  };
  for (const Case& c : {Case{&first, "Vela", "Mirou"}, Case{&second, "Mirou", "Vela"}}) {
    const Picture* picture = c.picture;
    const std::string& name = c.name;
    const std::string& other = c.other;
    const Picture shown = Alone([&](engine::Scene& s) { CopyOfText(s, rect, nameText, name); });
    const Picture notShown = Alone([&](engine::Scene& s) { CopyOfText(s, rect, nameText, other); });
    EXPECT_EQ(picture->Differences(shown, window->RegionOf(rect)), 0) << name;
    EXPECT_GT(picture->Differences(notShown, window->RegionOf(rect)), 40) << name;
  }
  // Picked: the side's costume, weapon and ready controls appear.
  Press("return");
  const Picture picked = Shot("selection-picked");
  for (const char* control : {"p1ReadyButton", "p1WeaponToggle", "p1NextCostumeButton"}) {
    const auto r = RegionOf(control);
    EXPECT_GT(picked.CountLit(r), (r.x1 - r.x0) * (r.y1 - r.y0) / 2) << control;
  }
}

// Each side's cursor is drawn in its own colour: the tab over the fighter
// under it is mostly that colour, and nothing of it shows where it is not.
TEST_F(ScreenPicturesTest, EachSidesCursorIsDrawnInItsOwnColour) {
  e.LoadScene("selection");
  e.RunFrames(3);
  const auto* screen = Find("CharacterSelectionScreen").GetComponent<selection::StockCharacterSelectionScreen>();
  ASSERT_NE(screen, nullptr);
  const auto tab = [&](int button, int side) {
    engine::Transform* t = Find(("CharacterButton" + std::to_string(button)).c_str())
                               .transform()
                               .Find(side == 1 ? "p1Cursor/tab" : "p2Cursor/tab");
    return window->RegionOf(*uidraw::ScreenRect(t->gameObject()));
  };
  const auto rgb = [](glm::vec4 c) { return glm::u8vec3(glm::vec3(c) * 255.0f + 0.5f); };
  const auto share = [](const Picture& p, const Picture::Region& r, glm::u8vec3 color) {
    return static_cast<double>(p.Count(r, color, 24)) / ((r.x1 - r.x0) * (r.y1 - r.y0));
  };
  const glm::u8vec3 p1 = rgb(screen->p1CursorColor), p2 = rgb(screen->p2CursorColor);
  const Picture open = Shot("selection-cursors");
  EXPECT_GT(share(open, tab(0, 1), p1), 0.6) << "side 1's cursor on the first fighter";
  EXPECT_GT(share(open, tab(1, 2), p2), 0.6) << "side 2's on the second";
  EXPECT_EQ(open.Count(tab(0, 2), p2, 24), 0);
  EXPECT_EQ(open.Count(tab(1, 1), p1, 24), 0);
  Press("j");
  const Picture moved = Shot("selection-cursors-together");
  EXPECT_GT(share(moved, tab(0, 1), p1), 0.6);
  EXPECT_GT(share(moved, tab(0, 2), p2), 0.6) << "both cursors on one fighter";
  EXPECT_EQ(moved.Count(tab(1, 2), p2, 24), 0);
}

TEST_F(ScreenPicturesTest, TheShopShowsItsCategories) {
  e.LoadScene("shop");
  e.RunFrames(2);
  const Picture shop = Shot("shop");
  const auto& label = *Find("CostumesButton").transform().children().front()->gameObject().GetComponent<ui::Text>();
  for (const auto& category :
       {std::pair{"CostumesButton", "Costumes"}, std::pair{"SpecialMovesButton", "Special Moves"},
        std::pair{"CharactersButton", "Characters"}, std::pair{"ETCButton", "ETC"}}) {
    const char* button = category.first;
    const std::string caption = category.second;
    const auto rect = RectOf(button);
    const auto region = window->RegionOf(rect);
    // The button's light pixels are its caption's letters: they coincide with
    // the caption drawn alone (but for the letters' edges, which blend with
    // the button behind them), and not with another word.
    const Picture alone = Alone([&](engine::Scene& s) { CopyOfText(s, rect, label, caption); });
    const Picture wrong = Alone([&](engine::Scene& s) { CopyOfText(s, rect, label, "Nothing"); });
    EXPECT_GT(alone.CountBright(region), 8) << caption;
    EXPECT_GT(shop.BrightOverlap(alone, region, 200), 0.5) << caption;
    EXPECT_LT(shop.BrightOverlap(wrong, region, 200), 0.25) << caption;
  }
}

// The length of the life bar's fill along its middle row, in window pixels.
int BarLength(const Picture& p, const Picture::Region& back) {
  const int y = (back.y0 + back.y1) / 2;
  int n = 0;
  for (int x = back.x0; x < back.x1; ++x) {
    const auto c = p.At(x, y);
    if (c.r > 200 && c.g > 150 && c.b < 80) ++n;  // the fill's yellow
  }
  return n;
}

TEST_F(ScreenPicturesTest, AHitThatTakesAThirdOfTheLifeShortensTheLifeBarByAThird) {
  auto* round = IntoBattle();
  ASSERT_TRUE(round);
  const Picture before = Shot("battle");
  const auto p1Back = RegionOf("p1LifeBack"), p2Back = RegionOf("p2LifeBack");
  const int full = BarLength(before, p2Back);
  EXPECT_NEAR(full, p2Back.x1 - p2Back.x0, 2);
  EXPECT_GT(before.CountBright(RegionOf("timerText")), 50) << "the time left shows at the top centre";

  auto& fighter2 = *round->fighter2;
  fighter2.SetLife(fighter2.life - fighter2.maxLife() / 3);
  e.RunFrames(1);
  const Picture after = Shot("battle-hit");
  EXPECT_NEAR(BarLength(after, p2Back), full * 2 / 3, 2);
  EXPECT_NEAR(BarLength(after, p1Back), full, 2) << "the other bar stays full";
}

// An image drawn alone at the rectangle of another, with its picture.
void CopyOfImage(engine::Scene& s, const uidraw::Rect& rect, const ui::Image& like) {
  auto& image = s.CreateObject("image").AddComponent<ui::Image>();
  image.position = rect.min;
  image.size = rect.size();
  image.color = like.color;
  image.picture = like.picture;
}

TEST_F(ScreenPicturesTest, TheBattleDisplayShowsTheComboCountAndTheWinnersNamePlate) {
  auto* round = IntoBattle();
  ASSERT_TRUE(round);
  auto& fighter2 = *round->fighter2;
  // Three hits in a row by side 1, each landing while side 2 still reels from the one before.
  auto& fighter1 = *round->fighter1;
  const framework::MoveDefinition jab = fighter1.moveSet()->moves().front();
  for (int hit = 0; hit < 3; ++hit) {
    fighter2.TakeHit(fighter1, jab, 0);
    e.RunFrames(3);
  }
  ASSERT_EQ(fighter1.comboHits(), 3);
  const Picture combo = Shot("battle-combo");
  // The digit picture "3" is in the first image of side 1's row, beside the combo picture.
  for (const char* name : {"p1AlertLeft0", "p1AlertPicture"}) {
    const auto& image = *Find(name).GetComponent<ui::Image>();
    ASSERT_TRUE(image.picture) << name;
    const Picture alone = Alone([&](engine::Scene& s) {
      s.engine().SetService(
          e.Service<ui::PictureLooks>() ? std::make_shared<ui::PictureLooks>(*e.Service<ui::PictureLooks>()) : nullptr);
      CopyOfImage(s, RectOf(name), image);
    });
    EXPECT_LT(combo.Differences(alone, RegionOf(name)), 8) << name;
    EXPECT_GT(combo.CountLit(RegionOf(name)), 100) << name;
  }
  EXPECT_EQ(Find("p1AlertLeft0").GetComponent<ui::Image>()->picture->name, "digit3");

  // The result would cover the alerts: it waits until they are seen.
  Find("Battle").GetComponent<content::BattleScreen>()->resultDelaySeconds = 60;
  fighter2.SetLife(0);
  e.RunFrames(4);
  ASSERT_EQ(round->state(), framework::RoundState::FightOver);
  const Picture knockOut = Shot("battle-ko");
  EXPECT_EQ(Find("mainAlertPicture").GetComponent<ui::Image>()->picture->name, "ko");
  EXPECT_GT(knockOut.CountBright(RegionOf("mainAlertPicture")), 100) << "the knock-out picture";
  e.RunSeconds(2);
  EXPECT_EQ(Find("mainAlertPicture").GetComponent<ui::Image>()->picture->name, "perfect")
      << "side 1 won without losing life: the perfect alert follows the knock-out";
  e.RunSeconds(2);
  const Picture victory = Shot("battle-victory");
  const auto& plate = *Find("mainAlertLeft0").GetComponent<ui::Image>();
  ASSERT_TRUE(plate.picture);
  EXPECT_EQ(plate.picture->name, "velaImage");
  const Picture alone = Alone([&](engine::Scene& s) {
    s.engine().SetService(std::make_shared<ui::PictureLooks>(*e.Service<ui::PictureLooks>()));
    CopyOfImage(s, RectOf("mainAlertLeft0"), plate);
  });
  EXPECT_LT(victory.Differences(alone, RegionOf("mainAlertLeft0")), 8);
  EXPECT_GT(victory.CountBright(RegionOf("mainAlertPicture")), 100) << "the victory picture";
}

// Every other screen, drawn once: none is blank, and with FG_UI_PICTURES set
// each is written out to be looked at.
TEST_F(ScreenPicturesTest, EveryScreenDrawsSomething) {
  const Picture::Region whole{0, 0, 960, 540};
  e.LoadScene("startup");
  e.RunFrames(2);
  Click("showRegisterButton");
  e.RunFrames(1);
  Click("registerUsername");
  Type("Bob");
  EXPECT_GT(Shot("register").CountBright(whole), 500);

  auto& fw = LogIn();
  EXPECT_GT(Shot("main-menu").CountBright(whole), 500);
  Press("down");
  EXPECT_GT(Shot("main-menu-cursor").CountBright(whole), 500);
  for (const auto& [id, name] :
       {std::pair{framework::ScreenId::Leaderboard, "leaderboard"},
        std::pair{framework::ScreenId::SearchMatch, "search-match"},
        std::pair{framework::ScreenId::ConnectionLost, "connection-lost"},
        std::pair{framework::ScreenId::CharacterSelection, "main-selection"},
        std::pair{framework::ScreenId::StageSelection, "stage-selection"},
        std::pair{framework::ScreenId::Shop, "main-shop"}, std::pair{framework::ScreenId::Watch, "watch"}}) {
    fw.ShowScreen(id);
    e.RunFrames(6);
    EXPECT_GT(Shot(name).CountBright(whole), 300) << name;
  }
  // The gate's longest message, wrapped in its panel.
  fw.ShowScreen(framework::ScreenId::MainMenu);
  e.LoadScene("startup");
  e.RunFrames(2);
  auto& gate = *e.activeScene()->FindComponent<startup::AssetBundleDownloader>();
  gate.loginPanel->Hide();
  gate.warningPanel->Show();
  gate.warningMessage->text = "Network Connection Error!, Check Your Internet Connection";
  const Picture warning = Shot("warning");
  EXPECT_GT(warning.CountBright(RegionOf("warningMessage")), 300);

  e.LoadScene("extras");
  e.RunFrames(2);
  EXPECT_GT(Shot("extras").CountBright(whole), 100);

  // The fight scene has the battle display too.
  content::testing::LoadFightAndOpenRound(e);
  e.RunFrames(3);
  const Picture fight = Shot("fight-scene");
  EXPECT_NEAR(BarLength(fight, RegionOf("p1LifeBack")), RegionOf("p1LifeBack").x1 - RegionOf("p1LifeBack").x0, 2);
}

}  // namespace
