// The online parts of the framework over a scripted backend: the test plays
// the service, answering each request with the event it chooses.
#include "framework/matchmaking/MatchSearchScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/matchmaking/NetworkBackends.h"
#include "framework/netcode/NetcodeSession.h"

namespace framework {
namespace {

// Records every request; the test raises the answers.
class ScriptedBackend : public MultiplayerBackend {
 public:
  // Requests in the order they came in. Tests compare the whole list or count exact strings, so
  // changing the text of an entry changes what they check.
  std::vector<std::string> calls;
  // Set by hand, like connections: a recorded request changes neither. A test that raises a joined
  // or created event must also put the backend into the state that goes with it.
  LinkRole role = LinkRole::Disconnected;
  // The delayed start needs at least 1 here when the fade ends, or it shows the connection-lost
  // screen.
  int connections = 0;
  // Answers each search at once with the next of these lists (empty when they run out).
  std::vector<std::vector<MatchListing>> searchAnswers;
  // Takes precedence over searchAnswers, and a failed search uses up none of them.
  bool failSearch = false;
  std::vector<MatchRequest> created;
  std::vector<std::string> joined;

  std::int32_t Connections() const override { return connections; }
  PeerRecord Player() const override { return {}; }
  float SendRate() const override { return rate; }
  // Recorded as well as stored, so that comparing the whole call list can prove the rate was not
  // set.
  void SetSendRate(float r) override {
    rate = r;
    calls.push_back("SetSendRate");
  }
  // A missing id is recorded as "-", which keeps it apart from an empty one.
  void Initialize(std::optional<std::string> uuid) override { calls.push_back("Initialize " + uuid.value_or("-")); }
  void DisconnectFromMatch() override { calls.push_back("DisconnectFromMatch"); }
  // Only records. The join stays unanswered until the test raises OnJoined or OnJoinError, which
  // is how a test holds the screen in the pending stage.
  void JoinMatch(const MatchListing& match, const std::string&) override {
    calls.push_back("JoinMatch " + match.matchName);
    joined.push_back(match.matchName);
  }
  void JoinRandomMatch() override { calls.push_back("JoinRandomMatch"); }
  // Answers before returning, so a search started by showing the screen is already handled when
  // ShowScreen comes back. A filter would add to the recorded text, so counting "Search 0 20" also
  // checks that none was passed.
  void StartSearchingMatches(int page, int size, std::optional<std::string> filter) override {
    calls.push_back("Search " + std::to_string(page) + " " + std::to_string(size) + (filter ? " filter" : ""));
    if (failSearch) {
      RaiseOnMatchDiscoveryError();
      return;
    }
    std::vector<MatchListing> answer;
    if (!searchAnswers.empty()) {
      // Taken off the list before the event is raised, so each scripted answer serves one search
      // even if a handler were to search again at once.
      answer = searchAnswers.front();
      searchAnswers.erase(searchAnswers.begin());
    }
    RaiseOnMatchesDiscovered(answer);
  }
  // Left out of calls on purpose: the search screen calls it whenever it unsubscribes, and tests
  // that compare the whole list would otherwise have to allow for it.
  void StopSearchingMatches() override {}
  LinkRole GetConnectionState() const override { return role; }
  std::int32_t GetLastPing() const override { return 20; }
  void CreateMatch(const MatchRequest& request) override {
    calls.push_back("CreateMatch");
    created.push_back(request);
  }
  void DestroyMatch() override { calls.push_back("DestroyMatch"); }
  bool SendNetworkMessage(const MessageBytes&) override { return role != LinkRole::Disconnected; }

  float rate = 0;
};

// Stands in for screens of which only the id matters to these tests.
class ScreenStub : public FrameworkScreen {};

MatchListing Listing(std::string name, int players, int max) {
  MatchListing l;
  l.matchName = std::move(name);
  l.currentPlayers = players;
  l.maxPlayers = max;
  return l;
}

// The members below are initialized before the constructor body runs, in the order they are
// declared: the engine first, then the scene, then the objects in it. The body only configures
// them. The online backend does not exist yet at that point; the factory makes it during the first
// frame, so online is null until a test has run one.
class MatchmakingTest : public ::testing::Test {
 protected:
  MatchmakingTest() {
    fw.config.gameName = "duel";
    fw.config.networkService = 1;
    for (ScreenId id :
         {ScreenId::MainMenu, ScreenId::CharacterSelection, ScreenId::ConnectionLost, ScreenId::NetworkGame}) {
      fw.screens[id] = engine::Template<FrameworkScreen>{
          std::string(EnumName(id)),
          [](engine::Scene& s) -> FrameworkScreen& { return s.CreateObject("Screen").AddComponent<ScreenStub>(); }};
    }
    fw.screens[ScreenId::SearchMatch] =
        engine::Template<FrameworkScreen>{"SearchMatch", [](engine::Scene& s) -> FrameworkScreen& {
                                            return s.CreateObject("SearchMatch").AddComponent<MatchSearchScreen>();
                                          }};
    // Keeps the object it was handed as well as the backend, so that a test can check where the
    // backend was placed.
    backends.onlineBackendFactory = [this](engine::GameObject& holder) -> MultiplayerBackend& {
      factoryHolder = &holder;
      online = &holder.AddComponent<ScriptedBackend>();
      return *online;
    };
    local.SetEnabled(true);
  }

  // Starts the framework's online parts and opens the search in online mode.
  void OpenSearch() {
    // The frame creates the online backend, and the mode is chosen before the screen is shown
    // because OnShow picks up the active backend once. Tests that script answers repeat these
    // steps themselves: the first search is answered inside ShowScreen, so the script must be
    // filled in between.
    engine.RunFrames(1);
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_NE(online, nullptr);
    backends.ChooseMode(NetworkMode::Online);
    fw.ShowScreen(ScreenId::SearchMatch);
  }
  // Null as soon as a screen of another type is current.
  MatchSearchScreen* search() const { return dynamic_cast<MatchSearchScreen*>(fw.currentScreen()); }
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(online->calls.begin(), online->calls.end(), call));
  }

  // 50 frames per second with one fixed step each, so the 180-step wait takes 3.6 s and the 0.5 s
  // fade 25 frames.
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::LogCapture logs{engine.log()};
  engine::Scene& scene = engine.CreateScene("main");
  engine::GameObject& fwObject = scene.CreateObject("FightFramework");
  FightFramework& fw = fwObject.AddComponent<FightFramework>();
  NetworkBackends& backends = fwObject.AddComponent<NetworkBackends>();
  ScriptedBackend& local = scene.CreateObject("Local Network").AddComponent<ScriptedBackend>();
  ScriptedBackend* online = nullptr;
  engine::GameObject* factoryHolder = nullptr;
};

TEST_F(MatchmakingTest, TheOnlineBackendLivesOnTheNetworkManagerAndIsInitializedWithTheGameName) {
  backends.SetBackend(NetworkMode::LocalNetwork, local);
  engine.RunFrames(1);
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(factoryHolder->name(), "Network Manager");
  EXPECT_EQ(factoryHolder->transform().parent(), &fw.transform());
  // Comparing the complete list also shows that no SetSendRate reached the online backend, while
  // the local one gets 1/50, the length of one step.
  EXPECT_EQ(online->calls, (std::vector<std::string>{"Initialize duel"})) << "the online send rate is never written";
  EXPECT_EQ(local.rate, 1.0f / 50.0f);
  EXPECT_TRUE(local.enabled());
  EXPECT_FALSE(online->enabled());

  backends.ChooseMode(NetworkMode::Online);
  EXPECT_TRUE(online->enabled());
  EXPECT_FALSE(local.enabled());
  // No backend is registered for this mode, so choosing it switches off both of the others.
  backends.ChooseMode(NetworkMode::Bluetooth);
  EXPECT_FALSE(online->enabled());
  EXPECT_FALSE(local.enabled());
}

TEST_F(MatchmakingTest, OtherNetworkServicesMakeNoOnlineBackend) {
  for (int service : {0, 2}) {
    // A separate engine for each service value, because the fixture is already set up with service
    // 1, the one that makes an online backend.
    engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
    auto& s = e.CreateScene("main");
    auto& o = s.CreateObject("FightFramework");
    o.AddComponent<FightFramework>().config.networkService = service;
    bool made = false;
    o.AddComponent<NetworkBackends>().onlineBackendFactory = [&](engine::GameObject& h) -> MultiplayerBackend& {
      made = true;
      return h.AddComponent<ScriptedBackend>();
    };
    e.RunFrames(1);
    EXPECT_FALSE(made) << service;
    EXPECT_EQ(s.Find("Network Manager"), nullptr);
  }
}

TEST_F(MatchmakingTest, TheGameNameDefaultsWhenNoneIsConfigured) {
  // Cleared before the first frame, since the name is passed on when the backend is created and
  // initialized in that frame.
  fw.config.gameName.clear();
  engine.RunFrames(1);
  EXPECT_EQ(online->calls.front(), std::string("Initialize ") + NetworkBackends::kDefaultGameName);
}

TEST_F(MatchmakingTest, AnEmptySearchIsRepeatedAfter180StepsUpToThreeMoreTimesThenCreates) {
  OpenSearch();
  EXPECT_EQ(Count("Search 0 20"), 1);
  // The first search was answered with nothing inside OpenSearch, which set the counter to 180.
  // After 179 steps it stands at 1, and the next step sends the second search.
  engine.RunFrames(179);  // one fixed step per frame at 50 frames per second
  EXPECT_EQ(Count("Search 0 20"), 1);
  engine.RunFrames(1);
  EXPECT_EQ(Count("Search 0 20"), 2);
  // Searches 3 and 4 come 180 and 360 frames into this run. The empty answer to the fourth creates
  // the match at once, and the last 180 frames show that no further search was armed.
  engine.RunFrames(180 * 3);
  EXPECT_EQ(Count("Search 0 20"), 4);
  ASSERT_EQ(online->created.size(), 1u);
  EXPECT_FALSE(online->created[0].matchName.has_value());
  EXPECT_EQ(online->created[0].maxPlayers, 2);
  EXPECT_TRUE(online->created[0].isPublic);
  EXPECT_TRUE(online->created[0].password.empty());
  // Longer than two waits of 180 steps, so a repeat still armed would show up.
  engine.RunFrames(400);
  EXPECT_EQ(Count("Search 0 20"), 4) << "no fifth search";
  EXPECT_EQ(online->created.size(), 1u);
}

TEST_F(MatchmakingTest, JoinsTheFirstListingWithRoomAndMovesOnAfterAJoinError) {
  engine.RunFrames(1);
  // The first search finds nothing, so the four listings arrive with the second one, 180 frames
  // later. "empty" with 0 players and "full" with 2 of 2 are both passed over, which makes "a"
  // with 1 of 2 the first to be joined.
  online->searchAnswers = {{}, {Listing("empty", 0, 2), Listing("full", 2, 2), Listing("a", 1, 2), Listing("b", 1, 4)}};
  backends.ChooseMode(NetworkMode::Online);
  fw.ShowScreen(ScreenId::SearchMatch);
  engine.RunFrames(180);
  EXPECT_EQ(online->joined, (std::vector<std::string>{"a"}));
  // The role is still Disconnected, so the screen may try again: this error leads to "b" with 1 of
  // 4, and the next one finds the list used up.
  online->RaiseOnJoinError();
  EXPECT_EQ(online->joined, (std::vector<std::string>{"a", "b"}));
  online->RaiseOnJoinError();
  EXPECT_EQ(online->created.size(), 1u) << "no listing left: create";
  // Listings already tried are not removed; just the position in the list moves on.
  EXPECT_EQ(search()->listings().size(), 4u);
}

TEST_F(MatchmakingTest, ADiscoveryErrorShowsTheConnectionLostScreen) {
  engine.RunFrames(1);
  online->failSearch = true;
  backends.ChooseMode(NetworkMode::Online);
  // The error is raised inside this call, while the search screen is still being shown. The
  // connection-lost screen asked for from within must be the one that remains.
  fw.ShowScreen(ScreenId::SearchMatch);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::ConnectionLost);
  EXPECT_TRUE(online->created.empty());
  EXPECT_TRUE(online->joined.empty());
}

TEST_F(MatchmakingTest, TheJoinerStartsOnSide2HalfASecondAfterJoining) {
  engine.RunFrames(1);
  online->searchAnswers = {{Listing("a", 1, 2)}};
  backends.ChooseMode(NetworkMode::Online);
  fw.ShowScreen(ScreenId::SearchMatch);
  ASSERT_EQ(online->joined.size(), 1u);
  // The delayed start looks at the connection when the fade ends, so the role and the connection
  // must be in place by then.
  online->role = LinkRole::Client;
  online->connections = 1;
  online->RaiseOnJoined(JoinedMatchRecord{"a", {}, {}});
  // 0.48 s is 24 frames, just short of the 0.5 s fade; the 0.04 s below add two more and pass it.
  engine.RunSeconds(0.48);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::SearchMatch);
  engine.RunSeconds(0.04);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::CharacterSelection);
  EXPECT_EQ(fw.gameMode, GameMode::NetworkGame);
  auto* session = scene.FindComponent<NetcodeSession>();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->running());
  EXPECT_EQ(session->localPlayer(), 2);
}

TEST_F(MatchmakingTest, TheCreatorStartsOnSide1WhenTheOpponentEntersAndLeavesWhenItGoes) {
  OpenSearch();
  // Three waits of 180 steps lead to the fourth empty search, whose answer asks for the match.
  engine.RunFrames(180 * 3);
  ASSERT_EQ(online->created.size(), 1u);
  online->role = LinkRole::Server;
  online->RaiseOnMatchCreated(CreatedMatchRecord{"m1", {}, {}});
  // Twice the length of the fade: having created a match must not start the game by itself.
  engine.RunSeconds(1);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::SearchMatch) << "waits for an opponent";
  online->connections = 1;
  online->RaiseOnPlayerConnectedToMatch(PeerRecord{});
  engine.RunSeconds(0.52);
  ASSERT_EQ(fw.currentScreenId(), ScreenId::CharacterSelection);
  auto* session = scene.FindComponent<NetcodeSession>();
  ASSERT_TRUE(session && session->running());
  EXPECT_EQ(session->localPlayer(), 1);

  // The opponent leaves: the game ends on the connection-lost screen, and the host destroys its match.
  online->calls.clear();
  // The role is still Server here, so the request that leaves the match is DestroyMatch and not
  // DisconnectFromMatch.
  online->RaiseOnPlayerDisconnectedFromMatch(PeerRecord{});
  EXPECT_EQ(fw.currentScreenId(), ScreenId::ConnectionLost);
  EXPECT_FALSE(session->running());
  EXPECT_GE(Count("DestroyMatch"), 1);
}

TEST_F(MatchmakingTest, ScreensThatEndOnlinePlayLeaveTheMatchByRole) {
  engine.RunFrames(1);
  backends.ChooseMode(NetworkMode::Online);
  // The role decides which request leaves the match, and the screen decides whether one is sent at
  // all. Character selection sends none even for a host, because a network game itself starts on
  // that screen.
  struct Case {
    LinkRole role;
    ScreenId screen;
    const char* expected;  // nullptr: no call
  };
  const Case cases[] = {
      {LinkRole::Server, ScreenId::MainMenu, "DestroyMatch"},
      {LinkRole::Client, ScreenId::ConnectionLost, "DisconnectFromMatch"},
      {LinkRole::Client, ScreenId::NetworkGame, "DisconnectFromMatch"},
      {LinkRole::Disconnected, ScreenId::MainMenu, nullptr},
      {LinkRole::Server, ScreenId::CharacterSelection, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the exact comparison below sees just the requests caused by
    // showing this one screen.
    online->calls.clear();
    online->role = c.role;
    fw.ShowScreen(c.screen);
    if (c.expected) {
      EXPECT_EQ(online->calls, (std::vector<std::string>{c.expected})) << EnumName(c.screen);
    } else {
      EXPECT_TRUE(online->calls.empty()) << EnumName(c.screen);
    }
  }
}

TEST_F(MatchmakingTest, AnOpponentGoneDuringTheFadeEndsOnTheConnectionLostScreen) {
  engine.RunFrames(1);
  online->searchAnswers = {{Listing("a", 1, 2)}};
  backends.ChooseMode(NetworkMode::Online);
  fw.ShowScreen(ScreenId::SearchMatch);
  online->role = LinkRole::Client;
  online->connections = 1;
  online->RaiseOnJoined(JoinedMatchRecord{"a", {}, {}});
  engine.RunSeconds(0.2);
  // The role stays Client, so it is the count of connections that gives the loss away when the
  // fade ends.
  online->connections = 0;  // the host left
  online->calls.clear();
  // Together with the 0.2 s before, 0.6 s have passed, which is beyond the fade.
  engine.RunSeconds(0.4);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::ConnectionLost);
  EXPECT_EQ(online->calls, (std::vector<std::string>{"DisconnectFromMatch"}));
  auto* session = scene.FindComponent<NetcodeSession>();
  // A session may exist without running: it is added when the fade begins, but the game is started
  // only after the connection check.
  EXPECT_TRUE(session == nullptr || !session->running());
}

// Cancel at every stage of a search: the player is back on the main menu, in
// no match, and nothing the search started goes on afterwards.
TEST_F(MatchmakingTest, CancelLeavesWhateverTheSearchHasMadeAndReturnsToTheMainMenu) {
  // The points at which a cancel has something different to undo: a repeat timer, an unanswered
  // create or join, a match already made, or a start that is already queued.
  enum class Stage { Searching, CreatePending, Hosting, JoinPending, StartingAfterJoin };
  struct Case {
    Stage stage;
    const char* how;    // "escape", "x" or "call"
    const char* leave;  // the leave request expected, nullptr for none
  };
  const Case cases[] = {
      {Stage::Searching, "escape", nullptr},
      {Stage::CreatePending, "x", "DestroyMatch"},
      {Stage::Hosting, "call", "DestroyMatch"},
      {Stage::JoinPending, "escape", "DisconnectFromMatch"},
      {Stage::StartingAfterJoin, "call", "DisconnectFromMatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    // Each case gets its own engine and framework, so nothing a cancelled search leaves behind can
    // reach the next one.
    engine::Engine e{std::make_unique<engine::VirtualClock>(50)};
    auto& s = e.CreateScene("main");
    auto& o = s.CreateObject("FightFramework");
    auto& flow = o.AddComponent<FightFramework>();
    flow.config.networkService = 1;
    for (ScreenId id : {ScreenId::MainMenu, ScreenId::CharacterSelection, ScreenId::ConnectionLost})
      flow.screens[id] = engine::Template<FrameworkScreen>{
          std::string(EnumName(id)),
          [](engine::Scene& sc) -> FrameworkScreen& { return sc.CreateObject("Screen").AddComponent<ScreenStub>(); }};
    flow.screens[ScreenId::SearchMatch] =
        engine::Template<FrameworkScreen>{"SearchMatch", [](engine::Scene& sc) -> FrameworkScreen& {
                                            return sc.CreateObject("SearchMatch").AddComponent<MatchSearchScreen>();
                                          }};
    ScriptedBackend* b = nullptr;
    auto& nb = o.AddComponent<NetworkBackends>();
    nb.onlineBackendFactory = [&b](engine::GameObject& holder) -> MultiplayerBackend& {
      b = &holder.AddComponent<ScriptedBackend>();
      return *b;
    };
    e.RunFrames(1);
    ASSERT_NE(b, nullptr);
    nb.ChooseMode(NetworkMode::Online);
    const bool joining = c.stage == Stage::JoinPending || c.stage == Stage::StartingAfterJoin;
    // Filled in before the screen is shown, because the first search is answered inside
    // ShowScreen. The join it leads to stays unanswered, so JoinPending needs no further step.
    if (joining) b->searchAnswers = {{Listing("a", 1, 2)}};
    flow.ShowScreen(ScreenId::SearchMatch);
    // 100 steps into the first wait of 180, so a repeat is due 80 steps later unless the cancel
    // stops it.
    if (c.stage == Stage::Searching) e.RunFrames(100);
    // After 540 frames the fourth empty search has asked for a match. CreatePending stops here
    // with that request unanswered; Hosting goes on to answer it.
    if (c.stage == Stage::CreatePending || c.stage == Stage::Hosting) e.RunFrames(180 * 3);
    if (c.stage == Stage::Hosting) {
      b->role = LinkRole::Server;
      b->RaiseOnMatchCreated(CreatedMatchRecord{"m1", {}, {}});
    }
    if (c.stage == Stage::StartingAfterJoin) {
      b->role = LinkRole::Client;
      b->connections = 1;
      b->RaiseOnJoined(JoinedMatchRecord{"a", {}, {}});
      e.RunSeconds(0.2);  // inside the fade before the game starts
    }
    ASSERT_EQ(flow.currentScreenId(), ScreenId::SearchMatch);
    auto* screen = dynamic_cast<MatchSearchScreen*>(flow.currentScreen());
    const int searches = screen->searches();
    // From here on the list holds only what the cancel and its aftermath cause.
    b->calls.clear();

    if (std::string(c.how) == "call") {
      screen->Cancel();
    } else {
      e.input().PressKey(c.how);
      // The screen reads its buttons in the fixed update, so the key must be held through a frame.
      e.RunFrames(1);
      e.input().ReleaseKey(c.how);
    }
    EXPECT_EQ(flow.currentScreenId(), ScreenId::MainMenu);

    // What was asked for before the cancel lands only now.
    if (c.stage == Stage::CreatePending) {
      // Set only now, after the main menu was shown with the role still Disconnected. The one
      // DestroyMatch expected below must therefore come from the watch on the late answer, whereas
      // in the Hosting case it comes from showing the main menu.
      b->role = LinkRole::Server;
      b->RaiseOnMatchCreated(CreatedMatchRecord{"late", {}, {}});
    }
    if (c.stage == Stage::JoinPending) {
      // As for the late create: the DisconnectFromMatch counted below can come only from the
      // watch.
      b->role = LinkRole::Client;
      b->RaiseOnJoined(JoinedMatchRecord{"a", {}, {}});
    }
    // 250 steps cover both the 80 left until the repeated search and the 0.3 s left of the fade,
    // so either would show if it had survived the cancel.
    e.RunSeconds(5);
    EXPECT_EQ(flow.currentScreenId(), ScreenId::MainMenu) << "no game starts, no other screen follows";
    auto* session = s.FindComponent<NetcodeSession>();
    EXPECT_TRUE(session == nullptr || !session->running());
    const auto count = [b](const char* call) { return std::count(b->calls.begin(), b->calls.end(), call); };
    EXPECT_EQ(count("Search 0 20"), 0) << "no search after the cancel (" << searches << " before)";
    EXPECT_EQ(count("CreateMatch") + count("JoinMatch a"), 0);
    if (c.leave) {
      // Exactly one, so a match is not left once by the main menu and again by the watch.
      EXPECT_EQ(count(c.leave), 1) << c.leave;
    } else {
      EXPECT_EQ(count("DestroyMatch") + count("DisconnectFromMatch"), 0);
    }
    // A later answer of the same kind, for a request made by another screen, is not left.
    b->calls.clear();
    // The watch ended with the first answer, and stages with nothing pending never had one.
    // Without that, a match made by a later search would be closed as soon as it opened.
    b->RaiseOnMatchCreated(CreatedMatchRecord{"next", {}, {}});
    b->RaiseOnJoined(JoinedMatchRecord{"next", {}, {}});
    EXPECT_TRUE(b->calls.empty());
  }
}

TEST_F(MatchmakingTest, NoJoinOrCreateWhileAlreadyInAMatch) {
  engine.RunFrames(1);
  // Set before the search. The listing has room and would be joined otherwise, so the connection
  // check alone accounts for the missing join and create.
  online->role = LinkRole::Client;
  online->searchAnswers = {{Listing("a", 1, 2)}};
  backends.ChooseMode(NetworkMode::Online);
  fw.ShowScreen(ScreenId::SearchMatch);
  EXPECT_TRUE(online->joined.empty());
  EXPECT_TRUE(online->created.empty());
}

}  // namespace
}  // namespace framework
