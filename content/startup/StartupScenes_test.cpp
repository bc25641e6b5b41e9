#include "content/startup/StartupScenes.h"

#include <gtest/gtest.h>

#include "content/Scenes.h"
#include "content/testing/StubSite.h"
#include "content/startup/MainMenuScreen.h"
#include "content/startup/MainSceneScreens.h"
#include "content/selection/SelectionFlowScreens.h"
#include "engine/Physics.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "httptask/testing/StubHttpTransport.h"
#include "online/RealtimeService.h"
#include "platform/services/Application.h"
#include "platform/services/testing/TestCertificates.h"
#include "records/GetSetData.h"
#include "records/LeaderboardScreen.h"
#include "records/RealtimeClientStandIn.h"
#include "startup/AssetBundleDownloader.h"

namespace {

// The whole way in, from the first scene to the leaderboard, with a stub site.
struct StartupScenesTest : ::testing::Test {
  engine::Engine e;
  fg::services::testing::TemporaryFolder data;
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = content::testing::UseStubSite(e, data.Path());
  std::optional<engine::LogCapture> logged;

  StartupScenesTest() {
    content::RegisterStartupScenes(e.catalog());
    logged.emplace(e.log());
  }

  template <class T>
  T& Get(const char* name) {
    auto* o = e.activeScene()->Find(name);
    EXPECT_TRUE(o) << name;
    return *o->GetComponent<T>();
  }
};

TEST_F(StartupScenesTest, SettingsComeFromTheLaunchOptions) {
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
  e.RunFrames(4);
  ASSERT_EQ(e.activeScene()->name(), "main");
  e.RunFrames(3);
  EXPECT_EQ(records::GetSetData::Instance->ID(), "7");
  EXPECT_EQ(e.Service<records::NicknameAccess>()->LocalNickname(), "Ann");
  EXPECT_EQ(Get<ui::Text>("playerName").text, "Ann");

  ASSERT_TRUE(Get<ui::Button>("leaderboardButton").Click());
  e.RunFrames(3);
  auto& board = Get<records::DefaultLeaderboardScreen>("Leaderboard");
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
  fg::realtime::RealtimeSettings settings;
  settings.serverAddress = "127.0.0.1:1";  // nothing answers: the client stays unconnected
  auto* client = online::InstallRealtimeClient(e, settings).get();
  e.LoadScene("startup");
  e.RunFrames(2);
  Get<ui::InputField>("loginUsername").SetText("Ann");
  Get<ui::InputField>("loginPassword").SetText("secret-pass");
  ASSERT_TRUE(Get<ui::Button>("loginButton").Click());
  e.RunFrames(7);
  ASSERT_EQ(e.activeScene()->name(), "main");
  EXPECT_EQ(client->LocalPlayer()->NickName(), "Ann");
  EXPECT_EQ(e.Service<records::NicknameAccess>()->LocalNickname(), "Ann");
  EXPECT_EQ(Get<ui::Text>("playerName").text, "Ann");
  EXPECT_EQ(Get<ui::Text>("playersOnlineText").text, "Players online: -");
}

TEST_F(StartupScenesTest, WithoutALeaderboardScreenTheMenuOnlyLogsAnError) {
  e.LoadScene("main");
  e.RunFrames(1);
  framework::FightFramework::Find(*e.activeScene())->screens.erase(framework::ScreenId::Leaderboard);
  Get<ui::Button>("leaderboardButton").Click();
  e.RunFrames(1);
  EXPECT_EQ(logged->Count(engine::LogLevel::Error), 1u);
  EXPECT_TRUE(e.activeScene()->Find("MainMenu"));
}

}  // namespace

namespace {

// Each mode button sets its game mode and opens the selection with the fight's
// roster; online, shop and the way back lead where they say.
TEST_F(StartupScenesTest, TheMainMenuLeadsToEveryPartOfTheGame) {
  e.LoadScene("main");
  e.RunFrames(1);
  auto& flow = *framework::FightFramework::Find(*e.activeScene());
  EXPECT_EQ(Get<ui::Text>("playersOnlineText").text, "Players online: -") << "no realtime service in this test";
  const struct {
    const char* button;
    framework::GameMode mode;
  } modes[] = {{"storyButton", framework::GameMode::StoryMode},
               {"versusButton", framework::GameMode::VersusMode},
               {"trainingButton", framework::GameMode::TrainingRoom}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.button);
    ASSERT_TRUE(Get<ui::Button>(m.button).Click());
    e.RunFrames(1);
    EXPECT_EQ(flow.gameMode, m.mode);
    EXPECT_EQ(flow.currentScreenId(), framework::ScreenId::CharacterSelection);
    EXPECT_TRUE(e.activeScene()->Find("CharacterButton3")) << "the four fighters of the roster";
    flow.ShowScreen(framework::ScreenId::MainMenu);
    e.RunFrames(1);
  }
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
}

// Back in the menus after a fight, nothing of it is left: not the fighters,
// not the stage with its camera; and the next fight builds its own again.
TEST_F(StartupScenesTest, LeavingAFightForTheMenusTakesItsStageAway) {
  e.LoadScene("main");
  e.RunFrames(1);
  auto& flow = *framework::FightFramework::Find(*e.activeScene());
  for (int fight = 0; fight < 2; ++fight) {
    SCOPED_TRACE(fight);
    ASSERT_TRUE(Get<ui::Button>("versusButton").Click());
    e.RunFrames(1);
    ASSERT_GE(flow.config.versusModeCharacters.size(), 2u);
    flow.config.player1 = flow.config.versusModeCharacters[0];
    flow.config.player2 = flow.config.versusModeCharacters[1];
    content::StartSelectedFight(flow, "Temple");
    e.RunFrames(3);
    ASSERT_TRUE(flow.fightRunning);
    ASSERT_TRUE(e.activeScene()->FindByPath("FightRoot/Stage"));
    EXPECT_TRUE(e.activeScene()->mainCamera()) << "the stage's camera sees the fight";
    flow.ShowScreen(framework::ScreenId::MainMenu);
    e.RunFrames(1);
    for (const char* name : {"Round", "Player1", "Player2", "FightRoot", "Stage"})
      EXPECT_FALSE(e.activeScene()->Find(name)) << name << " is still there";
    EXPECT_FALSE(e.activeScene()->mainCamera()) << "no camera is left looking at an empty stage";
  }
}

}  // namespace
