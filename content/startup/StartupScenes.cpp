/*
 * Builds the two scenes of the program's start in code: a login scene with its version check, and
 * the main scene that holds the menus and the fight. Each builder creates objects, hands their
 * texts, panels and buttons to the component that drives them, and wires the presses to that
 * component's operations. Presses go through weak handles, so one that comes after its component
 * is gone does nothing. Settings are read from the launch options and installed as services on the
 * engine before a scene creates its objects. The main scene registers most screens as a name and a
 * builder function, and RegisterStartupScenes puts both scenes in the catalog.
 */
#include "content/startup/StartupScenes.h"

#include "content/Scenes.h"
#include "content/UiElements.h"
#include "content/pictures/BattlePictures.h"
#include "content/selection/SelectionScenes.h"
#include "content/shop/ShopContent.h"
#include "content/startup/MainMenuScreen.h"
#include "content/startup/MainSceneScreens.h"
#include "content/startup/ReplaysScreen.h"
#include "content/startup/WatchScreen.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/matchmaking/MatchSearchScreen.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "online/RealtimeMultiplayerAPI.h"
#include "realtime/RealtimeClient.h"
#include "records/GetSetData.h"
#include "records/LeaderboardScreen.h"
#include "records/MatchResultUpload.h"
#include "records/RealtimeClientNickname.h"
#include "records/RealtimeClientStandIn.h"
#include "services/Application.h"
#include "shop/ShopAccount.h"
#include "startup/AssetBundleDownloader.h"
#include "ui/UI.h"

#ifndef FG_STARTUP_RESOURCES
// The fallback when the build defines no folder of its own: a relative path, used only if the
// "resources" launch option is not given.
#define FG_STARTUP_RESOURCES "resources"
#endif

namespace content {

namespace {

using engine::GameObject;
using engine::Scene;
using engine::Transform;

// The scene owns the new field; callers keep the returned reference only to wire it to the gate.
// The position is relative to `parent`, and the size is the same for each form field so that the
// forms line up.
ui::InputField& AddInput(Scene& s, const char* name, Transform& parent, glm::vec2 at, bool password = false) {
  auto& field = s.CreateObject(name, &parent).AddComponent<ui::InputField>();
  field.position = at;
  field.size = {440, 56};
  field.password = password;
  return field;
}

// A field with its caption on its left.
ui::InputField& AddLabelledInput(Scene& s, const char* name, const char* caption, Transform& parent, float y,
                                 bool password = false) {
  // The caption covers x 40 to 220 and the field 240 to 680, which leaves a gap of 20 between them
  // and stays inside a panel 800 wide. The object's name is the field's name with "Caption" added,
  // "loginUsernameCaption" for example, so the two stay distinct in the scene.
  AddText(s, (std::string(name) + "Caption").c_str(), parent, caption, {40, y}, {180, 56}, 26, ui::TextAlign::Right);
  return AddInput(s, name, parent, {240, y}, password);
}

// The gate's panels: 800 x 600 in the middle of the screen.
ui::Panel& AddPanel(Scene& s, const char* name, Transform& parent) {
  auto& panel = s.CreateObject(name, &parent).AddComponent<ui::Panel>();
  // In a screen of 1920 x 1080 this leaves 560 free on either side and 240 above and below. The
  // warning, login and registration panels all take this same place, so only one of them should be
  // shown at a time.
  panel.position = {560, 240};
  panel.size = {800, 600};
  panel.backdrop = {0.08f, 0.10f, 0.15f, 0.92f};
  // Hidden until the version check has spoken.
  panel.Hide();
  return panel;
}

// Every call reaches the gate through a weak handle: the scene owns it.
template <class F>
auto OnGate(startup::AssetBundleDownloader& gate, F call) {
  // The weak handle and a copy of `call` are stored in the returned function, so the function can
  // outlive both the builder and the gate. The handle is resolved at each press, not when the
  // button is made.
  return [gate = engine::Ref<startup::AssetBundleDownloader>(gate), call] {
    if (auto* g = gate.get()) call(*g);
  };
}

// Shows its line while the gate checks the version, so that a slow site leaves
// a word on the screen rather than an empty one.
class VersionCheckStatus : public engine::Component {
 public:
  // Both handles are filled by BuildStartupScene after the component is added; until then, or once
  // either target is gone, Update leaves everything as it is.
  engine::Ref<startup::AssetBundleDownloader> gate;
  engine::Ref<ui::Text> line;

 protected:
  void Update() override {
    // Asked again at each update, so the line also comes back when a retry starts another check.
    // The component sits on an object of its own, outside the line it switches, so hiding the line
    // does not deactivate the component with it.
    if (gate && line) line->gameObject().SetActive(gate->checkingVersion());
  }
};

// The player's own line and the lines of the list both come from here, so they share one set of
// columns: x 0, 100, 480 and 600, the last ending at 700, the width of the element. The headings
// in BuildLeaderboard repeat these offsets and must change with them. `parent` may be null, as it
// is for the list's lines.
records::UserData& BuildUserLine(Scene& s, const char* name, Transform* parent) {
  GameObject& o = s.CreateObject(name, parent);
  o.AddComponent<ui::Element>().size = {700, 44};
  auto& line = o.AddComponent<records::UserData>();
  line.rankText = AddText(s, "rankText", o.transform(), "-", {0, 0}, {80, 44});
  line.playerText = AddText(s, "playerText", o.transform(), "-", {100, 0}, {360, 44}, 28, ui::TextAlign::Left);
  line.winsText = AddText(s, "winsText", o.transform(), "-", {480, 0}, {100, 44});
  line.lossesText = AddText(s, "lossesText", o.transform(), "-", {600, 0}, {100, 44});
  // The tag left of the local player's line, in the line's own colour.
  auto& mark = s.CreateObject("ownMark", &o.transform()).AddComponent<ui::Image>();
  // The tag lies outside the line's own box: it runs from x -96 to -16, which leaves 16 before the
  // rank. With 6 below and a height of 32 it is centred in the line's 44.
  mark.position = {-96, 6};
  mark.size = {80, 32};
  // Read once, while the line is built; a later change of the line's ownColor does not reach the
  // tag by itself.
  mark.color = line.ownColor;
  AddText(s, "ownMarkText", mark.transform(), "You", {0, 0}, {80, 32}, 22).color = {0.10f, 0.08f, 0.02f, 1};
  // Hidden from the start, since the builder does not know whose line this will be. The line
  // receives the object as ownMark to switch it on.
  mark.gameObject().SetActive(false);
  line.ownMark = mark.gameObject();
  return line;
}

// Each menu button calls one operation of the menu through a weak handle.
template <class F>
void AddMenuButton(Scene& s, MainMenuScreen& menu, Transform& parent, const char* name, const char* label, float y,
                   F call) {
  // The buttons are 400 wide from x 760, so their middle is at 960, the middle of the screen.
  // Callers step `y` by 80, which leaves 16 between buttons 64 high.
  AddButton(s, name, parent, label, {760, y},
            [menu = engine::Ref<MainMenuScreen>(menu), call] {
              if (auto* m = menu.get()) call(*m);
            },
            {400, 64});
}

// The menu's root holds two groups, menuButtons and versusChoice, and the menu component gets both
// so that it can swap them. The title, the player's name and the number online hang on the root
// itself and so stay visible whichever group is shown.
framework::FrameworkScreen& BuildMainMenu(Scene& s) {
  GameObject& root = s.CreateObject("MainMenu");
  auto& menu = root.AddComponent<MainMenuScreen>();
  AddText(s, "title", root.transform(), "Main Menu", {560, 880}, {800, 100}, 72);
  menu.playerName = AddText(s, "playerName", root.transform(), "", {560, 810}, {800, 56}, 36);
  menu.playersOnlineText = AddText(s, "playersOnlineText", root.transform(), "", {560, 760}, {800, 44}, 26);
  using framework::GameMode;
  using framework::VersusPlayers;
  GameObject& buttons = s.CreateObject("menuButtons", &root.transform());
  Transform& b = buttons.transform();
  menu.menuButtons = buttons;
  AddMenuButton(s, menu, b, "storyButton", "Story", 640,
                [](MainMenuScreen& m) { m.StartGameMode(GameMode::StoryMode); });
  AddMenuButton(s, menu, b, "versusButton", "Versus", 560, [](MainMenuScreen& m) { m.ShowVersusChoice(); });
  AddMenuButton(s, menu, b, "trainingButton", "Training", 480,
                [](MainMenuScreen& m) { m.StartGameMode(GameMode::TrainingRoom); });
  AddMenuButton(s, menu, b, "onlineButton", "Online", 400, [](MainMenuScreen& m) { m.OpenOnlinePlay(); });
  // Made with AddButton because AddMenuButton fixes the place and width. It shares the row of
  // "Online": that button ends at x 1160, and this one starts 40 further right.
  AddButton(s, "watchButton", b, "Watch", {1200, 400},
            [menu = engine::Ref<MainMenuScreen>(menu)] {
              if (auto* m = menu.get()) m->OpenWatch();
            },
            {200, 64});
  AddMenuButton(s, menu, b, "leaderboardButton", "Leaderboard", 320, [](MainMenuScreen& m) { m.OpenLeaderboard(); });
  AddMenuButton(s, menu, b, "shopButton", "Shop", 240, [](MainMenuScreen& m) { m.OpenShop(); });
  AddMenuButton(s, menu, b, "replaysButton", "Replays", 160, [](MainMenuScreen& m) { m.OpenReplays(); });
  AddMenuButton(s, menu, b, "quitButton", "Quit", 80, [](MainMenuScreen& m) { m.Quit(); });

  // Versus asks who plays: a player against the computer, two players, or the computer on both sides.
  GameObject& choice = s.CreateObject("versusChoice", &root.transform());
  Transform& c = choice.transform();
  AddText(s, "versusTitle", c, "Versus", {560, 680}, {800, 70}, 48);
  AddMenuButton(s, menu, c, "versusComputerButton", "Versus computer", 560,
                [](MainMenuScreen& m) { m.StartVersus(VersusPlayers::AgainstComputer); });
  AddMenuButton(s, menu, c, "twoPlayersButton", "Two players", 480,
                [](MainMenuScreen& m) { m.StartVersus(VersusPlayers::TwoPlayers); });
  AddMenuButton(s, menu, c, "computerVsComputerButton", "Computer vs computer", 400,
                [](MainMenuScreen& m) { m.StartVersus(VersusPlayers::ComputerAgainstComputer); });
  AddMenuButton(s, menu, c, "versusBackButton", "Back", 280, [](MainMenuScreen& m) { m.CloseVersusChoice(); });
  // The choice has buttons at the same places as the main group, at y 560, 480 and 400, so the two
  // must not be active together. The menu opens with the main group.
  choice.SetActive(false);
  menu.versusChoice = choice;
  return menu;
}

framework::FrameworkScreen& BuildSearchMatch(Scene& s) {
  GameObject& root = s.CreateObject("SearchMatch");
  auto& screen = root.AddComponent<framework::MatchSearchScreen>();
  AddText(s, "searchText", root.transform(), "Searching for an opponent", {360, 510}, {1200, 60}, 40);
  AddButton(s, "cancelButton", root.transform(), "Cancel", {840, 380},
            [screen = engine::Ref<framework::MatchSearchScreen>(screen)] {
              if (screen) screen->Cancel();
            });
  return screen;
}

framework::FrameworkScreen& BuildConnectionLost(Scene& s) {
  GameObject& root = s.CreateObject("ConnectionLost");
  auto& screen = root.AddComponent<ConnectionLostScreen>();
  // Left empty here; the screen holds the text so that the reason can be filled in when the
  // connection is lost.
  screen.messageText = AddText(s, "messageText", root.transform(), "", {160, 580}, {1600, 60}, 38);
  AddButton(s, "backButton", root.transform(), "Main Menu", {840, 400},
            [screen = engine::Ref<ConnectionLostScreen>(screen)] {
              if (screen) screen->BackToMainMenu();
            });
  return screen;
}

// Everything in the table hangs on x 610: with a width of 700 it is centred at 960. From the top
// come the info line at y 880, the headings at 830, the player's own line at 780, and the list
// from 730 down to 130.
framework::FrameworkScreen& BuildLeaderboard(Scene& s) {
  GameObject& root = s.CreateObject("Leaderboard");
  auto& screen = root.AddComponent<records::DefaultLeaderboardScreen>();
  screen.selectSound = framework::MakeClip("menu_select");
  screen.cancelSound = framework::MakeClip("menu_cancel");
  screen.moveCursorSound = framework::MakeClip("menu_move");
  screen.onLoadSound = framework::MakeClip("leaderboard_open");
  screen.music = framework::MakeClip("leaderboard_theme");
  screen.stopPreviousSoundEffectsOnLoad = true;
  AddText(s, "title", root.transform(), "Leaderboard", {560, 920}, {800, 90}, 60);
  GameObject& info = s.CreateObject("info", &root.transform());
  AddText(s, "infoText", info.transform(), "Your line appears once you are on the leaderboard", {360, 880}, {1200, 44},
          26);
  screen.info = info;
  // The columns' headings, over the player's own line and the list.
  GameObject& headings = s.CreateObject("headings", &root.transform());
  // The element gives the headings a common origin, so the offsets of the texts below can be the
  // very ones BuildUserLine uses for its columns.
  headings.AddComponent<ui::Element>().position = {610, 830};
  const glm::vec4 grey{0.7f, 0.75f, 0.85f, 1};
  AddText(s, "rankHeading", headings.transform(), "Rank", {0, 0}, {80, 40}, 24).color = grey;
  AddText(s, "playerHeading", headings.transform(), "Player", {100, 0}, {360, 40}, 24, ui::TextAlign::Left).color =
      grey;
  AddText(s, "winsHeading", headings.transform(), "Wins", {480, 0}, {100, 40}, 24).color = grey;
  AddText(s, "lossesHeading", headings.transform(), "Losses", {600, 0}, {100, 40}, 24).color = grey;
  screen.localUserData = BuildUserLine(s, "localUserData", &root.transform());
  // The lookup finds an element because BuildUserLine adds one to the same object as the line. The
  // position is set here and not there, since the list's lines are not placed by hand.
  screen.localUserData->gameObject().GetComponent<ui::Element>()->position = {610, 780};
  auto& anchor = s.CreateObject("contentAnchor", &root.transform()).AddComponent<ui::LayoutGroup>();
  anchor.position = {610, 130};
  anchor.size = {700, 600};
  anchor.spacing = 4;
  screen.contentAnchor = anchor;
  // Not a finished object but a name and a function that builds a new line in the scene it is
  // given. The line comes without a parent, so whoever calls the function must put it under the
  // anchor.
  screen.userdataPrefab = {"UserData",
                           [](Scene& sc) -> records::UserData& { return BuildUserLine(sc, "UserData", nullptr); }};
  auto& back = AddButton(s, "cancelButton", root.transform(), "Back", {840, 60},
                         [screen = engine::Ref<records::DefaultLeaderboardScreen>(screen)] {
                           if (screen) screen->GoToMainMenuScreen();
                         });
  screen.cancelButton = back;
  return screen;
}

framework::FrameworkScreen& BuildWatch(Scene& s) {
  GameObject& root = s.CreateObject("Watch");
  auto& screen = root.AddComponent<WatchScreen>();
  AddText(s, "title", root.transform(), "Watch a match", {560, 920}, {800, 90}, 60);
  screen.messageText = AddText(s, "messageText", root.transform(), "", {160, 840}, {1600, 44}, 28);
  // The row and Back buttons keep copies of this weak handle, because they are pressed long after
  // the builder has returned and its local reference `screen` is gone.
  const engine::Ref<WatchScreen> self(screen);
  AddListRows(
      s, root.transform(), "matchRow", 10,
      [self](std::size_t i) {
        if (auto* sc = self.get()) sc->Watch(i);
      },
      [&screen](ui::Button& row) {
        // The button and its label are added together, so one index means the same line in `rows`
        // and in `rowTexts`. Keep the two in step when changing this.
        screen.rows.emplace_back(row);
        screen.rowTexts.emplace_back(LabelOf(row));
      });
  AddButton(s, "backButton", root.transform(), "Back", {840, 60}, [self] {
    if (auto* sc = self.get()) sc->BackToMainMenu();
  });
  return screen;
}

}  // namespace

// The order matters: the site's address is settled first because the account service and the
// advertised address take their defaults from it. With a site ending in "play/", the accounts
// default to "play/accounts/"; with no site, the accounts' default stays empty too and does not
// become a bare "accounts/".
startup::GameSettings StartupSettingsFrom(const LaunchOptions* options) {
  // Stands in when the engine has no launch options, so that each setting takes its default. It
  // must live as long as `o`, which may refer to it until the function returns.
  const LaunchOptions none;
  const LaunchOptions& o = options ? *options : none;
  startup::GameSettings settings;
  settings.gameSiteAddress = startup::WithTrailingSlash(o.Get("site"));
  settings.accountServiceAddress = startup::WithTrailingSlash(
      o.Get("accounts", settings.gameSiteAddress.empty() ? "" : settings.gameSiteAddress + "accounts/"));
  settings.advertisedSiteAddress = o.Get("advertised", settings.gameSiteAddress);
  settings.readyAnswer = o.Get("ready-answer", std::string(startup::kDefaultReadyAnswer));
  settings.caFile = o.Get("ca");
  // An empty "data-dir" counts as not given and leads to the default folder, not to an empty path.
  const std::string data = o.Get("data-dir");
  settings.dataFolder = data.empty() ? startup::DefaultDataFolder() : std::filesystem::path(data);
  settings.resourceFolder = o.Get("resources", FG_STARTUP_RESOURCES);
  return settings;
}

// The gate is created first and its fields are filled in as the canvas is built, because the
// buttons need a handle to it. The panels start hidden, so at first only the game's title and the
// line about the connection can be seen.
void BuildStartupScene(Scene& s) {
  engine::Engine& engine = s.engine();
  startup::InstallPlatformServices(engine, StartupSettingsFrom(engine.Service<LaunchOptions>()));

  auto& gate = s.CreateObject("AssetBundleDownloader").AddComponent<startup::AssetBundleDownloader>();
  GameObject& canvas = s.CreateObject("Canvas");
  AddText(s, "gameTitle", canvas.transform(), kGameTitle, {560, 880}, {800, 120}, 88);

  auto& status = s.CreateObject("VersionCheckStatus").AddComponent<VersionCheckStatus>();
  status.gate = gate;
  status.line = AddText(s, "checkingMessage", canvas.transform(), "Connecting to the game's web site...", {560, 510},
                        {800, 60}, 36);

  ui::Panel& warning = AddPanel(s, "warningPanel", canvas.transform());
  gate.warningPanel = warning;
  gate.warningMessage = AddText(s, "warningMessage", warning.transform(), "", {40, 260}, {720, 160}, 30);
  // A site that did not answer may answer the next time: Retry beside Quit.
  AddButton(s, "retryButton", warning.transform(), "Retry", {140, 80}, OnGate(gate, [](auto& g) { g.RetryButton(); }));
  AddButton(s, "quitButton", warning.transform(), "Quit", {420, 80}, OnGate(gate, [](auto& g) { g.QuitButton(); }));

  // Both forms sit under this group, while the warning panel is a child of the canvas. What the
  // gate does to the group therefore leaves Retry and Quit alone.
  GameObject& forms = s.CreateObject("canvasGroup", &canvas.transform());
  gate.canvasGroup = forms.AddComponent<ui::ControlGroup>();

  ui::Panel& login = AddPanel(s, "loginPanel", forms.transform());
  gate.loginPanel = login;
  AddText(s, "loginTitle", login.transform(), "Login", {0, 500}, {800, 80}, 52);
  gate.loginUsername = AddLabelledInput(s, "loginUsername", "Name", login.transform(), 400);
  gate.loginPassword = AddLabelledInput(s, "loginPassword", "Password", login.transform(), 320, true);
  gate.loginMessage = AddText(s, "loginMessage", login.transform(), "", {40, 266}, {720, 48}, 28);
  gate.loginReason = AddText(s, "loginReason", login.transform(), "", {40, 226}, {720, 36}, 24);
  gate.loginReason->color = {1.0f, 0.72f, 0.68f, 1};
  auto& loginButton = AddButton(s, "loginButton", login.transform(), "Login", {140, 150},
                                OnGate(gate, [](auto& g) { g.StartLogin(); }));
  // Both fields name the same button, so submitting from either does just what pressing Login
  // does. The button has to exist first, which is why this comes after it.
  gate.loginUsername->submitButton = loginButton;
  gate.loginPassword->submitButton = loginButton;
  // The way to the registration form is the scene's, not an operation of the gate.
  AddButton(s, "showRegisterButton", login.transform(), "Register", {420, 150}, OnGate(gate, [](auto& g) {
              // Both panels are looked up at the press, not now: registerPanel is only assigned
              // further down, which is early enough because no press can come before the builder
              // has returned.
              g.registerPanel->Show();
              g.loginPanel->Hide();
            }));
  AddButton(s, "loginQuitButton", login.transform(), "Quit", {280, 50}, OnGate(gate, [](auto& g) { g.QuitButton(); }));

  ui::Panel& reg = AddPanel(s, "registerPanel", forms.transform());
  gate.registerPanel = reg;
  AddText(s, "registerTitle", reg.transform(), "Create Account", {0, 500}, {800, 80}, 52);
  gate.registerUsername = AddLabelledInput(s, "registerUsername", "Name", reg.transform(), 410);
  gate.registerEmail = AddLabelledInput(s, "registerEmail", "Email", reg.transform(), 335);
  gate.registerPassword = AddLabelledInput(s, "registerPassword", "Password", reg.transform(), 260, true);
  gate.registerMessage = AddText(s, "registerMessage", reg.transform(), "", {40, 185}, {720, 56}, 28);
  auto& create = AddButton(s, "registerButton", reg.transform(), "Create", {140, 80},
                           OnGate(gate, [](auto& g) { g.StartRegister(); }));
  // The three handles were filled just above, so each gives a live field here; the loop must stay
  // below those assignments and below the Create button.
  for (ui::InputField* f : {gate.registerUsername.get(), gate.registerEmail.get(), gate.registerPassword.get()})
    f->submitButton = create;
  AddButton(s, "backButton", reg.transform(), "Back", {420, 80}, OnGate(gate, [](auto& g) { g.BackButton(); }));
}

// The flow is set up here but its screens are not built: the builder stores how to make them, then
// adds the records and the shop account, and last the component that starts the scene.
void BuildMainScene(Scene& s) {
  engine::Engine& engine = s.engine();
  // Installed here as well as in the startup scene, so that the main scene has its services even
  // when it is the first one loaded.
  startup::InstallPlatformServices(engine, StartupSettingsFrom(engine.Service<LaunchOptions>()));
  // The local player's nickname lives in the realtime client the runner
  // installed; without one (a scene run with no service) in a stand-in.
  if (!engine.Service<records::NicknameAccess>()) {
    // Reached only when no nickname access is installed yet, so one provided beforehand is kept.
    // The choice is made once, at this moment: a realtime client must be installed before the
    // scene is built to be used here.
    if (engine.Service<realtime::RealtimeClient>())
      engine.SetService<records::NicknameAccess>(std::make_shared<records::RealtimeClientNickname>(engine));
    else
      engine.SetService<records::NicknameAccess>(std::make_shared<records::RealtimeClientStandIn>());
  }

  GameObject& canvas = s.CreateObject("Canvas");
  auto& flow = s.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  flow.canvas = canvas.transform();
  flow.config.networkService = 1;
  flow.config.hostingService = 0;
  // The version label of the realtime service: only the same game of the same
  // version meets in a lobby.
  flow.config.gameName = std::string(kRealtimeGameName) + "-" + std::string(services::Application::Version());
  flow.config.languages = {EnglishBattlePictures()};
  InstallPictureLooks(engine);
  // Character selection, stage selection and the story opening with the fight's roster.
  AddSelectionScreens(flow);
  AddShopScreen(flow);
  // Each entry pairs a name with a function that takes the scene and returns the screen. A new
  // screen needs its entry here, under its own ScreenId, besides its builder.
  flow.screens[framework::ScreenId::MainMenu] = {"MainMenu", &BuildMainMenu};
  flow.screens[framework::ScreenId::Leaderboard] = {"Leaderboard", &BuildLeaderboard};
  flow.screens[framework::ScreenId::SearchMatch] = {"SearchMatch", &BuildSearchMatch};
  flow.screens[framework::ScreenId::ConnectionLost] = {"ConnectionLost", &BuildConnectionLost};
  flow.screens[framework::ScreenId::Battle] = {"Battle", &BuildBattleScreen};
  flow.screens[framework::ScreenId::Replays] = {"Replays", &BuildReplaysScreen};
  flow.screens[framework::ScreenId::Watch] = {"Watch", &BuildWatch};
  auto& backends = flow.gameObject().AddComponent<framework::NetworkBackends>();
  // Stored, not called: the backend is created when the factory runs, as a component of the holder
  // it is given. The returned reference is therefore valid only as long as that component exists.
  backends.onlineBackendFactory = [](GameObject& holder) -> framework::MultiplayerBackend& {
    return holder.AddComponent<online::RealtimeMultiplayerAPI>();
  };

  auto& recordsObject = s.CreateObject("GetSetData");
  recordsObject.AddComponent<records::GetSetData>();
  recordsObject.AddComponent<records::MatchResultUpload>();
  // What the account owns, from the site at every start, for the selection screen's locks.
  recordsObject.AddComponent<shop::ShopAccount>();
  // Created last, when the flow has its configuration, screens and backend factory and the records
  // object has its components, so whatever it starts finds them in place.
  s.CreateObject("MainSceneStart").AddComponent<MainSceneStart>();
}

// Hands over the builder functions only; calling this builds no scene and installs no service.
void RegisterStartupScenes(engine::SceneCatalog& catalog) {
  catalog.Add("startup", 0, &BuildStartupScene);
  catalog.Add("main", 1, &BuildMainScene);
}

}  // namespace content
