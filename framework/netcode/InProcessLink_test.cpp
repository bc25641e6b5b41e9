/*
 * Tests the in-process link and its backends: match life cycle, errors, leaving, delay, the shared
 * clock, and seeded loss. Virtual clocks at 50 frames per second make a frame 0.02 s, so delays
 * can be checked by counting frames. Events are gathered through subscriptions and compared once
 * the frames have run.
 */
#include "framework/netcode/InProcessLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine/Engine.h"

using namespace framework;

namespace {

// Members are built in the order they are declared, and MakeEnd uses the scene and the link, so
// both must stay above a and b. The link starts with default settings: no loss and no delay.
struct LinkTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("link");
  std::shared_ptr<InProcessLink> link = std::make_shared<InProcessLink>();
  InProcessBackend& a = MakeEnd(0, "Ana");
  InProcessBackend& b = MakeEnd(1, "Bo");

  InProcessBackend& MakeEnd(int end, const char* nick) {
    auto& backend = scene.CreateObject(std::string("end") + std::to_string(end)).AddComponent<InProcessBackend>();
    backend.link = link;
    backend.nickName = nick;
    // Both the pointer above and this call are needed; a backend with just one of them refuses to
    // create, join or send.
    link->Attach(backend, end);
    return backend;
  }
};

// The second byte is the complement of the first, so Bytes(1) is {1, 0xFE} and a mangled or
// mixed-up payload would fail a comparison.
MessageBytes Bytes(std::uint8_t n) { return MessageBytes{n, static_cast<std::uint8_t>(n ^ 0xff)}; }

TEST_F(LinkTest, MatchIsCreatedFoundJoinedClosedAndLeft) {
  std::vector<std::string> events;
  a.OnMatchCreated.Subscribe([&](const CreatedMatchRecord& m) { events.push_back("created " + m.matchName); });
  a.OnPlayerConnectedToMatch.Subscribe([&](const PeerRecord& p) { events.push_back("connected " + p.NickName()); });
  b.OnJoined.Subscribe([&](const JoinedMatchRecord& m) { events.push_back("joined " + m.matchName); });
  std::vector<MatchListing> found;
  b.OnMatchesDiscovered.Subscribe([&](const std::vector<MatchListing>& m) { found = m; });

  EXPECT_FALSE(a.IsConnected());
  a.CreateMatch(MatchRequest{std::nullopt, 2, "", 0, true});
  EXPECT_TRUE(a.IsServer());
  EXPECT_EQ(a.Connections(), 0) << "alone in the match";
  b.StartSearchingMatches(0, 20, std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].currentPlayers, 1);
  EXPECT_EQ(found[0].maxPlayers, 2);
  b.JoinMatch(found[0], "");
  EXPECT_TRUE(b.IsClient());
  EXPECT_EQ(a.Connections(), 1);
  EXPECT_EQ(b.Connections(), 1);
  EXPECT_EQ(b.OtherPlayers().at(0).NickName(), "Ana");
  // JoinMatch raises the joiner's event first, then the host's, so the order is part of the check.
  EXPECT_EQ(events, (std::vector<std::string>{"created match-1", "joined match-1", "connected Bo"}));

  // Full: nobody else finds it, and a second creation fails while it exists.
  b.StartSearchingMatches(0, 20, std::nullopt);
  EXPECT_TRUE(found.empty());
  int creationErrors = 0;
  b.OnMatchCreationError.Subscribe([&] { ++creationErrors; });
  // The request itself is valid; it fails because the link already holds a match.
  b.CreateMatch(MatchRequest{});
  EXPECT_EQ(creationErrors, 1);

  std::vector<std::string> left;
  a.OnPlayerDisconnectedFromMatch.Subscribe([&](const PeerRecord& p) { left.push_back(p.NickName()); });
  b.DisconnectFromMatch();
  EXPECT_TRUE(left.empty()) << "heard of one way later";
  // The delay is zero, so the leave is already due, but it is handed over when a's backend runs in
  // a frame.
  engine.Frame();
  EXPECT_EQ(left, std::vector<std::string>{"Bo"});
  EXPECT_EQ(b.GetConnectionState(), LinkRole::Disconnected);
  // Bo is out of the match while Ana still sits in it, and a lone player has no connections.
  EXPECT_EQ(a.Connections(), 0);
  EXPECT_FALSE(b.SendNetworkMessage(Bytes(1))) << "nobody to send to";
}

TEST_F(LinkTest, JoinErrorsAndInitialization) {
  int joinErrors = 0, initErrors = 0, initOk = 0;
  b.OnJoinError.Subscribe([&] { ++joinErrors; });
  b.JoinRandomMatch();
  // No match exists, so the join fails before the empty listing's name is compared.
  b.JoinMatch(MatchListing{}, "");
  EXPECT_EQ(joinErrors, 2);

  a.OnInitializationError.Subscribe([&] { ++initErrors; });
  a.OnInitializationSuccessful.Subscribe([&] { ++initOk; });
  // A missing id fails at once; the next call succeeds because the fixture has attached this end.
  a.Initialize(std::nullopt);
  a.Initialize("fightgame");
  EXPECT_EQ(initErrors, 1);
  EXPECT_EQ(initOk, 1);
  EXPECT_EQ(a.uuid(), std::optional<std::string>("fightgame"));
}

TEST_F(LinkTest, PlayerLeftHandlingRunsOnceInsteadOfTheSubscribers) {
  link->Connect();
  int handled = 0, raised = 0;
  a.OnPlayerDisconnectedFromMatch.Subscribe([&](const PeerRecord&) { ++raised; });
  a.OnPlayerDisconnectedFromMatch.Subscribe([&](const PeerRecord&) { ++raised; });
  // A set handler takes the place of the subscribers, so neither of the two counts the leave.
  a.playerLeftHandler = [&](const PeerRecord& p) {
    ++handled;
    EXPECT_EQ(p.NickName(), "Bo");
  };
  b.DisconnectFromMatch();
  engine.Frame();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(raised, 0);
}

// What a player sends just before leaving arrives before the leave, even
// when every message is lost but the ones that make it; the leave itself is never lost.
TEST_F(LinkTest, ALeaveArrivesAfterWhatWasSentBeforeIt) {
  // Five frames of 0.02 s.
  link->settings.delaySeconds = 0.1;
  link->Connect();
  std::vector<std::string> seen;
  a.OnMessageReceived.Subscribe([&](const MessageBytes& m) { seen.push_back("message " + std::to_string(m.at(0))); });
  a.OnPlayerDisconnectedFromMatch.Subscribe([&](const PeerRecord& p) { seen.push_back("left " + p.NickName()); });
  b.SendNetworkMessage(Bytes(1));
  b.SendNetworkMessage(Bytes(2));
  // Loss is decided at the time of sending, so the two messages already queued are unaffected and
  // just the third is lost. The leave does not pass through that decision.
  link->settings.lossRate = 1;
  b.SendNetworkMessage(Bytes(3));
  b.DisconnectFromMatch();
  EXPECT_FALSE(b.SendNetworkMessage(Bytes(4))) << "nothing goes out after the leave";
  // Four frames reach 0.08 s, short of the delay; the fifth reaches 0.1 s. All three arrivals
  // share one due time, so their sending order decides the sequence.
  engine.RunFrames(4);
  EXPECT_TRUE(seen.empty());
  engine.RunFrames(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"message 1", "message 2", "left Bo"})) << "a leave is never lost";
}

// With a shared clock, messages fall due by it, whichever engine runs.
TEST(InProcessLinkClock, ASharedClockTimesBothEnds) {
  std::array<engine::Engine, 2> engines{engine::Engine{std::make_unique<engine::VirtualClock>(50)},
                                        engine::Engine{std::make_unique<engine::VirtualClock>(50)}};
  LinkSettings settings;
  settings.delaySeconds = 0.1;
  auto link = std::make_shared<InProcessLink>(settings);
  double now = 0;
  // Captured by reference, so assigning to now moves the time for both ends at once.
  link->clock = [&now] { return now; };
  std::array<InProcessBackend*, 2> ends{};
  for (int i = 0; i < 2; ++i) {
    auto& scene = engines[static_cast<std::size_t>(i)].CreateScene("end");
    ends[static_cast<std::size_t>(i)] = &scene.CreateObject("end").AddComponent<InProcessBackend>();
    ends[static_cast<std::size_t>(i)]->link = link;
    link->Attach(*ends[static_cast<std::size_t>(i)], i);
  }
  link->Connect();
  int got = 0;
  ends[1]->OnMessageReceived.Subscribe([&](const MessageBytes&) { ++got; });
  // End 0 has run a second ahead of end 1 on its own engine; the shared time says otherwise.
  engines[0].RunFrames(50);
  ends[0]->SendNetworkMessage(Bytes(1));
  // Sent at 0 with a delay of 0.1, the message is not yet due here.
  now = 0.09;
  engines[1].Frame();
  EXPECT_EQ(got, 0);
  now = 0.1;
  engines[1].Frame();
  EXPECT_EQ(got, 1) << "due one delay after it was sent, by the shared time";
}

TEST_F(LinkTest, LosslessMessagesArriveUnchangedInOrderAfterTheDelay) {
  link->settings.delaySeconds = 0.1;  // five frames at 50 per second
  link->Connect();
  // The ping is the round trip in milliseconds, 2 * 0.1 * 1000.
  EXPECT_EQ(a.GetLastPing(), 200);
  std::vector<MessageBytes> got;
  b.OnMessageReceived.Subscribe([&](const MessageBytes& m) { got.push_back(m); });
  for (std::uint8_t i = 0; i < 3; ++i) EXPECT_TRUE(a.SendNetworkMessage(Bytes(i)));
  engine.RunFrames(4);
  EXPECT_TRUE(got.empty());
  engine.RunFrames(1);
  // Comparing whole payloads covers both the content and the order.
  EXPECT_EQ(got, (std::vector<MessageBytes>{Bytes(0), Bytes(1), Bytes(2)}));
}

// Sends 200 numbered messages from a to b, one per frame, and returns what arrived.
std::vector<std::uint8_t> RunLossy(LinkSettings settings) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  auto& scene = engine.CreateScene("lossy");
  auto link = std::make_shared<InProcessLink>(settings);
  auto& a = scene.CreateObject("a").AddComponent<InProcessBackend>();
  auto& b = scene.CreateObject("b").AddComponent<InProcessBackend>();
  a.link = b.link = link;
  link->Attach(a, 0);
  link->Attach(b, 1);
  link->Connect();
  std::vector<std::uint8_t> got;
  b.OnMessageReceived.Subscribe([&](const MessageBytes& m) { got.push_back(m.at(0)); });
  // The numbers run to 199, so they fit in the message's one byte without wrapping.
  for (int i = 0; i < 200; ++i) {
    a.SendNetworkMessage(Bytes(static_cast<std::uint8_t>(i)));
    engine.Frame();
  }
  // Lets the queue drain before the totals are compared. With the settings used below, the longest
  // trip is 0.02 + 0.1 s, about six frames, so twenty are ample.
  engine.RunFrames(20);
  EXPECT_EQ(link->counters().sent, 200u);
  // Holds because neither end leaves; leaving would discard queued messages without counting them.
  EXPECT_EQ(link->counters().lost + link->counters().delivered, 200u);
  return got;
}

TEST(InProcessLinkLoss, LossAndReorderingAreSeededAndRepeatable) {
  LinkSettings s;
  s.lossRate = 0.3;
  s.reorderRate = 0.5;
  s.reorderJitterSeconds = 0.1;
  s.delaySeconds = 0.02;
  s.seed = 7;
  const auto first = RunLossy(s);
  EXPECT_EQ(RunLossy(s), first) << "the same seed gives the same run";
  // A loss rate of 0.3 leaves about 140 of 200 on average, so the bounds of 110 and 170 allow a
  // wide spread while still catching a rate that is ignored.
  EXPECT_GT(first.size(), 110u);
  EXPECT_LT(first.size(), 170u);
  // Messages go out 0.02 s apart and half of them are held back by up to 0.1 s, so later ones can
  // pass them.
  EXPECT_FALSE(std::is_sorted(first.begin(), first.end())) << "some messages overtake others";
  s.seed = 8;
  // A different seed must change the outcome, or the seed would not be reaching the generator.
  EXPECT_NE(RunLossy(s), first);
}

}  // namespace
