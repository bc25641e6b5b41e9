/*
 * Builds the "selection" scene and the screens it moves through. The scene builder creates the
 * framework and its canvas, fills the framework's rosters and screen table, sets the game mode and
 * only then shows the character selection, which relies on all of these. The table holds functions
 * that construct a screen when called: they create the objects, hand over the shared menu sounds
 * and store the elements in the screen's fields, through which the screen's own code later reaches
 * them.
 */
#include "content/selection/SelectionScenes.h"

#ifdef FG_SELECTION_WITH_FIGHT
#include "content/fight/CpuLevelChoice.h"
#include "content/fight/FightContent.h"
#include "framework/fight/FighterController.h"
#endif

#include "content/LaunchOptions.h"
#include "content/Scenes.h"
#include "content/pictures/BattlePictures.h"
#include "content/selection/SelectionFlowScreens.h"
#include "content/selection/SelectionRoster.h"
#ifdef FG_SELECTION_WITH_FIGHT
#include "content/selection/StoryScreen.h"
#endif
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "selection/StockSelectionLayout.h"
#include "shop/SelectionLocks.h"

namespace content {

namespace {

// One set of clips for the character selection, the stage selection and the main menu, so that the
// same action sounds alike in all three.
struct MenuSounds {
  framework::AudioClipPtr moveCursor = framework::MakeClip("cursor_move");
  framework::AudioClipPtr select = framework::MakeClip("select");
  framework::AudioClipPtr cancel = framework::MakeClip("cancel");
};

// At reference-screen pixels (y up) from the screen's bottom-left corner.
template <class T>
T& MakeUi(engine::Scene& scene, const std::string& name, engine::Transform& parent, glm::vec2 at, glm::vec2 size) {
  auto& ui = scene.CreateObject(name, &parent).AddComponent<T>();
  ui.position = at;
  ui.size = size;
  return ui;
}

// Puts the text on the given object itself, not on a child, so a button and its caption are
// components of one object.
ui::Text& Label(engine::GameObject& object, std::string text, int fontSize) {
  auto& label = object.AddComponent<ui::Text>();
  label.text = std::move(text);
  label.fontSize = fontSize;
  return label;
}

}  // namespace

// The comparison is exact: "Story" with a capital is unknown and ends in versus mode with the
// warning.
framework::GameMode SelectionGameMode(const std::string& mode, const engine::Log& log) {
  if (mode == "story") return framework::GameMode::StoryMode;
  if (mode == "versus") return framework::GameMode::VersusMode;
  if (mode == "training") return framework::GameMode::TrainingRoom;
  log.Warning("selection: unknown mode '" + mode + "' (story, versus or training); versus mode is used");
  return framework::GameMode::VersusMode;
}

// Only fills tables; no screen is built here. The functions stored below outlive this call, so
// they capture the sounds by value; a reference to the local would dangle.
void AddSelectionScreens(framework::FightFramework& fw) {
  // The three modes get copies of one list whose pointers lead to the same definitions, so a
  // change to a fighter in one mode shows in the others.
  const auto roster = SelectionRoster();
  fw.config.storyModeCharacters = roster;
  fw.config.trainingModeCharacters = roster;
  fw.config.versusModeCharacters = roster;
  const MenuSounds sounds;

  fw.screens[framework::ScreenId::CharacterSelection] =
      selection::StockSelectionScreenTemplate([sounds](selection::StockCharacterSelectionScreen& s) {
        s.moveCursorSound = sounds.moveCursor;
        s.selectSound = sounds.select;
        s.cancelSound = sounds.cancel;
        // The two sides start on different fighters: with the placeholder roster, Vela for side 1
        // and Mirou for side 2.
        s.defaultCharacterPlayer1 = 0;
        s.defaultCharacterPlayer2 = 1;
        s.onLoadSound = framework::MakeClip("selection_load");
        s.music = framework::MakeClip("selection_theme");
        // The three-dimensional display's models stand at the sides' anchors,
        // 1.5 to either side of the screen; this camera sees both whole. It
        // belongs to the screen, so it goes with it, and the fight after the
        // selection brings the camera of its stage.
        auto& camera = s.scene().CreateObject("ModelCamera", &s.transform());
        camera.tag = "MainCamera";
        camera.transform().SetLocalPosition({0, 1.0f, -4.6f});
        // The quaternion is made from Euler angles in radians, hence the conversion of the tilt of
        // 4 degrees about the x axis.
        camera.transform().SetLocalRotation(glm::quat(glm::radians(glm::vec3(4, 0, 0))));
        camera.AddComponent<engine::Camera>().fieldOfView = 40;
        // What the shop still sells shows locked, with its price, and cannot be confirmed.
        s.gameObject().AddComponent<shop::SelectionLocks>();
#ifdef FG_SELECTION_WITH_FIGHT
        // The move list's lines, as the pause menu's: from the moves the fight runs.
        s.moveListOf = [](const framework::FighterDefinition& fighter, bool withWeapon) {
          std::vector<std::string> lines;
          for (const auto& move : ListedMoves(fighter, withWeapon)) lines.push_back(framework::DescribeMove(move));
          return lines;
        };
#endif
      });

  fw.screens[framework::ScreenId::StageSelection] = {
      "StageSelectionScreen", [sounds](engine::Scene& scene) -> framework::FrameworkScreen& {
        auto& root = scene.CreateObject("StageSelectionScreen");
        auto& s = root.AddComponent<StageSelectionScreen>();
        s.moveCursorSound = sounds.moveCursor;
        s.selectSound = sounds.select;
        s.cancelSound = sounds.cancel;
        // The title, name, preview and button share a centre line at x = 960, each starting half
        // its width to the left: 560 + 400, 460 + 500, 660 + 300 and 810 + 150. Change a width and
        // its x has to follow.
        auto& title = MakeUi<ui::Text>(scene, "title", root.transform(), {560, 900}, {800, 90});
        title.text = "Choose the stage";
        title.fontSize = 56;
        title.align = ui::TextAlign::Center;
        auto& name = MakeUi<ui::Text>(scene, "stageNameText", root.transform(), {460, 600}, {1000, 80});
        name.fontSize = 52;
        name.align = ui::TextAlign::Center;
        // The screen reaches its elements only through these fields and skips an unset one
        // silently, so a forgotten assignment shows up as a blank name or a dead button, not as an
        // error.
        s.stageNameText = name;
        auto& preview = MakeUi<ui::Image>(scene, "stagePreview", root.transform(), {660, 520}, {600, 240});
        s.stagePreview = preview;
        // Replaces the position given at creation, which would overlap the preview. The preview
        // covers y 520 to 760, so the name at 780 to 860 fits between it and the title at 900.
        name.position = {460, 780};
        auto& start = MakeUi<ui::Button>(scene, "startFightButton", root.transform(), {810, 420}, {300, 72});
        Label(start.gameObject(), "Fight", 34);
        s.startFightButton = start;
#ifdef FG_SELECTION_WITH_FIGHT
        // Against the computer (not in versus, not online): its level first.
        auto& cpu = AddCpuLevelChoice(scene, root.transform(), {570, 220});
        cpu.arrowKeys = false;  // the arrows choose the stage here
        // OnShow switches this element on or off by game mode. Without the fight the field stays
        // empty and OnShow passes over it.
        s.cpuLevelChoice = cpu;
#endif
        return s;
      }};

#ifdef FG_SELECTION_WITH_FIGHT
  AddStoryScreen(fw);
#endif

  fw.screens[framework::ScreenId::MainMenu] = {
      "MainMenuScreen", [sounds](engine::Scene& scene) -> framework::FrameworkScreen& {
        auto& root = scene.CreateObject("MainMenuScreen");
        auto& s = root.AddComponent<SelectionMainMenuScreen>();
        s.moveCursorSound = sounds.moveCursor;
        s.selectSound = sounds.select;
        s.cancelSound = sounds.cancel;
        auto& start = MakeUi<ui::Button>(scene, "startButton", root.transform(), {660, 500}, {600, 80});
        Label(start.gameObject(), "Character selection", 36);
        // OnShow subscribes to this button to open the character selection, so it must be set
        // before the screen is shown.
        s.startButton = start;
        return s;
      }};
}

void BuildSelectionScene(engine::Scene& scene) {
  // Gets the tag but no Camera component here; the camera that sees the fighters' models comes
  // with the character selection screen.
  auto& camera = scene.CreateObject("Main Camera");
  camera.tag = "MainCamera";
  auto& fw = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  auto& canvas = scene.CreateObject("Canvas", &fw.transform());
  fw.canvas = canvas.transform();
  InstallPictureLooks(scene.engine());
  AddSelectionScreens(fw);
  // The service may be absent, as in a program that registers no launch options; versus is then
  // used, without a warning because it is a known mode.
  const auto* options = scene.engine().Service<LaunchOptions>();
  fw.gameMode = SelectionGameMode(options ? options->Get("mode", "versus") : "versus", scene.engine().log());
  fw.ShowScreen(framework::ScreenId::CharacterSelection);
}

// The name is the one LoadScene takes; the scene is not built at this point.
void RegisterSelectionScenes(engine::SceneCatalog& catalog) { catalog.Add("selection", 30, BuildSelectionScene); }

}  // namespace content
