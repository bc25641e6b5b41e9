#include "content/startup/StartupScenes.h"

#include "content/Scenes.h"
#include "content/selection/SelectionScenes.h"
#include "content/shop/ShopContent.h"
#include "content/startup/MainMenuScreen.h"
#include "content/startup/MainSceneScreens.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "framework/matchmaking/MatchSearchScreen.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "online/RealtimeMultiplayerAPI.h"
#include "platform/services/Application.h"
#include "realtime/RealtimeClient.h"
#include "records/GetSetData.h"
#include "records/LeaderboardScreen.h"
#include "records/RealtimeClientNickname.h"
#include "records/RealtimeClientStandIn.h"
#include "startup/AssetBundleDownloader.h"
#include "ui/UI.h"

#ifndef FG_STARTUP_RESOURCES
#define FG_STARTUP_RESOURCES "resources"
#endif

namespace content {

namespace {

using engine::GameObject;
using engine::Scene;
using engine::Transform;

ui::Text& AddText(Scene& s, const char* name, Transform& parent, std::string text, glm::vec2 at,
                  glm::vec2 size = {600, 40}) {
  auto& t = s.CreateObject(name, &parent).AddComponent<ui::Text>();
  t.text = std::move(text);
  t.position = at;
  t.size = size;
  return t;
}

ui::InputField& AddInput(Scene& s, const char* name, Transform& parent, glm::vec2 at, bool password = false) {
  auto& field = s.CreateObject(name, &parent).AddComponent<ui::InputField>();
  field.position = at;
  field.size = {400, 40};
  field.password = password;
  return field;
}

template <class F>
ui::Button& AddButton(Scene& s, const char* name, Transform& parent, const char* label, glm::vec2 at, F&& onClick) {
  GameObject& o = s.CreateObject(name, &parent);
  auto& button = o.AddComponent<ui::Button>();
  button.position = at;
  button.size = {200, 48};
  AddText(s, "label", o.transform(), label, {0, 0}, {200, 48});
  button.onClick.Subscribe(std::forward<F>(onClick));
  return button;
}

ui::Panel& AddPanel(Scene& s, const char* name, Transform& parent) {
  auto& panel = s.CreateObject(name, &parent).AddComponent<ui::Panel>();
  panel.size = {800, 600};
  // Hidden until the version check has spoken.
  panel.Hide();
  return panel;
}

// Every call reaches the gate through a weak handle: the scene owns it.
template <class F>
auto OnGate(startup::AssetBundleDownloader& gate, F call) {
  return [gate = engine::Ref<startup::AssetBundleDownloader>(gate), call] {
    if (auto* g = gate.get()) call(*g);
  };
}

records::UserData& BuildUserLine(Scene& s, const char* name, Transform* parent) {
  GameObject& o = s.CreateObject(name, parent);
  o.AddComponent<ui::Element>().size = {700, 40};
  auto& line = o.AddComponent<records::UserData>();
  line.rankText = AddText(s, "rankText", o.transform(), "-", {0, 0}, {80, 40});
  line.playerText = AddText(s, "playerText", o.transform(), "-", {100, 0}, {360, 40});
  line.winsText = AddText(s, "winsText", o.transform(), "-", {480, 0}, {100, 40});
  line.lossesText = AddText(s, "lossesText", o.transform(), "-", {600, 0}, {100, 40});
  return line;
}

// Each menu button calls one operation of the menu through a weak handle.
template <class F>
void AddMenuButton(Scene& s, MainMenuScreen& menu, const char* name, const char* label, float y, F call) {
  AddButton(s, name, menu.transform(), label, {0, y}, [menu = engine::Ref<MainMenuScreen>(menu), call] {
    if (auto* m = menu.get()) call(*m);
  });
}

framework::FrameworkScreen& BuildMainMenu(Scene& s) {
  GameObject& root = s.CreateObject("MainMenu");
  auto& menu = root.AddComponent<MainMenuScreen>();
  AddText(s, "title", root.transform(), "Main Menu", {0, 300});
  menu.playerName = AddText(s, "playerName", root.transform(), "", {0, 240});
  menu.playersOnlineText = AddText(s, "playersOnlineText", root.transform(), "", {0, 200});
  using framework::GameMode;
  AddMenuButton(s, menu, "storyButton", "Story", 140, [](MainMenuScreen& m) { m.StartGameMode(GameMode::StoryMode); });
  AddMenuButton(s, menu, "versusButton", "Versus", 80, [](MainMenuScreen& m) { m.StartGameMode(GameMode::VersusMode); });
  AddMenuButton(s, menu, "trainingButton", "Training", 20,
                [](MainMenuScreen& m) { m.StartGameMode(GameMode::TrainingRoom); });
  AddMenuButton(s, menu, "onlineButton", "Online", -40, [](MainMenuScreen& m) { m.OpenOnlinePlay(); });
  AddMenuButton(s, menu, "leaderboardButton", "Leaderboard", -100, [](MainMenuScreen& m) { m.OpenLeaderboard(); });
  AddMenuButton(s, menu, "shopButton", "Shop", -160, [](MainMenuScreen& m) { m.OpenShop(); });
  return menu;
}

framework::FrameworkScreen& BuildSearchMatch(Scene& s) {
  GameObject& root = s.CreateObject("SearchMatch");
  auto& screen = root.AddComponent<framework::MatchSearchScreen>();
  AddText(s, "searchText", root.transform(), "Searching for an opponent", {0, 100});
  return screen;
}

framework::FrameworkScreen& BuildConnectionLost(Scene& s) {
  GameObject& root = s.CreateObject("ConnectionLost");
  auto& screen = root.AddComponent<ConnectionLostScreen>();
  screen.messageText = AddText(s, "messageText", root.transform(), "", {0, 100}, {800, 40});
  AddButton(s, "backButton", root.transform(), "Main Menu", {0, -100},
            [screen = engine::Ref<ConnectionLostScreen>(screen)] {
              if (screen) screen->BackToMainMenu();
            });
  return screen;
}

// The fight's battle display with the players' nicknames and the round trip above it.
framework::FrameworkScreen& BuildBattle(Scene& s) {
  GameObject& root = s.CreateObject("Battle");
  auto& screen = root.AddComponent<BattleScreen>();
  screen.battleDisplay = root.AddComponent<framework::BattleDisplay>();
  screen.p1NicknameText = AddText(s, "p1NicknameText", root.transform(), "", {-600, 500}, {380, 30});
  screen.p2NicknameText = AddText(s, "p2NicknameText", root.transform(), "", {600, 500}, {380, 30});
  screen.pingText = AddText(s, "pingText", root.transform(), "", {0, 500}, {200, 30});
  AddButton(s, "quitButton", root.transform(), "Quit", {0, -500}, [screen = engine::Ref<BattleScreen>(screen)] {
    if (screen) screen->Quit();
  });
  return screen;
}

framework::FrameworkScreen& BuildLeaderboard(Scene& s) {
  GameObject& root = s.CreateObject("Leaderboard");
  auto& screen = root.AddComponent<records::DefaultLeaderboardScreen>();
  screen.selectSound = framework::MakeClip("menu_select");
  screen.cancelSound = framework::MakeClip("menu_cancel");
  screen.moveCursorSound = framework::MakeClip("menu_move");
  screen.onLoadSound = framework::MakeClip("leaderboard_open");
  screen.music = framework::MakeClip("leaderboard_theme");
  screen.stopPreviousSoundEffectsOnLoad = true;
  AddText(s, "title", root.transform(), "Leaderboard", {0, 320});
  GameObject& info = s.CreateObject("info", &root.transform());
  AddText(s, "infoText", info.transform(), "Your line appears once you are on the leaderboard", {0, 260});
  screen.info = info;
  screen.localUserData = BuildUserLine(s, "localUserData", &root.transform());
  screen.localUserData->gameObject().GetComponent<ui::Element>()->position = {0, 200};
  auto& anchor = s.CreateObject("contentAnchor", &root.transform()).AddComponent<ui::LayoutGroup>();
  anchor.position = {0, 140};
  anchor.size = {700, 600};
  anchor.spacing = 4;
  screen.contentAnchor = anchor;
  screen.userdataPrefab = {"UserData", [](Scene& sc) -> records::UserData& {
                             return BuildUserLine(sc, "UserData", nullptr);
                           }};
  auto& back = AddButton(s, "cancelButton", root.transform(), "Back", {0, -320},
                         [screen = engine::Ref<records::DefaultLeaderboardScreen>(screen)] {
                           if (screen) screen->GoToMainMenuScreen();
                         });
  screen.cancelButton = back;
  return screen;
}

}  // namespace

startup::GameSettings StartupSettingsFrom(const LaunchOptions* options) {
  const LaunchOptions none;
  const LaunchOptions& o = options ? *options : none;
  startup::GameSettings settings;
  settings.gameSiteAddress = startup::WithTrailingSlash(o.Get("site"));
  settings.accountServiceAddress = startup::WithTrailingSlash(
      o.Get("accounts", settings.gameSiteAddress.empty() ? "" : settings.gameSiteAddress + "accounts/"));
  settings.advertisedSiteAddress = o.Get("advertised", settings.gameSiteAddress);
  settings.readyAnswer = o.Get("ready-answer", std::string(startup::kDefaultReadyAnswer));
  settings.caFile = o.Get("ca");
  const std::string data = o.Get("data-dir");
  settings.dataFolder = data.empty() ? startup::DefaultDataFolder() : std::filesystem::path(data);
  settings.resourceFolder = o.Get("resources", FG_STARTUP_RESOURCES);
  return settings;
}

void BuildStartupScene(Scene& s) {
  engine::Engine& engine = s.engine();
  startup::InstallPlatformServices(engine, StartupSettingsFrom(engine.Service<LaunchOptions>()));

  auto& gate = s.CreateObject("AssetBundleDownloader").AddComponent<startup::AssetBundleDownloader>();
  GameObject& canvas = s.CreateObject("Canvas");

  ui::Panel& warning = AddPanel(s, "warningPanel", canvas.transform());
  gate.warningPanel = warning;
  gate.warningMessage = AddText(s, "warningMessage", warning.transform(), "", {0, 100}, {800, 80});
  AddButton(s, "quitButton", warning.transform(), "Quit", {0, -100}, OnGate(gate, [](auto& g) { g.QuitButton(); }));

  GameObject& forms = s.CreateObject("canvasGroup", &canvas.transform());
  gate.canvasGroup = forms.AddComponent<ui::ControlGroup>();

  ui::Panel& login = AddPanel(s, "loginPanel", forms.transform());
  gate.loginPanel = login;
  AddText(s, "loginTitle", login.transform(), "Login", {0, 240});
  gate.loginUsername = AddInput(s, "loginUsername", login.transform(), {0, 160});
  gate.loginPassword = AddInput(s, "loginPassword", login.transform(), {0, 100}, true);
  gate.loginMessage = AddText(s, "loginMessage", login.transform(), "", {0, 40});
  AddButton(s, "loginButton", login.transform(), "Login", {-110, -40}, OnGate(gate, [](auto& g) { g.StartLogin(); }));
  // The way to the registration form is the scene's, not an operation of the gate.
  AddButton(s, "showRegisterButton", login.transform(), "Register", {110, -40}, OnGate(gate, [](auto& g) {
              g.registerPanel->Show();
              g.loginPanel->Hide();
            }));
  AddButton(s, "loginQuitButton", login.transform(), "Quit", {0, -120}, OnGate(gate, [](auto& g) { g.QuitButton(); }));

  ui::Panel& reg = AddPanel(s, "registerPanel", forms.transform());
  gate.registerPanel = reg;
  AddText(s, "registerTitle", reg.transform(), "Create Account", {0, 240});
  gate.registerUsername = AddInput(s, "registerUsername", reg.transform(), {0, 160});
  gate.registerEmail = AddInput(s, "registerEmail", reg.transform(), {0, 100});
  gate.registerPassword = AddInput(s, "registerPassword", reg.transform(), {0, 40}, true);
  gate.registerMessage = AddText(s, "registerMessage", reg.transform(), "", {0, -20});
  AddButton(s, "registerButton", reg.transform(), "Create", {-110, -100},
            OnGate(gate, [](auto& g) { g.StartRegister(); }));
  AddButton(s, "backButton", reg.transform(), "Back", {110, -100}, OnGate(gate, [](auto& g) { g.BackButton(); }));
}

void BuildMainScene(Scene& s) {
  engine::Engine& engine = s.engine();
  startup::InstallPlatformServices(engine, StartupSettingsFrom(engine.Service<LaunchOptions>()));
  // The local player's nickname lives in the realtime client the runner
  // installed; without one (a scene run with no service) in a stand-in.
  if (!engine.Service<records::NicknameAccess>()) {
    if (engine.Service<fg::realtime::RealtimeClient>())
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
  flow.config.gameName = std::string(kRealtimeGameName) + "-" + std::string(fg::services::Application::Version());
  // Character selection, stage selection and the story opening with the fight's roster.
  AddSelectionScreens(flow);
  AddShopScreen(flow);
  flow.screens[framework::ScreenId::MainMenu] = {"MainMenu", &BuildMainMenu};
  flow.screens[framework::ScreenId::Leaderboard] = {"Leaderboard", &BuildLeaderboard};
  flow.screens[framework::ScreenId::SearchMatch] = {"SearchMatch", &BuildSearchMatch};
  flow.screens[framework::ScreenId::ConnectionLost] = {"ConnectionLost", &BuildConnectionLost};
  flow.screens[framework::ScreenId::Battle] = {"Battle", &BuildBattle};
  auto& backends = flow.gameObject().AddComponent<framework::NetworkBackends>();
  backends.onlineBackendFactory = [](GameObject& holder) -> framework::MultiplayerBackend& {
    return holder.AddComponent<online::RealtimeMultiplayerAPI>();
  };

  s.CreateObject("GetSetData").AddComponent<records::GetSetData>();
  s.CreateObject("MainSceneStart").AddComponent<MainSceneStart>();
}

void RegisterStartupScenes(engine::SceneCatalog& catalog) {
  catalog.Add("startup", 0, &BuildStartupScene);
  catalog.Add("main", 1, &BuildMainScene);
}

}  // namespace content
