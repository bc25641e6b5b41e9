/*
 * Plays the menu scenes as a player would: it finds objects by name in the active scene, clicks
 * buttons, presses keys, runs engine frames, then reads texts, screen ids and log lines. The
 * fixture gives each of its tests an engine, a temporary data folder and a stub site. Replay tests
 * first install the replay settings as an engine service, so that the fights they save and the
 * screens that list them share one folder and version. The spectator test calls the watch's
 * callbacks by hand instead of through a service. The last test leaves the fixture aside and runs
 * two networked peers.
 */
#include "content/startup/StartupScenes.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "content/Scenes.h"
#include "content/fight/FightContent.h"
#include "content/selection/SelectionFlowScreens.h"
#include "content/startup/MainMenuScreen.h"
#include "content/startup/MainSceneScreens.h"
#include "content/startup/ReplaysScreen.h"
#include "content/startup/WatchScreen.h"
#include "content/testing/StubSite.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "framework/FightFramework.h"
#include "framework/fight/Replay.h"
#include "framework/netcode/NetcodeTestKit.h"
#include "httptask/testing/StubHttpTransport.h"
#include "online/RealtimeService.h"
#include "records/GetSetData.h"
#include "records/LeaderboardScreen.h"
#include "records/RealtimeClientStandIn.h"
#include "services/Application.h"
#include "services/testing/TestCertificates.h"
#include "startup/AssetBundleDownloader.h"

namespace {

// The whole way in, from the first scene to the leaderboard, with a stub site.
struct StartupScenesTest : ::testing::Test {
  // The order of these members matters: the stub's initializer uses both the engine and the
  // folder, so they must be built before it. Destruction runs backwards, so the log capture goes
  // before the engine whose log it was given.
  engine::Engine e;
  services::testing::TemporaryFolder data;
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = content::testing::UseStubSite(e, data.Path());
  // Optional because the capture starts in the constructor's body, after the scenes are
  // registered; counts of errors in the tests begin there.
  std::optional<engine::LogCapture> logged;

  StartupScenesTest() {
    content::RegisterStartupScenes(e.catalog());
    logged.emplace(e.log());
  }

  // The name is looked up at each call in whatever scene is active then, so "messageText" reaches
  // the object of the screen now showing. Take the reference again after a change of screen
  // instead of keeping it. A missing object is reported by its name.
  template <class T>
  T& Get(const char* name) {
    auto* o = e.activeScene()->Find(name);
    EXPECT_TRUE(o) << name;
    return *o->GetComponent<T>();
  }

  // Replays saved in the test's data folder, and a fight of this version.
  framework::ReplaySettings UseReplays() {
    framework::ReplaySettings settings{data.Path() / "replays", 20, std::string(services::Application::Version())};
    // The service holds a copy of the settings; the returned ones name the same folder and
    // version, so what a test saves is what the replays screen lists. Call this before a scene
    // that reads the settings.
    e.SetService(std::make_shared<framework::ReplaySettings>(settings));
    return settings;
  }
  // A fight of two fixed fighters, with one input value per side and frame, all zero. It has
  // neither stored hashes nor a summary, so by itself it plays to its end, counts as unverified
  // and is described as left before its end; tests add what they need.
  static framework::Replay Fight(const framework::ReplaySettings& settings, std::size_t frames) {
    framework::Replay replay;
    replay.version = settings.version;
    replay.sides[0].fighter = "Vela";
    replay.sides[1].fighter = "Mirou";
    replay.frames.assign(frames, {0, 0});
    return replay;
  }
};

TEST_F(StartupScenesTest, SettingsComeFromTheLaunchOptions) {
  // The test sets no options itself: they come with the stub site, which was handed the data
  // folder expected below. The accounts address is the site's address with "accounts/" added.
  const auto s = content::StartupSettingsFrom(e.Service<content::LaunchOptions>());
  EXPECT_EQ(s.gameSiteAddress, "https://site.example/");
  EXPECT_EQ(s.accountServiceAddress, "https://site.example/accounts/");
  EXPECT_EQ(s.advertisedSiteAddress, "https://site.example/");
  EXPECT_EQ(s.readyAnswer, "ready");
  EXPECT_EQ(s.dataFolder, data.Path());
}

TEST_F(StartupScenesTest, FromLoginToTheLeaderboard) {
  e.LoadScene("startup");
  e.RunFrames(2);
  ASSERT_TRUE(e.activeScene()->Find("loginPanel"));
  Get<ui::InputField>("loginUsername").SetText("Ann");
  Get<ui::InputField>("loginPassword").SetText("secret-pass");
  ASSERT_TRUE(Get<ui::Button>("loginButton").Click());
  // The login's answers and the change of scene are spread over frames, so the scene's name is
  // only read after four of them, and the player's data after three more.
  e.RunFrames(4);
  ASSERT_EQ(e.activeScene()->name(), "main");
  e.RunFrames(3);
  EXPECT_EQ(records::GetSetData::Instance->ID(), "7");
  EXPECT_EQ(e.Service<records::NicknameAccess>()->LocalNickname(), "Ann");
  EXPECT_EQ(Get<ui::Text>("playerName").text, "Ann");

  ASSERT_TRUE(Get<ui::Button>("leaderboardButton").Click());
  e.RunFrames(3);
  auto& board = Get<records::DefaultLeaderboardScreen>("Leaderboard");
  // An ASSERT, since the rank and the info object below mean nothing if the stub site's two users
  // have not arrived.
  ASSERT_EQ(board.users().size(), 2u);
  EXPECT_EQ(board.localUserData->Rank(), "2");
  EXPECT_FALSE(board.info->activeSelf());

  ASSERT_TRUE(Get<ui::Button>("cancelButton").Click());
  e.RunFrames(1);
  EXPECT_TRUE(e.activeScene()->Find("MainMenu"));
  EXPECT_FALSE(e.activeScene()->Find("Leaderboard"));
}

// With a realtime client installed (as the game client does), the records
// chain's nickname is the client's own local player's, which the other
// players of a match see.
TEST_F(StartupScenesTest, TheNicknameLivesInTheRealtimeClient) {
  realtime::RealtimeSettings settings;
  settings.serverAddress = "127.0.0.1:1";  // nothing answers: the client stays unconnected
  // Installed before the start-up scene loads, so that the login already finds the client and
  // gives the name to its local player.
  auto* client = online::InstallRealtimeClient(e, settings).get();
  e.LoadScene("startup");
  e.RunFrames(2);
  Get<ui::InputField>("loginUsername").SetText("Ann");
  Get<ui::InputField>("loginPassword").SetText("secret-pass");
  ASSERT_TRUE(Get<ui::Button>("loginButton").Click());
  // Seven frames are the four up to the main scene and the three after it that the login test
  // above runs in two parts.
  e.RunFrames(7);
  ASSERT_EQ(e.activeScene()->name(), "main");
  EXPECT_EQ(client->LocalPlayer()->NickName(), "Ann");
  EXPECT_EQ(e.Service<records::NicknameAccess>()->LocalNickname(), "Ann");
  EXPECT_EQ(Get<ui::Text>("playerName").text, "Ann");
  // An installed but unconnected client has no count to give, so the text keeps its dash just as
  // it does with no client at all.
  EXPECT_EQ(Get<ui::Text>("playersOnlineText").text, "Players online: -");
}

TEST_F(StartupScenesTest, WithoutALeaderboardScreenTheMenuOnlyLogsAnError) {
  e.LoadScene("main");
  e.RunFrames(1);
  // Taking the entry out of the flow's screens leaves the button with nothing to open. The main
  // scene is loaded directly here, as the menu does not need a login for this.
  framework::FightFramework::Find(*e.activeScene())->screens.erase(framework::ScreenId::Leaderboard);
  Get<ui::Button>("leaderboardButton").Click();
  e.RunFrames(1);
  // Exactly one error, so a click that fails silently or logs on each frame would be noticed as
  // well.
  EXPECT_EQ(logged->Count(engine::LogLevel::Error), 1u);
  EXPECT_TRUE(e.activeScene()->Find("MainMenu"));
}

// Each mode button sets its game mode and opens the selection with the fight's
// roster; online, shop and the way back lead where they say.
TEST_F(StartupScenesTest, TheMainMenuLeadsToEveryPartOfTheGame) {
  e.LoadScene("main");
  e.RunFrames(1);
  auto& flow = *framework::FightFramework::Find(*e.activeScene());
  EXPECT_EQ(Get<ui::Text>("playersOnlineText").text, "Players online: -") << "no realtime service in this test";
  using framework::GameMode;
  using framework::VersusPlayers;
  // Versus asks first who plays: a player against the computer, two players or the computer on both sides.
  const struct {
    const char* button;
    const char* choice;  // none: the button leads on at once
    GameMode mode;
    VersusPlayers players;
  } modes[] = {
      {"storyButton", nullptr, GameMode::StoryMode, VersusPlayers::TwoPlayers},
      {"versusButton", "versusComputerButton", GameMode::VersusMode, VersusPlayers::AgainstComputer},
      {"versusButton", "twoPlayersButton", GameMode::VersusMode, VersusPlayers::TwoPlayers},
      {"versusButton", "computerVsComputerButton", GameMode::VersusMode, VersusPlayers::ComputerAgainstComputer},
      {"trainingButton", nullptr, GameMode::TrainingRoom, VersusPlayers::TwoPlayers}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::string(m.button) + " " + (m.choice ? m.choice : ""));
    // Set back before each row, so that a row is not judged by what the one before left. Without
    // it the training row, which expects TwoPlayers, would start from the ComputerAgainstComputer
    // of the row above it.
    flow.versusPlayers = VersusPlayers::TwoPlayers;
    ASSERT_TRUE(Get<ui::Button>(m.button).Click());
    e.RunFrames(1);
    if (m.choice) {
      // The first click must only swap the buttons: the screen is still the main menu until a
      // choice is made.
      EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::MainMenu);
      EXPECT_EQ(e.activeScene()->Find("storyButton"), nullptr) << "the choice replaces the menu's buttons";
      ASSERT_TRUE(Get<ui::Button>(m.choice).Click());
      e.RunFrames(1);
    }
    EXPECT_EQ(flow.gameMode, m.mode);
    EXPECT_EQ(flow.versusPlayers, m.players);
    EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::CharacterSelection);
    // The buttons are numbered from 0, so number 3 belongs to the fourth fighter.
    EXPECT_TRUE(e.activeScene()->Find("CharacterButton3")) << "the four fighters of the roster";
    // Back through the flow and not through a button, so each row starts from a freshly shown menu
    // whatever the selection screen offers.
    flow.ShowScreen(framework::ScreenId::MainMenu);
    e.RunFrames(1);
  }
  // Escape leaves the versus choice for the menu's buttons.
  ASSERT_TRUE(Get<ui::Button>("versusButton").Click());
  e.RunFrames(1);
  // The key is held over one frame, so that the menu sees the press, and let go over another, so
  // that it does not count as held in what follows.
  e.input().PressKey("escape");
  e.RunFrames(1);
  e.input().ReleaseKey("escape");
  e.RunFrames(1);
  EXPECT_EQ(e.activeScene()->Find("versusChoice"), nullptr);
  EXPECT_NE(e.activeScene()->Find("storyButton"), nullptr);
  ASSERT_TRUE(Get<ui::Button>("shopButton").Click());
  e.RunFrames(1);
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Shop);
  flow.ShowScreen(framework::ScreenId::MainMenu);
  e.RunFrames(1);
  ASSERT_TRUE(Get<ui::Button>("onlineButton").Click());
  e.RunFrames(1);
  EXPECT_TRUE(e.activeScene()->Find("Network Manager"));
  // With no realtime service the search cannot list matches: the connection is lost.
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::ConnectionLost);
  EXPECT_EQ(Get<ui::Text>("messageText").text, content::ConnectionLostScreen::kMessage);
  ASSERT_TRUE(Get<ui::Button>("backButton").Click());
  e.RunFrames(1);
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::MainMenu);

  // The menu's quit asks the application to end, as the gate's does.
  services::ApplicationOptions headless;
  // The application is installed only now, as nothing before the quit button needs it; headless,
  // it can be made inside a test.
  headless.headless = true;
  auto application = std::make_shared<services::Application>(headless);
  e.SetService(application);
  ASSERT_TRUE(Get<ui::Button>("quitButton").Click());
  // No frame runs between the click and this check: the request is made within the click itself.
  EXPECT_TRUE(application->QuitRequested());
}

// Two saved fights: the newest with a stored hash that the fight does not
// reach, so that watching it stops there; the older one plays to its end.
TEST_F(StartupScenesTest, TheReplaysScreenWatchesASavedFightAndSaysHowItEnded) {
  const framework::ReplaySettings settings = UseReplays();
  const framework::Replay fine = Fight(settings, 30);
  framework::Replay tampered = fine;
  tampered.sides[1].fighter = "Ombra Lin";
  tampered.frames.assign(150, {0, 0});
  // A stored hash of 12345 for frame 60, which the played fight does not match. At 60 frames a
  // second that is one second in, hence the "0:01 in" of the message below.
  tampered.hashes = {{60, 12345}};
  // Won by side 2 with rounds 1 to 2: the list turns this into "Ombra Lin won" and "1 - 2", side 2
  // being Ombra Lin.
  tampered.summary = framework::ReplaySummary{framework::ReplayEnd::Won, 2, {1, 2}};
  std::string error;
  // Saved in this order on purpose: the list shows the newest first, so the second file becomes
  // replayRow0 and this one replayRow1.
  ASSERT_TRUE(framework::SaveReplay(fine, settings, error)) << error;
  ASSERT_TRUE(framework::SaveReplay(tampered, settings, error)) << error;

  e.LoadScene("main");
  e.RunFrames(1);
  auto& flow = *framework::FightFramework::Find(*e.activeScene());
  ASSERT_TRUE(Get<ui::Button>("replaysButton").Click());
  e.RunFrames(1);
  ASSERT_EQ(flow.currentScreenId(), framework::ScreenId::Replays);
  // Looks a text up by its path below the replays screen, because every row has children of the
  // same names, such as "label". A missing object is reported and read as empty, so the remaining
  // fields are still checked.
  auto field = [&](const std::string& path) {
    auto* o = e.activeScene()->Find("Replays")->transform().Find(path);
    EXPECT_TRUE(o) << path;
    return o ? o->gameObject().GetComponent<ui::Text>()->text : std::string();
  };
  // Newest first; the older file was saved without a summary, and is a fight left at once.
  struct Row {
    // Lengths count 60 frames a second with the rest dropped: 150 frames are 2.5 seconds and read
    // "0:02", while 30 frames are half a second and read "under 1 s".
    const char *row, *fighters, *winner, *score, *length;
  } rows[] = {{"replayRow0", "Vela vs Ombra Lin", "Ombra Lin won", "1 - 2", "0:02"},
              {"replayRow1", "Vela vs Mirou", "", "", "under 1 s"}};
  for (const Row& r : rows) {
    // Only the end of the label is compared, as other text may stand before the fighters' names.
    EXPECT_TRUE(field(std::string(r.row) + "/label").ends_with(r.fighters)) << r.row;
    EXPECT_EQ(field(std::string(r.row) + "/winner"), r.winner) << r.row;
    EXPECT_EQ(field(std::string(r.row) + "/score"), r.score) << r.row;
    EXPECT_EQ(field(std::string(r.row) + "/length"), r.length) << r.row;
  }
  EXPECT_EQ(Get<content::ReplaysScreen>("Replays").replays().size(), 2u);
  EXPECT_FALSE(Get<content::ReplaysScreen>("Replays").rows[2]->gameObject().activeSelf()) << "no line without a replay";

  // Watches the fight of one row until the replays screen is back and returns the message shown
  // there. On the way it checks that the picture is marked as a replay and that the flow is
  // released afterwards, for the menu would stand still with the fight's clock setting left on.
  auto watchUntilBack = [&](const char* row) {
    EXPECT_TRUE(Get<ui::Button>(row).Click());
    e.RunFrames(1);
    EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Battle);
    auto* mark = e.activeScene()->Find("ReplayWatch")->transform().Find("replayMark");
    EXPECT_TRUE(mark && mark->gameObject().activeInHierarchy() &&
                mark->gameObject().GetComponent<ui::Text>()->text == "Replay");
    // The limit of 600 frames turns a watch that never ends into a failed check on the next line
    // instead of a test that hangs.
    for (int k = 0; k < 600 && flow.currentScreenId() != framework::ScreenId::Replays; ++k) e.RunFrames(1);
    EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Replays);
    EXPECT_FALSE(flow.fightRunning);
    EXPECT_FALSE(flow.externalSynchronizedClock) << "the menus step again";
    return Get<ui::Text>("messageText").text;
  };
  // The player reads when it went wrong; the figures are in the log.
  const std::string stopped = watchUntilBack("replayRow0");
  EXPECT_EQ(stopped, std::string(content::ReplaysScreen::kStoppedText) +
                         "this game no longer plays it as the fight went (0:01 in)");
  // Compared by its beginning only: the hash that the fight really reaches is not known to the
  // test, so the text stops just before it.
  EXPECT_TRUE(std::any_of(logged->lines().begin(), logged->lines().end(), [](const auto& l) {
    return l.level == engine::LogLevel::Error &&
           l.text.starts_with("the replay's state differs at frame 60 (stored 12345, played ");
  }));
  const std::string over = watchUntilBack("replayRow1");
  EXPECT_EQ(over, "Replay finished: the fight was left before its end");
  EXPECT_TRUE(logged->Contains(
      "the replay played 30 frames; unverified, as it holds no stored hash; the fight was left before its end"));
  e.RunFrames(1);
  EXPECT_EQ(e.activeScene()->Find("Player1"), nullptr) << "the watched fight is gone";
  EXPECT_EQ(e.activeScene()->Find("FightRoot"), nullptr) << "and its stage with it";

  // Left half-way through the battle screen's Quit: back at the replays, whose menu steps again.
  ASSERT_TRUE(Get<ui::Button>("replayRow1").Click());
  // Five frames into a fight of 30, so the quit comes well before the fight would have ended by
  // itself.
  e.RunFrames(5);
  ASSERT_TRUE(Get<ui::Button>("quitButton").Click());
  e.RunFrames(2);
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Replays);
  EXPECT_EQ(Get<ui::Text>("messageText").text, content::ReplaysScreen::kLeftText);
  EXPECT_FALSE(flow.fightRunning);
  EXPECT_FALSE(flow.externalSynchronizedClock);
  EXPECT_EQ(e.activeScene()->Find("ReplayWatch"), nullptr);
  e.input().PressKey("escape");
  e.RunFrames(2);
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::MainMenu) << "Escape steps the replays' menu";
  // Counted over the whole test, so neither the replay that played out nor the one that was left
  // may have logged an error.
  EXPECT_EQ(logged->Count(engine::LogLevel::Error), 1u) << "the differing hash, and nothing else";
}

// A replay file opened directly is watched in a scene of its own by the same
// watch: it ends on the replays screen saying how, reports what the check
// found, and going back from there (no main menu on that path) leaves.
TEST_F(StartupScenesTest, AReplayWatchedInASceneOfItsOwnEndsLikeOneFromTheList) {
  // No scene is loaded here: WatchReplayInNewScene makes its own, which is why Find is called on
  // the active scene only after it.
  const framework::ReplaySettings settings = UseReplays();
  framework::Replay tampered = Fight(settings, 150);
  tampered.hashes = {{60, 12345}};
  struct Case {
    framework::Replay replay;
    bool ok;
    std::string message;
  } cases[] = {
      {Fight(settings, 30), true, "Replay finished: the fight was left before its end"},
      {tampered, false,
       std::string(content::ReplaysScreen::kStoppedText) + "this game no longer plays it as the fight went (0:01 in)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Counts the calls of the leave callback, so that one too early and one too many both show.
    int left = 0;
    content::ReplayResult refused;
    content::ReplayWatch* watch = content::WatchReplayInNewScene(e, c.replay, refused, [&left] { ++left; });
    ASSERT_NE(watch, nullptr) << refused.message;
    std::optional<content::ReplayResult> result;
    // Set before the first frame runs, so no end can be missed. The result is copied out to the
    // test's own variable and does not depend on the watch living on.
    watch->onFinished = [&result](const std::optional<content::ReplayResult>& r, std::size_t) { result = r; };
    auto& flow = *framework::FightFramework::Find(*e.activeScene());
    EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Battle);
    EXPECT_NE(e.activeScene()->Find("ReplayWatch")->transform().Find("pauseButton"), nullptr);
    for (int k = 0; k < 600 && flow.currentScreenId() != framework::ScreenId::Replays; ++k) e.RunFrames(1);
    ASSERT_EQ(flow.currentScreenId(), framework::ScreenId::Replays);
    EXPECT_EQ(Get<ui::Text>("messageText").text, c.message);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ok, c.ok);
    // The end of the fight is not yet a leave: the player is still reading the message, and only
    // the back button below calls the callback.
    EXPECT_EQ(left, 0);
    ASSERT_TRUE(Get<ui::Button>("backButton").Click());
    e.RunFrames(1);
    EXPECT_EQ(left, 1);
  }
  // A fighter this game does not have: refused before anything runs.
  framework::Replay stranger = Fight(settings, 30);
  // A name outside the roster. The refusal comes as a null pointer with the reason in the result,
  // and the reason names the fighter that is missing.
  stranger.sides[1].fighter = "Nobody";
  content::ReplayResult refused;
  EXPECT_EQ(content::WatchReplayInNewScene(e, stranger, refused, [] {}), nullptr);
  EXPECT_NE(refused.message.find("Nobody"), std::string::npos);
}

// A training session's replay is listed as one: no winner, no score.
TEST_F(StartupScenesTest, TheReplaysListMarksATrainingSession) {
  const framework::ReplaySettings settings = UseReplays();
  framework::Replay session = Fight(settings, 120);
  session.training = framework::ReplayTraining{std::vector<std::uint8_t>(8, 0), {{}, {}, {}, {}}};
  // A summary is present but left at its defaults, so the empty score comes from the replay being
  // a training session and not from a lack of data.
  session.summary = framework::ReplaySummary{};
  std::string error;
  const auto saved = framework::SaveReplay(session, settings, error);
  ASSERT_TRUE(saved) << error;
  content::SavedReplay entry;
  // Only the file is given; DescribeSavedReplay reads the rest from it and takes the version to
  // decide whether the replay is playable. The 120 frames at 60 a second give the "0:02".
  entry.file = *saved;
  content::DescribeSavedReplay(entry, settings.version);
  EXPECT_TRUE(entry.playable);
  EXPECT_TRUE(entry.training);
  EXPECT_EQ(entry.fighters, "Training: Vela vs Mirou");
  EXPECT_EQ(entry.winner, "Training");
  EXPECT_EQ(entry.score, "");
  EXPECT_EQ(entry.length, "0:02");
}

// The watching player's controls: pause holds the fight where it is, a step
// plays one frame, and the speeds play half or twice the frames of normal.
// A watch as the relay feeds it: the match's frames from its start at once,
// then as they are confirmed; a rematch, then the end of the match.
TEST_F(StartupScenesTest, AWatchCatchesUpStaysALittleBehindStartsOverOnARematchAndSaysTheMatchIsOver) {
  const framework::ReplaySettings settings = UseReplays();
  e.LoadScene("main");
  e.RunFrames(1);
  auto& flow = *framework::FightFramework::Find(*e.activeScene());
  flow.ShowScreen(framework::ScreenId::Watch);
  e.RunFrames(1);
  // Made by hand as WatchScreen::Watch would make it, but without a realtime client, so the test
  // itself calls the callbacks that the client would.
  auto& watch = e.activeScene()->CreateObject("SpectatorWatch").AddComponent<content::SpectatorWatch>();
  watch.flow = flow;
  watch.room = "room-1";
  // No pause after the last frame, so the watch closes as soon as it sees that the fight has
  // played out.
  watch.lingerSeconds = 0;
  // The reference turns false once the watch is destroyed, which is how the test sees its end; the
  // plain reference must not be used after that.
  const engine::Ref<content::SpectatorWatch> spectator(watch);
  // A match's setup is an encoded replay with no frames in it: just the fighters, the version and
  // the kind of inputs. The frames follow by themselves through OnMatchFrames.
  auto setupOf = [&](const char* side1, const char* side2) {
    framework::Replay header = Fight(settings, 0);
    header.inputs = framework::ReplayInputs::Buttons;
    header.sides[0].fighter = side1;
    header.sides[1].fighter = side2;
    return framework::EncodeReplay(header);
  };
  watch.OnMatchBegun(setupOf("Vela", "Mirou"));
  ASSERT_NE(watch.playback(), nullptr);
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Battle);
  ASSERT_NE(e.activeScene()->Find("spectatingMark"), nullptr);
  EXPECT_EQ(e.activeScene()->Find("spectatingMark")->GetComponent<ui::Text>()->text, "Spectating");

  // Come in mid-match: 600 frames at once play ten a step until close behind.
  const std::vector<std::uint16_t> still(600, 0);
  watch.OnMatchFrames(0, still, still);
  // Progress is measured in fixed steps and not in engine frames, since the watch plays in
  // FixedUpdate and the two need not run one for one.
  const auto stepsBefore = e.time().fixedStepCount();
  for (int i = 0; i < 600 && !watch.caughtUp(); ++i) e.RunFrames(1);
  ASSERT_TRUE(watch.caughtUp());
  // At ten frames a step, 600 frames take at most 60 steps, within the limit of 600 / 8 = 75; at
  // one frame a step it would be close to 600.
  EXPECT_LT(e.time().fixedStepCount() - stepsBefore, 600 / 8) << "caught up faster than real time";
  // Catching up counts as done within twice the lag; from there one frame a step closes the rest,
  // and these frames give it time to settle at the lag itself.
  e.RunFrames(30);
  EXPECT_EQ(watch.playback()->frames() - watch.playback()->framesPlayed(), content::SpectatorWatch::kLagFrames)
      << "it waits a little behind the last confirmed frame";
  // Frames 0 to 599 are known, so the next ones start at 600. With 603 known the watch must stop
  // the lag's length short of 603.
  watch.OnMatchFrames(600, std::vector<std::uint16_t>(3, 0), std::vector<std::uint16_t>(3, 0));
  e.RunFrames(10);
  EXPECT_EQ(watch.playback()->framesPlayed(), 603 - content::SpectatorWatch::kLagFrames);

  // A rematch: the picture starts over on the new match's fighters.
  watch.OnMatchBegun(setupOf("Ombra Lin", "Vela"));
  e.RunFrames(1);
  ASSERT_NE(watch.playback(), nullptr);
  EXPECT_EQ(watch.playback()->framesPlayed(), 0u);
  auto* round = e.activeScene()->FindComponent<framework::FightRound>();
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->fighter1->definition->characterName, "Ombra Lin");

  // Both players gone: what was confirmed plays out, then the watch screen says so.
  watch.OnMatchFrames(0, std::vector<std::uint16_t>(40, 0), std::vector<std::uint16_t>(40, 0));
  // With the match over there is nothing left to wait behind, so the watch drops its lag and plays
  // all 40 frames before it closes.
  watch.OnWatchEnded();
  for (int i = 0; i < 300 && spectator; ++i) e.RunFrames(1);
  EXPECT_FALSE(spectator) << "the watch is over";
  EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::Watch);
  EXPECT_EQ(Get<content::WatchScreen>("Watch").messageText->text, content::WatchScreen::kEndedText);
  EXPECT_FALSE(flow.fightRunning);
}

TEST_F(StartupScenesTest, AWatchedReplayPausesStepsAndChangesSpeed) {
  const framework::ReplaySettings settings = UseReplays();
  std::string error;
  // 3000 frames are 50 seconds, far more than all the stretches below play together, so the
  // fight's end cannot cut a count short.
  ASSERT_TRUE(framework::SaveReplay(Fight(settings, 3000), settings, error)) << error;
  e.LoadScene("main");
  e.RunFrames(1);
  ASSERT_TRUE(Get<ui::Button>("replaysButton").Click());
  e.RunFrames(1);
  ASSERT_TRUE(Get<ui::Button>("replayRow0").Click());
  e.RunFrames(1);
  auto button = [&](const char* name) {
    return e.activeScene()->Find("ReplayWatch")->transform().Find(name)->gameObject().GetComponent<ui::Button>();
  };
  auto& playback = Get<content::ReplayPlayback>("ReplayWatch");
  // Gives the fight's frames played during a number of engine frames, as a double so that half of
  // the normal count can be compared without rounding.
  auto played = [&](int frames) {
    const std::size_t before = playback.framesPlayed();
    e.RunFrames(frames);
    return static_cast<double>(playback.framesPlayed() - before);
  };
  // Normal speed is measured and not assumed; the other speeds are compared with it. It must be
  // above 10, so that half and twice stay apart from it despite the tolerance of 2: for 12 they
  // are 6 and 24.
  const double normal = played(40);
  ASSERT_GT(normal, 10);

  ASSERT_TRUE(button("pauseButton")->Click());
  EXPECT_EQ(Get<ui::Text>("speedText").text, "Paused");
  EXPECT_EQ(played(20), 0) << "paused";
  const std::size_t beforeStep = playback.framesPlayed();
  ASSERT_TRUE(button("stepButton")->Click());
  // The step button plays its frame within the click, whereas the N key below needs an engine
  // frame to be read.
  EXPECT_EQ(playback.framesPlayed(), beforeStep + 1) << "one step, one frame";
  e.input().PressKey("n");
  EXPECT_EQ(played(1), 1) << "N steps too";
  e.input().ReleaseKey("n");
  e.input().PressKey("space");
  e.RunFrames(1);
  e.input().ReleaseKey("space");
  // The same key that pauses must also end the pause; the speeds below can only be measured once
  // the fight runs again.
  EXPECT_FALSE(Get<content::ReplayWatch>("ReplayWatch").paused()) << "Space resumes";

  ASSERT_TRUE(button("doubleSpeedButton")->Click());
  EXPECT_NEAR(played(40), 2 * normal, 2);
  ASSERT_TRUE(button("halfSpeedButton")->Click());
  EXPECT_NEAR(played(40), normal / 2, 2);
  ASSERT_TRUE(button("normalSpeedButton")->Click());
  EXPECT_NEAR(played(40), normal, 2);
}

// More replays than lines: the older ones a page further, and back.
TEST_F(StartupScenesTest, TheReplaysScreenPagesThroughMoreReplaysThanItHasLines) {
  const framework::ReplaySettings settings = UseReplays();
  const framework::Replay r = Fight(settings, 1);
  std::string error;
  // The same fight saved twelve times in quick succession must still give twelve files, none
  // written over another.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(framework::SaveReplay(r, settings, error)) << error;

  e.LoadScene("main");
  e.RunFrames(1);
  ASSERT_TRUE(Get<ui::Button>("replaysButton").Click());
  e.RunFrames(1);
  auto& screen = Get<content::ReplaysScreen>("Replays");
  ASSERT_EQ(screen.replays().size(), 12u);
  ASSERT_EQ(screen.rows.size(), 10u);
  // Counts the lines that are switched on; the row objects exist all the time and are only hidden
  // when no replay is left for them.
  auto shown = [&] {
    std::size_t n = 0;
    for (const auto& row : screen.rows) n += row->gameObject().activeSelf() ? 1 : 0;
    return n;
  };
  EXPECT_EQ(shown(), 10u);
  EXPECT_FALSE(screen.newerButton->gameObject().activeSelf());
  ASSERT_TRUE(screen.olderButton->Click());
  EXPECT_EQ(shown(), 2u);
  EXPECT_EQ(screen.firstShown(), 10u);
  EXPECT_FALSE(screen.olderButton->gameObject().activeSelf()) << "nothing older";
  ASSERT_TRUE(screen.newerButton->Click());
  EXPECT_EQ(shown(), 10u);
  EXPECT_EQ(screen.firstShown(), 0u);
}

// Back in the menus after a fight, nothing of it is left: not the fighters,
// not the stage with its camera; and the next fight builds its own again.
TEST_F(StartupScenesTest, LeavingAFightForTheMenusTakesItsStageAway) {
  e.LoadScene("main");
  e.RunFrames(1);
  auto& flow = *framework::FightFramework::Find(*e.activeScene());
  // Twice, because something left over from the first fight may only do harm when the second one
  // builds objects of the same names.
  for (int fight = 0; fight < 2; ++fight) {
    SCOPED_TRACE(fight);
    ASSERT_TRUE(Get<ui::Button>("versusButton").Click());
    e.RunFrames(1);
    ASSERT_GE(flow.config.versusModeCharacters.size(), 2u);
    // The versus button only opens the choice of players. The fighters are put into the
    // configuration directly and the fight is started without going through the selection screens.
    flow.config.player1 = flow.config.versusModeCharacters[0];
    flow.config.player2 = flow.config.versusModeCharacters[1];
    content::StartSelectedFight(flow, "Temple");
    e.RunFrames(3);
    ASSERT_TRUE(flow.fightRunning);
    ASSERT_TRUE(e.activeScene()->FindByPath("FightRoot/Stage"));
    EXPECT_TRUE(e.activeScene()->mainCamera()) << "the stage's camera sees the fight";
    flow.ShowScreen(framework::ScreenId::MainMenu);
    e.RunFrames(1);
    // Each name is looked for by itself, so the stage is found even if it were left behind outside
    // its root.
    for (const char* name : {"Round", "Player1", "Player2", "FightRoot", "Stage"})
      EXPECT_FALSE(e.activeScene()->Find(name)) << name << " is still there";
    EXPECT_FALSE(e.activeScene()->mainCamera()) << "no camera is left looking at an empty stage";
  }
}

// The connection-lost screen says what ended the game: the other player's
// leave, or the two games going out of step, which both players read alike.
TEST(ConnectionLostScreen, SaysTheSameOnBothSidesWhenTheGamesWentOutOfStep) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "out of step" : "the guest leaves");
    // New peers for each case, so the lost connection of one run has no part in the other.
    framework::testing::TwoPeers peers;
    std::array<content::ConnectionLostScreen*, 2> shown{};
    for (int i = 0; i < 2; ++i)
      peers.peer(i).fw->screens[framework::ScreenId::ConnectionLost] = {
          "ConnectionLost", [&shown, i](engine::Scene& s) -> framework::FrameworkScreen& {
            // A screen with nothing but its message text is enough here; the pointer is kept so
            // that the test can tell whether the screen was ever built on that peer.
            auto& root = s.CreateObject("ConnectionLost");
            auto& screen = root.AddComponent<content::ConnectionLostScreen>();
            screen.messageText = s.CreateObject("messageText", &root.transform()).AddComponent<ui::Text>();
            shown[static_cast<std::size_t>(i)] = &screen;
            return screen;
          }};
    peers.StartNetworkGame();
    std::array<framework::FightRound*, 2> rounds{};
    const auto roster = content::FightRoster();
    for (int i = 0; i < 2; ++i) {
      // Both peers set the same fighters for the same players, so the two games start out equal
      // and only the change below can part them.
      peers.peer(i).fw->SetPlayer(1, roster[0]);
      peers.peer(i).fw->SetPlayer(2, roster[1]);
      rounds[static_cast<std::size_t>(i)] = content::BeginFight(*peers.peer(i).fw);
    }
    peers.Frames(60);
    if (apart) {
      // Life is taken from a fighter on one peer only. The other game knows nothing of it, so the
      // states differ until the session compares them; 90 frames leave time for that.
      rounds[1]->fighter1->SetLife(rounds[1]->fighter1->life - 100);
      peers.Frames(90);
      for (int i = 0; i < 2; ++i) {
        ASSERT_NE(shown[static_cast<std::size_t>(i)], nullptr) << "peer " << i;
        EXPECT_EQ(shown[static_cast<std::size_t>(i)]->messageText->text, framework::NetcodeSession::kDesyncText);
      }
    } else {
      peers.guest().session->ForceDisconnection();
      peers.Frames(5);
      // Only the peer that stayed is checked: it has to be told that the other one is gone.
      ASSERT_NE(shown[0], nullptr);
      EXPECT_EQ(shown[0]->messageText->text, content::ConnectionLostScreen::kMessage);
    }
  }
}

}  // namespace
