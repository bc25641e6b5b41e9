/*
 * Runs the leaderboard screen inside a real engine and screen flow, with a stub transport
 * answering the records queries from the fixture's table. Each test sets the list's reply, shows
 * the screen through the flow and checks the lines built under contentAnchor, the local player's
 * line, the info object or the number of queries sent. The fixture's constructor lets the records
 * chain at start run first, so tests that count requests take their base count before showing the
 * screen.
 */
#include "records/LeaderboardScreen.h"

#include <gtest/gtest.h>

#include "framework/FightFramework.h"
#include "records/RecordsTestScene.h"

namespace {

using framework::ScreenId;
using httptask::testing::Ok;
using httptask::testing::Status;
using records::DefaultLeaderboardScreen;
using records::UserData;

// Queries are matched as whole strings against the reply table, so these must equal what the
// client sends, down to the order of the parameters. The 42 in the second is the id the fixture
// stores in the preferences.
constexpr const char* kBoard = "&function=9&tableName=users";
constexpr const char* kLocalName = "&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=42";

// Builds a line as a template would. The texts start as "-" and the mark starts inactive, so a
// test can tell a line that was never filled or marked from one that was.
UserData& BuildLine(engine::Scene& s, const char* name) {
  auto& line = s.CreateObject(name).AddComponent<UserData>();
  auto text = [&](const char* field) -> ui::Text& {
    auto& t = s.CreateObject(field, &line.transform()).AddComponent<ui::Text>();
    t.text = "-";
    return t;
  };
  line.rankText = text("rankText");
  line.playerText = text("playerText");
  line.winsText = text("winsText");
  line.lossesText = text("lossesText");
  auto& mark = s.CreateObject("ownMark", &line.transform());
  mark.SetActive(false);
  line.ownMark = mark;
  return line;
}

// Builds a main scene with a flow of two screens. The screens are made by factories, so a test can
// change stopSounds or a reply after construction and have it count at the next showing.
struct LeaderboardTest : records::testing::RecordsFixture {
  framework::FightFramework* flow = nullptr;
  int cancelClicks = 0;
  bool stopSounds = false;

  LeaderboardTest() {
    // The id and the name's reply must be in place before the first frames run, because the
    // records chain at start already reads them.
    preferences->SetString("id", "42");
    replies[kLocalName] = Ok("Bob");
    auto& s = e.CreateScene("main", 1);
    {
      engine::Scene::BuildScope scope(s);
      flow = &s.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
      s.CreateObject("GetSetData").AddComponent<records::GetSetData>();
      flow->screens[ScreenId::MainMenu] = {
          "MainMenu", [](engine::Scene& sc) -> framework::FrameworkScreen& {
            return sc.CreateObject("MainMenu").AddComponent<framework::FrameworkScreen>();
          }};
      flow->screens[ScreenId::Leaderboard] = {
          "Leaderboard", [this](engine::Scene& sc) -> framework::FrameworkScreen& {
            auto& screen = sc.CreateObject("Leaderboard").AddComponent<DefaultLeaderboardScreen>();
            screen.stopPreviousSoundEffectsOnLoad = stopSounds;
            screen.contentAnchor =
                sc.CreateObject("contentAnchor", &screen.transform()).AddComponent<ui::LayoutGroup>();
            // Kept outside contentAnchor, so that Lines() does not count it among the list's
            // lines.
            screen.localUserData = BuildLine(sc, "localUserData");
            screen.localUserData->transform().SetParent(&screen.transform(), false);
            screen.info = sc.CreateObject("info", &screen.transform());
            auto& cancel = sc.CreateObject("cancelButton", &screen.transform()).AddComponent<ui::Button>();
            cancel.onClick.Subscribe([this] { ++cancelClicks; });
            screen.cancelButton = cancel;
            screen.userdataPrefab = {"UserData",
                                     [](engine::Scene& sc2) -> UserData& { return BuildLine(sc2, "UserData"); }};
            return screen;
          }};
    }
    e.RunFrames(2);  // the records chain at start
  }

  // Runs enough frames for the stubbed replies to pass through the whole chain. The cast holds
  // because the factory registered for this screen id makes a DefaultLeaderboardScreen.
  DefaultLeaderboardScreen& Show() {
    flow->ShowScreen(ScreenId::Leaderboard);
    e.RunFrames(3);
    return *static_cast<DefaultLeaderboardScreen*>(flow->currentScreen());
  }
  // Reads the lines from the scene's hierarchy rather than from users(), which also proves that
  // they were placed under contentAnchor.
  static std::vector<std::string> Lines(const DefaultLeaderboardScreen& screen) {
    std::vector<std::string> out;
    for (auto* line : screen.contentAnchor->gameObject().GetComponentsInChildren<UserData>())
      out.push_back(line->Rank() + " " + line->Player() + " " + line->Wins() + " " + line->Losses());
    return out;
  }
};

TEST_F(LeaderboardTest, ListsTheReplyAndShowsTheLocalPlayersLineApart) {
  replies[kBoard] = Ok("Ann~12~3/Bob~9~7/Bob~1~1");
  auto& screen = Show();
  EXPECT_TRUE(screen.visible);
  EXPECT_EQ(Lines(screen), (std::vector<std::string>{"1 Ann 12 3", "2 Bob 9 7", "3 Bob 1 1"}));
  EXPECT_EQ(screen.users().size(), 3u);
  // Rank 2 and 9 wins belong to the first Bob; the second would give rank 3 and 1 win.
  EXPECT_EQ(screen.localUserData->Rank(), "2");
  EXPECT_EQ(screen.localUserData->winsText->text, "9");
  EXPECT_FALSE(screen.info->activeSelf());
  // The player's own line is marked in the list too: the first with the name.
  std::vector<bool> own;
  for (const auto& line : screen.users()) own.push_back(line->isOwn());
  EXPECT_EQ(own, (std::vector<bool>{false, true, false}));
  const UserData& mine = *screen.users()[1];
  EXPECT_EQ(mine.playerText->color, mine.ownColor);
  EXPECT_NE(screen.users()[0]->playerText->color, mine.ownColor);
  EXPECT_TRUE(mine.ownMark->activeSelf());
  EXPECT_FALSE(screen.users()[2]->ownMark->activeSelf());
  EXPECT_TRUE(screen.localUserData->isOwn());
}

// The local name is "Bob" and the list has "bob": both lines are listed, but none is marked, and
// the line apart keeps its "-".
TEST_F(LeaderboardTest, ANameThatDiffersInLetterCaseIsNotTheLocalPlayer) {
  replies[kBoard] = Ok("Ann~12~3/bob~9~7");
  auto& screen = Show();
  EXPECT_EQ(Lines(screen).size(), 2u);
  EXPECT_EQ(screen.localUserData->playerText->text, "-");
  EXPECT_TRUE(screen.info->activeSelf());
  for (const auto& line : screen.users()) EXPECT_FALSE(line->isOwn()) << line->Player();
}

TEST_F(LeaderboardTest, AnEmptyListShowsNoLineAndLooksForNoName) {
  replies[kBoard] = Ok("");
  const std::size_t nameReads = Count(kLocalName);  // the records chain at start reads it too
  auto& screen = Show();
  EXPECT_TRUE(Lines(screen).empty());
  EXPECT_EQ(Count(kLocalName), nameReads);
  EXPECT_TRUE(screen.info->activeSelf());
}

// A failed query shows no line, even when its error body looks like one, and
// the local player's name is still read, as after a malformed reply.
TEST_F(LeaderboardTest, FailedOrMalformedListsShowNoLineButStillReadTheName) {
  // The last two succeed with a text that is not empty, so they pass OnList's early return, yet
  // give no line: "garbage" has one field, and "/" splits into two empty pieces.
  for (auto reply : {Status(500, "Bob~1~2"), httptask::testing::NetworkError("Could not connect to server"),
                     Ok("garbage"), Ok("/")}) {
    replies[kBoard] = reply;
    const std::size_t nameReads = Count(kLocalName);
    auto& screen = Show();
    EXPECT_TRUE(Lines(screen).empty()) << reply.body;
    EXPECT_EQ(Count(kLocalName), nameReads + 1) << reply.body;
    EXPECT_TRUE(screen.info->activeSelf()) << reply.body;
    // Leaves the screen, so that the next reply is tried on a newly built one.
    flow->ShowScreen(ScreenId::MainMenu);
  }
}

TEST_F(LeaderboardTest, AFailedHandshakeLeavesTheListEmpty) {
  // An answer other than the "ready" in the settings fails the handshake, so the chain ends in
  // OnReady before the list is asked for.
  replies[""] = Ok("not yet");
  auto& screen = Show();
  EXPECT_TRUE(logged->Contains("Not Ready!!!"));
  EXPECT_EQ(Count(kBoard), 0u);
  EXPECT_TRUE(Lines(screen).empty());
}

TEST_F(LeaderboardTest, EachShowingBuildsItsListAnew) {
  replies[kBoard] = Ok("Ann~12~3");
  Show();
  flow->ShowScreen(ScreenId::MainMenu);
  e.RunFrames(1);
  replies[kBoard] = Ok("Cy~1~0/Dee~0~0");
  auto& second = Show();
  EXPECT_EQ(Lines(second), (std::vector<std::string>{"1 Cy 1 0", "2 Dee 0 0"}));
  EXPECT_EQ(e.activeScene()->Find("Leaderboard"), &second.gameObject());
  // One query for each showing: the second list comes from the service, not from a kept reply.
  EXPECT_EQ(Count(kBoard), 2u);
}

// No reply is set for the list, so its query hangs. The two new requests are the handshake and
// that query; hiding must destroy the screen and cancel the one still open.
TEST_F(LeaderboardTest, HidingTheScreenEndsItsRequestsWithoutHandlers) {
  const std::size_t before = stub->requests().size();
  auto& screen = Show();  // the leaderboard query stays pending
  ASSERT_EQ(stub->requests().size(), before + 2);
  engine::Ref<DefaultLeaderboardScreen> first(screen);
  flow->ShowScreen(ScreenId::MainMenu);
  e.RunFrames(1);
  EXPECT_FALSE(first);
  EXPECT_TRUE(stub->requests().back()->cancelled);
}

// The key is held over two frames, yet one press must give exactly one click.
TEST_F(LeaderboardTest, CancellingFiresTheCancelButtonsClick) {
  Show();
  e.input().PressKey("escape");
  e.RunFrames(2);
  e.input().ReleaseKey("escape");
  EXPECT_EQ(cancelClicks, 1);
}

}  // namespace

namespace {

TEST_F(LeaderboardTest, ShowingStopsTheSoundsStillPlayingOnlyWhenAsked) {
  int stops = 0;
  flow->OnSoundsStopped.Subscribe([&] { ++stops; });
  Show();
  EXPECT_EQ(stops, 0);
  // Takes effect only when the factory builds the next screen, hence the way through the main menu
  // before showing again.
  stopSounds = true;
  flow->ShowScreen(ScreenId::MainMenu);
  Show();
  EXPECT_EQ(stops, 1);
}

}  // namespace
