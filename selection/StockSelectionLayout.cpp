/*
 * Builds the character selection screen in code. The template it returns holds a function that,
 * run on a scene, creates a root object with the screen component, adds the controls below it and
 * stores each control the screen needs in one of its fields. The controls of both sides come from
 * the same helpers, which take the player number to pick the position and the p1 or p2 fields.
 * Order matters at the end: the move lists follow the other controls so that they cover them, and
 * the caller's `configure` runs last, when the fields are filled.
 */
#include "selection/StockSelectionLayout.h"

#include <string>

#include "engine/Scene.h"

namespace selection {

namespace {

// Creates a child of `parent` and puts one T on it. T needs `position` and `size` members, so a
// component without them, such as the screen itself, is added by hand.
template <class T>
T& Make(engine::Scene& scene, const std::string& name, engine::Transform& parent, glm::vec2 position, glm::vec2 size) {
  auto& c = scene.CreateObject(name, &parent).AddComponent<T>();
  c.position = position;
  c.size = size;
  return c;
}

// The label is a Text on the button's own object, not on a child, so it is given no position or
// size of its own.
ui::Button& MakeButton(engine::Scene& scene, const std::string& name, engine::Transform& parent, glm::vec2 position,
                       const std::string& label) {
  auto& b = Make<ui::Button>(scene, name, parent, position, {120, 40});
  auto& text = b.gameObject().AddComponent<ui::Text>();
  text.text = label;
  text.fontSize = 24;
  return b;
}

// One side's controls; x is the left edge of the side's column. A child's
// position counts from its parent element's corner.
void MakeSide(engine::Scene& scene, StockCharacterSelectionScreen& s, engine::Transform& root, int player) {
  const std::string p = "p" + std::to_string(player);
  // The columns are 380 wide: 40 to 420 for player 1 and 1500 to 1880 for player 2, mirrored about
  // x = 960, the middle of the title. Any number other than 1 gives the second side.
  const float x = player == 1 ? 40.0f : 1500.0f;
  auto& nameText = Make<ui::Text>(scene, p + "NameText", root, {x, 980}, {380, 50});
  nameText.fontSize = 36;
  auto& portrait = Make<ui::Image>(scene, p + "Portrait", root, {x, 560}, {380, 400});
  auto& costumeName = Make<ui::Text>(scene, p + "CostumeNameText", root, {x, 500}, {380, 40});
  costumeName.fontSize = 28;
  auto& selector = Make<ui::ControlGroup>(scene, p + "CostumeSelector", root, {x, 440}, {380, 50});
  // Positions here are relative to the selector. The buttons are 120 wide, so 0 and 260 put them
  // at the two ends of its 380, and y = 5 centres their 40 in its height of 50.
  auto& previous = MakeButton(scene, p + "PreviousCostumeButton", selector.transform(), {0, 5}, "<");
  auto& next = MakeButton(scene, p + "NextCostumeButton", selector.transform(), {260, 5}, ">");
  auto& weapon = MakeButton(scene, p + "WeaponToggle", root, {x, 380}, "Weapon");
  // The mark and the weapon name are children of the toggle and move with it. The button ends at
  // 120, the mark takes 130 to 170, and the name takes 180 to 380, the column's right edge.
  auto& check = Make<ui::Image>(scene, p + "WeaponCheckMark", weapon.transform(), {130, 0}, {40, 40});
  check.color = {0.35f, 0.85f, 0.40f, 1};
  auto& weaponName = Make<ui::Text>(scene, p + "WeaponNameText", weapon.transform(), {180, 0}, {200, 40});
  weaponName.fontSize = 24;
  // A child of the portrait, kept 10 inside its right edge: 290 + 80 = 370 of 380. It starts
  // hidden and has no picture yet.
  auto& weaponImage = Make<ui::Image>(scene, p + "WeaponImage", portrait.transform(), {290, 10}, {80, 80});
  weaponImage.gameObject().SetActive(false);
  // Beside the name, towards the middle of the screen.
  auto& sideMark = Make<ui::Image>(scene, p + "SideMark", root, {player == 1 ? x + 390 : x - 70, 985}, {60, 40});
  // Fills the whole mark. Both sides use the plain name "mark", so it is the parent that tells the
  // two texts apart.
  auto& sideMarkText = Make<ui::Text>(scene, "mark", sideMark.transform(), {0, 0}, {60, 40});
  sideMarkText.text = player == 1 ? "P1" : "P2";
  sideMarkText.fontSize = 26;
  sideMarkText.align = ui::TextAlign::Center;
  // Ready and Cancel take the same rectangle, so moving one means moving the other. Moves starts
  // at x + 140, 20 beyond their right edge.
  auto& ready = MakeButton(scene, p + "ReadyButton", root, {x, 320}, "Ready");
  auto& cancel = MakeButton(scene, p + "CancelButton", root, {x, 320}, "Cancel");
  auto& moveListButton = MakeButton(scene, p + "MoveListButton", root, {x + 140, 320}, "Moves");
  auto& locked = Make<ui::Text>(scene, p + "LockedText", root, {x, 270}, {380, 40});
  locked.fontSize = 22;
  locked.color = {1.0f, 0.55f, 0.35f, 1};
  locked.gameObject().SetActive(false);
  auto& nickname = Make<ui::Text>(scene, p + "NicknameText", root, {x, 1030}, {380, 30});
  nickname.fontSize = 24;
  // The anchor is a bare object with no control on it, placed through its transform in the root's
  // local space. The ±1.5 are therefore not in the units of the layout positions above.
  auto& anchor = scene.CreateObject(p + "ModelAnchor", &root).transform();
  anchor.SetLocalPosition({player == 1 ? -1.5f : 1.5f, 0, 0});
  // A control added above has to be stored in both branches, or one side's field stays unset. The
  // check mark is stored as its game object, whereas the weapon image is stored as the component.
  if (player == 1) {
    s.p1NameText = nameText;
    s.p1Portrait = portrait;
    s.p1CostumeNameText = costumeName;
    s.p1CostumeSelector = selector;
    s.p1PreviousCostumeButton = previous;
    s.p1NextCostumeButton = next;
    s.p1WeaponToggle = weapon;
    s.p1WeaponCheckMark = check.gameObject();
    s.p1ReadyButton = ready;
    s.p1CancelButton = cancel;
    s.p1NicknameText = nickname;
    s.p1ModelAnchor = anchor;
    s.p1WeaponNameText = weaponName;
    s.p1WeaponImage = weaponImage;
    s.p1SideMark = sideMark;
    s.p1MoveListButton = moveListButton;
    s.p1LockedText = locked;
  } else {
    s.p2NameText = nameText;
    s.p2Portrait = portrait;
    s.p2CostumeNameText = costumeName;
    s.p2CostumeSelector = selector;
    s.p2PreviousCostumeButton = previous;
    s.p2NextCostumeButton = next;
    s.p2WeaponToggle = weapon;
    s.p2WeaponCheckMark = check.gameObject();
    s.p2ReadyButton = ready;
    s.p2CancelButton = cancel;
    s.p2NicknameText = nickname;
    s.p2ModelAnchor = anchor;
    s.p2WeaponNameText = weaponName;
    s.p2WeaponImage = weaponImage;
    s.p2SideMark = sideMark;
    s.p2MoveListButton = moveListButton;
    s.p2LockedText = locked;
  }
}

// A side's move list, made after everything else so that it covers the
// side's half of the screen above the fighter buttons, and both sides' lists
// can be open at once.
void MakeMoveList(engine::Scene& scene, StockCharacterSelectionScreen& s, engine::Transform& root, int player) {
  const std::string p = "p" + std::to_string(player);
  // The panels span 20 to 950 and 970 to 1900, leaving a gap of 20. Upwards they run from 250 to
  // 970, clear of the fighter buttons, which end at 200, and of the name texts, which begin at
  // 980.
  auto& moveList = Make<ui::Panel>(scene, p + "MoveList", root, {player == 1 ? 20.0f : 970.0f, 250}, {930, 720});
  moveList.backdrop = {0.11f, 0.13f, 0.19f, 1};
  auto& moveTitle = Make<ui::Text>(scene, "title", moveList.transform(), {0, 650}, {930, 56});
  moveTitle.fontSize = 40;
  moveTitle.align = ui::TextAlign::Center;
  auto& legend = Make<ui::Text>(scene, "legend", moveList.transform(), {0, 605}, {930, 36});
  legend.text = "move  |  button  |  damage  |  start-up / active / recovery  |  on block";
  legend.fontSize = 20;
  legend.align = ui::TextAlign::Center;
  legend.color = {0.70f, 0.75f, 0.85f, 1};
  // Collected locally and copied into the player's field once the rows are in, so the choice
  // between p1 and p2 is made in one place.
  StockCharacterSelectionScreen::MoveListView listView;
  listView.panel = moveList;
  listView.title = moveTitle;
  for (int i = 0; i < StockCharacterSelectionScreen::kMoveRows; ++i) {
    // Rows go down in steps of 48, with 6 left between them. Row 0 is at 545 and row 10 at 65,
    // just above the Back button, which ends at 60; a row 11 would be at 17 and run into it, so
    // eleven rows are the most that fit.
    auto& row = Make<ui::Text>(scene, "moveRow" + std::to_string(i), moveList.transform(),
                               {30, 545 - 48.0f * static_cast<float>(i)}, {880, 42});
    row.fontSize = 22;
    row.align = ui::TextAlign::Left;
    row.gameObject().SetActive(false);
    listView.rows[static_cast<std::size_t>(i)] = row;
  }
  // Centred in the panel: 405 + 120 + 405 = 930.
  auto& back = MakeButton(scene, "backButton", moveList.transform(), {405, 20}, "Back");
  moveList.Hide();
  (player == 1 ? s.p1MoveList : s.p2MoveList) = listView;
  (player == 1 ? s.p1MoveListBackButton : s.p2MoveListBackButton) = back;
}

}  // namespace

engine::Template<framework::FrameworkScreen> StockSelectionScreenTemplate(
    std::function<void(StockCharacterSelectionScreen&)> configure) {
  // `configure` is captured by value, so the template can be kept and run after this call has
  // returned.
  return {"CharacterSelectionScreen", [configure](engine::Scene& scene) -> framework::FrameworkScreen& {
            auto& root = scene.CreateObject("CharacterSelectionScreen");
            auto& screen = root.AddComponent<StockCharacterSelectionScreen>();
            auto& background = scene.CreateObject("background", &root.transform());
            background.SetActive(false);
            screen.background = background;
            auto& title = Make<ui::Text>(scene, "title", root.transform(), {560, 990}, {800, 70});
            title.text = "Choose your fighter";
            title.fontSize = 48;
            title.align = ui::TextAlign::Center;
            MakeSide(scene, screen, root.transform(), 1);
            MakeSide(scene, screen, root.transform(), 2);
            auto& mirror = Make<ui::Text>(scene, "mirrorMatchText", root.transform(), {560, 600}, {800, 50});
            mirror.fontSize = 30;
            mirror.align = ui::TextAlign::Center;
            mirror.color = {1.0f, 0.85f, 0.35f, 1};
            mirror.gameObject().SetActive(false);
            screen.mirrorMatchText = mirror;
            auto& hint = Make<ui::Text>(scene, "controlsHintText", root.transform(), {60, 20}, {1800, 36});
            hint.fontSize = 22;
            hint.align = ui::TextAlign::Center;
            hint.color = {0.70f, 0.75f, 0.85f, 1};
            screen.controlsHintText = hint;
            // Centred on x = 960 (745 + 430 / 2). The row is created empty, and the screen keeps
            // its transform as the parent for the fighter buttons.
            auto& buttons = Make<ui::LayoutGroup>(scene, "characterButtons", root.transform(), {745, 80}, {430, 120});
            buttons.vertical = false;
            buttons.spacing = 10;
            screen.characterButtons = buttons.transform();
            MakeMoveList(scene, screen, root.transform(), 1);
            MakeMoveList(scene, screen, root.transform(), 2);
            // The default argument is an empty function, and calling that would throw, hence the
            // test.
            if (configure) configure(screen);
            return screen;
          }};
}

}  // namespace selection
