// The connector and the backend adapter against the real relay, embedded
// in-process on a loopback port. Each device is an Engine of its own with its
// own RealtimeClient; a "frame" polls the relay, then runs every engine's
// frame (whose poller services the client). Every wait is bounded in frames.

#include "online/RealtimeConnector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "online/RealtimeMultiplayerAPI.h"
#include "online/RealtimeService.h"
#include "relay/Relay.h"

namespace online {
namespace {

using framework::LinkRole;
using framework::MessageBytes;
using realtime::RealtimeClient;
using realtime::RealtimeSettings;

// Counts and records what reaches the backend's events.
struct Observed {
  // The cases compare these counts for equality, so an event raised twice fails a test just as a
  // missing one does.
  int initError = 0, initOk = 0, disconnection = 0, joinError = 0, discoveryError = 0, creationError = 0, destroyed = 0,
      playerLeft = 0;
  std::vector<MessageBytes> messages;
  // Holds one entry for each discovery event, even when its page is empty, so size() counts the
  // events and back() is the newest list.
  std::vector<std::vector<framework::MatchListing>> discovered;
  std::vector<std::string> joined, created;
  // Whole records are kept rather than a count, because a case later reads the handle's text from
  // them.
  std::vector<framework::PeerRecord> connected;
};

// Matches only the start of a line, for notifications whose log line goes on with a code, a
// message or a property table that the caller does not spell out.
bool HasLineStarting(const engine::LogCapture& logs, std::string_view prefix) {
  for (const auto& line : logs.lines()) {
    if (line.text.starts_with(prefix)) return true;
  }
  return false;
}

// One simulated player: an engine, its client and a backend, with recorders on the backend's
// events. The recorders capture this, so a Device must stay at one address; the fixture keeps each
// behind a unique_ptr.
struct Device {
  // The client is installed as an engine service before any component is added, since the
  // connector finds its client there. No connector is added here: Initialize makes one, or a case
  // puts its own on holder first.
  explicit Device(RealtimeSettings settings, int hostingService = 0) {
    client = InstallRealtimeClient(engine, std::move(settings));
    auto& scene = engine.CreateScene("main");
    framework = &scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
    framework->config.hostingService = hostingService;
    holder = &scene.CreateObject("Network Manager");
    backend = &holder->AddComponent<RealtimeMultiplayerAPI>();
    // Subscribing before any case calls Initialize matters, because a missing uuid is reported
    // from inside that call.
    Observe();
  }

  void Observe() {
    auto& b = *backend;
    b.OnInitializationError.Subscribe([this] { ++seen.initError; });
    b.OnInitializationSuccessful.Subscribe([this] { ++seen.initOk; });
    b.OnMessageReceived.Subscribe([this](const MessageBytes& m) { seen.messages.push_back(m); });
    b.OnDisconnection.Subscribe([this] { ++seen.disconnection; });
    b.OnMatchesDiscovered.Subscribe([this](const auto& m) { seen.discovered.push_back(m); });
    b.OnMatchDiscoveryError.Subscribe([this] { ++seen.discoveryError; });
    b.OnJoined.Subscribe([this](const framework::JoinedMatchRecord& m) { seen.joined.push_back(m.matchName); });
    b.OnJoinError.Subscribe([this] { ++seen.joinError; });
    b.OnMatchCreated.Subscribe([this](const framework::CreatedMatchRecord& m) { seen.created.push_back(m.matchName); });
    b.OnMatchCreationError.Subscribe([this] { ++seen.creationError; });
    b.OnMatchDestroyed.Subscribe([this] { ++seen.destroyed; });
    b.OnPlayerConnectedToMatch.Subscribe([this](const framework::PeerRecord& p) { seen.connected.push_back(p); });
    // The departure hook is one assignable handler rather than an event to subscribe to, so
    // assigning it here replaces whatever handler was set.
    b.playerLeftHandler = [this](const framework::PeerRecord&) { ++seen.playerLeft; };
  }

  // Dereferences the backend's connector without a check, so call it only after an Initialize with
  // a uuid.
  RealtimeConnector& connector() { return *backend->realtimeConnector(); }
  // Clearing first means the result can only come from this call, and it works without running a
  // frame because the backend answers before StartSearchingMatches returns. An empty result stands
  // for an empty page or a failed search; discovered.size() and discoveryError tell the two apart.
  std::vector<framework::MatchListing> Search(int page = 0, int size = 20) {
    seen.discovered.clear();
    backend->StartSearchingMatches(page, size, std::nullopt);
    return seen.discovered.empty() ? std::vector<framework::MatchListing>{} : seen.discovered.back();
  }

  // Must stay above logs: members are built in declaration order, and logs is constructed from
  // engine.log().
  engine::Engine engine{std::make_unique<engine::VirtualClock>(60)};
  engine::LogCapture logs{engine.log()};
  std::shared_ptr<RealtimeClient> client;
  framework::FightFramework* framework = nullptr;
  engine::GameObject* holder = nullptr;
  RealtimeMultiplayerAPI* backend = nullptr;
  Observed seen;
};

// Holds the relay, the devices and the bare clients of one test. Members are destroyed in reverse
// order, so the clients go before the relay, and now_, which the relay and the bare clients read
// through lambdas, goes last.
class OnlineTest : public ::testing::Test {
 protected:
  // Simulated seconds for the relay and the bare clients. Only Frame advances it, so their time
  // stands still between frames.
  double now_ = 100.0;
  std::unique_ptr<relay::Relay> relay_;
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<Device>> devices_;
  std::vector<std::unique_ptr<RealtimeClient>> bare_;  // plain clients that only fill the lobby
  // When set, each frame also sleeps for at least 1 ms, so that real time passes too: 3000 frames
  // then last at least 3 seconds.
  bool sleepPerFrame_ = false;

  void SetUp() override { StartRelay(0); }

  // Port 0 lets the system pick a free port, which is read back into port_ once the relay has
  // started. A restart passes the old port instead, so that the address already stored in the
  // clients' settings still leads to the relay.
  void StartRelay(std::uint16_t port) {
    relay::RelayOptions options;
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.clock = [this] { return now_; };
    relay_ = std::make_unique<relay::Relay>(options);
    ASSERT_TRUE(relay_->Start()) << relay_->Error();
    port_ = relay_->Port();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The settings come by value because the address is overwritten with the relay's. Hosting
  // service 1 also gets a region list, holding the same single relay. The returned reference stays
  // valid when more devices are added, since the vector moves only the pointers.
  Device& AddDevice(int hostingService = 0, RealtimeSettings settings = {}) {
    settings.serverAddress = Address();
    if (hostingService == 1) settings.regionAddresses = {Address()};
    devices_.push_back(std::make_unique<Device>(settings, hostingService));
    return *devices_.back();
  }

  // Time moves first, so the relay and the clients see the same instant within a frame. The relay
  // is polled before the clients run, so whatever they send in this frame is picked up by a later
  // poll.
  void Frame() {
    now_ += 1.0 / 60.0;
    // The relay is null while the restart case keeps it down, and the clients must still run then
    // to notice the loss and retry.
    if (relay_) relay_->Poll(0);
    for (auto& c : bare_) c->Service();
    for (auto& d : devices_) d->engine.Frame();
    if (sleepPerFrame_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Tests the condition before each frame, so one that already holds costs no frame. The condition
  // is evaluated once more for the return value, so it must bear being called twice in a row. The
  // default 1500 frames are 25 simulated seconds.
  template <class Pred>
  bool RunUntil(Pred done, int frames = 1500) {
    for (int i = 0; i < frames && !done(); ++i) Frame();
    return done();
  }
  // Runs a fixed number of frames without a condition, giving an unwanted second event time to
  // show up before a count is checked. The default 20 frames are a third of a simulated second.
  void Settle(int frames = 20) {
    for (int i = 0; i < frames; ++i) Frame();
  }

  // Waits for the lobby rather than for the first success event, because searching and creating
  // rooms start from there. A failed assertion leaves only this helper, not the calling test.
  void Online(Device& d, const std::string& uuid = "fightgame") {
    d.backend->Initialize(uuid);
    ASSERT_TRUE(RunUntil([&] { return d.client->InLobby(); })) << "never reached the lobby";
  }
  // Host creates an unnamed match for two; the joiner finds it and joins.
  void Meet(Device& host, Device& joiner) {
    host.backend->CreateMatch(framework::MatchRequest{std::nullopt, 2, "", 0, true});
    ASSERT_TRUE(RunUntil([&] { return !host.seen.created.empty(); }));
    std::vector<framework::MatchListing> found;
    // The room reaches the joiner's list some frames after it is created, so the search is
    // repeated. The predicate assigns found, which therefore holds the last result when the loop
    // ends.
    ASSERT_TRUE(RunUntil([&] { return !(found = joiner.Search()).empty(); }));
    joiner.backend->JoinMatch(found.front(), "");
    // Waits for both sides, since the joiner's own entry and the host's notice of it may arrive in
    // different frames.
    ASSERT_TRUE(RunUntil([&] { return !joiner.seen.joined.empty() && !host.seen.connected.empty(); }));
  }
};

// ---------------------------------------------------------------- connecting

TEST_F(OnlineTest, ConnectsByEitherRequestAndDoesNothingForOtherHostingSettings) {
  struct Case {
    int hosting;
    bool connects;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{-1, false}}) {
    SCOPED_TRACE("hosting " + std::to_string(c.hosting));
    Device& d = AddDevice(c.hosting);
    d.backend->Initialize("fightgame");
    EXPECT_TRUE(d.logs.Contains("Realtime Initialize"));
    if (!c.connects) {
      // Two simulated seconds, so that a delayed attempt would show as well.
      Settle(120);
      EXPECT_EQ(d.client->State(), realtime::ClientState::Disconnected);
      // An empty attempt list shows that no connection was tried at all, which the Disconnected
      // state alone would not, as a failed attempt could end there too.
      EXPECT_TRUE(d.client->AttemptStarts().empty());
      EXPECT_EQ(d.seen.initOk + d.seen.initError, 0);
      continue;
    }
    ASSERT_TRUE(RunUntil([&] { return d.client->InLobby(); }));
    EXPECT_EQ(d.seen.initOk, 1);
    EXPECT_EQ(d.client->VersionLabel(), "fightgame");
    EXPECT_EQ(d.client->ServerAddress(), Address());
    for (const char* line :
         {"OnConnectedToRealtime", "OnConnectedToMaster", "OnJoinedLobby", "OnReceivedRoomListUpdate"}) {
      EXPECT_TRUE(d.logs.Contains(line)) << line;
    }
    // Initialize on a connected client only reports success again, keeping its label.
    d.backend->Initialize("other-label");
    // Checked without running a frame: the second success is raised inside the Initialize call
    // itself.
    EXPECT_EQ(d.seen.initOk, 2);
    EXPECT_EQ(d.connector().uuid(), "fightgame");
    // Gives a reconnection time to start. With the label and the attempt count unchanged
    // afterwards, the second call has left the link alone.
    Settle(30);
    EXPECT_EQ(d.client->VersionLabel(), "fightgame");
    EXPECT_EQ(d.client->AttemptStarts().size(), 1u);
  }
}

TEST_F(OnlineTest, InitializeWithoutUuidReportsAnErrorAndMakesNoConnector) {
  Device& d = AddDevice();
  d.backend->Initialize(std::nullopt);
  EXPECT_EQ(d.seen.initError, 1);
  // The missing uuid is turned down before the adapter writes its "Realtime Initialize" line, so
  // the log stays empty.
  EXPECT_TRUE(d.logs.lines().empty());
  EXPECT_EQ(d.holder->GetComponent<RealtimeConnector>(), nullptr);
  EXPECT_EQ(d.backend->GetConnectionState(), LinkRole::Disconnected);
  d.backend->StartSearchingMatches(0, 20, std::nullopt);
  EXPECT_EQ(d.seen.discoveryError, 1) << "a search without connector still ends the caller's wait";
}

TEST_F(OnlineTest, RepeatedInitializeKeepsOneConnectorAndOneSubscriptionEach) {
  Device& d = AddDevice();
  // Placed on the object before Initialize, so that the backend has to adopt it instead of adding
  // a second one.
  auto& existing = d.holder->AddComponent<RealtimeConnector>();
  Online(d);
  d.backend->Initialize("fightgame");
  d.backend->Initialize("fightgame");
  EXPECT_EQ(&d.connector(), &existing) << "the connector already on the object is used";
  EXPECT_EQ(d.holder->GetComponents<RealtimeConnector>().size(), 1u);
  // One success from connecting and one from each repeated call. If every Initialize subscribed
  // again, the three calls would count 1 + 2 + 3 = 6.
  EXPECT_EQ(d.seen.initOk, 3) << "each connector event reaches the backend once";
  d.seen.discovered.clear();
  d.backend->StartSearchingMatches(0, 20, std::nullopt);
  EXPECT_EQ(d.seen.discovered.size(), 1u);
}

TEST_F(OnlineTest, ReconnectsWithTheStoredLabelAfterTheRelayRestarts) {
  // Short timeouts and retry delays keep the loss and the reconnection within the frame limits.
  // The timeouts are in milliseconds, the attempt interval and retry delays in seconds.
  RealtimeSettings fast;
  fast.timeoutMinimumMs = 50;
  fast.timeoutMaximumMs = 150;
  fast.minAttemptIntervalSeconds = 0.05;
  fast.baseRetryDelaySeconds = 0.1;
  fast.maxRetryDelaySeconds = 0.3;
  Device& d = AddDevice(0, fast);
  Online(d, "label-9");
  const std::uint16_t port = port_;
  relay_.reset();
  // Lets real time pass between frames while the client waits for its timeout. With at least 1 ms
  // a frame, the 3000 frames below far outlast the 150 ms maximum.
  sleepPerFrame_ = true;
  ASSERT_TRUE(RunUntil([&] { return d.logs.Contains("OnDisconnectedFromRealtime"); }, 3000));
  EXPECT_EQ(d.backend->GetConnectionState(), LinkRole::Disconnected);
  // Drops the lists recorded while online, so that the check for none below concerns this search
  // alone.
  d.seen.discovered.clear();
  d.backend->StartSearchingMatches(0, 20, std::nullopt);
  EXPECT_EQ(d.seen.discoveryError, 1);
  EXPECT_TRUE(d.seen.discovered.empty());
  EXPECT_FALSE(d.backend->SendNetworkMessage({1}));

  Settle(60);  // a few failed attempts while the relay is down
  StartRelay(port);
  // Initialize is not called again, so reaching the lobby shows that the connector reconnects by
  // itself, and the label must come from what it stored.
  ASSERT_TRUE(RunUntil([&] { return d.client->InLobby(); }, 6000));
  EXPECT_EQ(d.client->VersionLabel(), "label-9");
  // The restarted relay is a new object without earlier players, so a count of one is this
  // reconnection.
  EXPECT_EQ(relay_->PlayersOnLabel("label-9"), 1);
}

TEST_F(OnlineTest, DebugInfoOffSilencesTheConnectorButNotItsActions) {
  Device& d = AddDevice();
  // Switched off before Initialize, so that the notifications of connecting are silenced from the
  // first one on.
  d.holder->AddComponent<RealtimeConnector>().debugInfo = false;
  Online(d);
  EXPECT_EQ(d.seen.initOk, 1);
  EXPECT_EQ(d.logs.lines().size(), 1u);
  EXPECT_TRUE(d.logs.Contains("Realtime Initialize")) << "the adapter's line does not depend on debugInfo";

  // The handlers are called directly, without network traffic. The first would only log, so it
  // leaves no trace; the second must still raise the join error although its line is suppressed.
  d.connector().OnRealtimeCustomRoomPropertiesChanged({{"a", "1"}});
  d.connector().OnRealtimeJoinRoomFailed(7, "x");
  EXPECT_EQ(d.logs.lines().size(), 1u);
  EXPECT_EQ(d.seen.joinError, 1);
}

// ---------------------------------------------------------------- discovery

TEST_F(OnlineTest, DiscoveryPagesTheLobbyList) {
  Device& d = AddDevice();
  Online(d);
  // Each room needs a client of its own, because its creator sits in it. 25 rooms against a page
  // size of 20 give one full page and a rest of five.
  for (int i = 0; i < 25; ++i) {
    RealtimeSettings s;
    s.serverAddress = Address();
    auto c = std::make_unique<RealtimeClient>(s, [this] { return now_; });
    // The label is the one the device used, so that the rooms land in the lobby list that device
    // sees.
    ASSERT_TRUE(c->ConnectUsingSettings("fightgame"));
    bare_.push_back(std::move(c));
  }
  // All the clients must be in the lobby before the creation loop, which requires every CreateRoom
  // to be accepted and so fixes the order of the rooms.
  ASSERT_TRUE(RunUntil([&] {
    for (auto& c : bare_)
      if (!c->InLobby()) return false;
    return true;
  }));
  for (int i = 0; i < 25; ++i)
    ASSERT_TRUE(bare_[static_cast<std::size_t>(i)]->CreateRoom("room" + std::to_string(i), {4, true, true}));
  // Waits for the complete list; paging a list still being filled would make the counts depend on
  // timing.
  ASSERT_TRUE(RunUntil([&] { return d.client->RoomList().size() == 25; }));

  const auto page0 = d.Search(0, 20);
  ASSERT_EQ(page0.size(), 20u);
  EXPECT_EQ(page0.front().matchName, "room0");
  EXPECT_EQ(page0.back().matchName, "room19");
  // A page starts at page times size: page 1 covers indexes 20 to 39, of which 20 to 24 exist, and
  // page 2 would start at 40, past the end.
  const auto page1 = d.Search(1, 20);
  ASSERT_EQ(page1.size(), 5u);
  EXPECT_EQ(page1.front().matchName, "room20");
  EXPECT_EQ(page1.back().matchName, "room24");
  EXPECT_TRUE(d.Search(2, 20).empty());
  EXPECT_EQ(d.seen.discovered.size(), 1u) << "an empty page is still a discovery";
  // A negative page yields an empty list and, as the next check shows, no error.
  EXPECT_EQ(d.Search(-1, 20).size(), 0u);
  EXPECT_EQ(d.seen.discoveryError, 0);

  const auto& first = page0.front();
  // The creator counts as a player of its own room.
  EXPECT_EQ(first.currentPlayers, 1);
  EXPECT_EQ(first.maxPlayers, 4);
  EXPECT_TRUE(first.isPublic);
  EXPECT_TRUE(first.directConnections.empty());
  EXPECT_EQ(first.averageRating, 0);
  EXPECT_TRUE(first.networkId.empty());
}

// No frame runs between the two calls, so the connection cannot have completed. The error has to
// come from inside the search call, so that a caller waiting for an answer gets one.
TEST_F(OnlineTest, SearchWhileNotConnectedFailsBeforeItReturns) {
  Device& d = AddDevice();
  d.backend->Initialize("fightgame");  // connecting, not yet connected
  d.backend->StartSearchingMatches(0, 20, std::nullopt);
  EXPECT_EQ(d.seen.discoveryError, 1);
  EXPECT_TRUE(d.seen.discovered.empty());
}

TEST_F(OnlineTest, ClosedHiddenAndRemovedRoomsAreListedAsNotPublic) {
  Device& host = AddDevice();
  Device& watcher = AddDevice();
  Online(host);
  Online(watcher);
  auto& hostClient = *host.client;
  // The room is made and changed through the client rather than the backend, so that only this
  // test sets its flags.
  ASSERT_TRUE(hostClient.CreateRoom("alpha", {2, true, true}));
  // Searches anew on each call and returns the first entry, which is enough with a single room in
  // the lobby.
  auto listed = [&] {
    const auto all = watcher.Search();
    return all.empty() ? std::optional<framework::MatchListing>{} : std::optional{all.front()};
  };
  ASSERT_TRUE(RunUntil([&] { return listed().has_value(); }));
  EXPECT_TRUE(listed()->isPublic);

  ASSERT_TRUE(hostClient.SetRoomOpen(false));
  // Waits on the watcher's raw room list and not on the listing, so that the listing is then a
  // real check of how the flags are translated.
  ASSERT_TRUE(RunUntil([&] { return !watcher.client->RoomList().front().open; }));
  ASSERT_TRUE(listed());
  EXPECT_FALSE(listed()->isPublic) << "closed";

  // Opened again before it is hidden, so that being closed cannot be the reason the next listing
  // is not public.
  ASSERT_TRUE(hostClient.SetRoomOpen(true));
  ASSERT_TRUE(hostClient.SetRoomVisible(false));
  ASSERT_TRUE(RunUntil([&] { return watcher.client->RoomList().front().removed; }));
  ASSERT_TRUE(listed()) << "a hidden room's removed entry is still delivered";
  EXPECT_FALSE(listed()->isPublic) << "hidden and removed";
}

// ---------------------------------------------------------------- matches

TEST_F(OnlineTest, OneMatchFromCreateToLeave) {
  Device& host = AddDevice();
  Device& joiner = AddDevice();
  Online(host);
  Online(joiner);
  // The role describes the part played in a match, not the link to the service, so a connected
  // client without a room counts as Disconnected.
  EXPECT_EQ(host.backend->GetConnectionState(), LinkRole::Disconnected) << "in the lobby";
  EXPECT_EQ(host.backend->Connections(), 0);

  // At the moment each device is told, the host's room is already closed and
  // hidden, and the joiner's arrival has changed nothing on the joiner's side.
  std::optional<realtime::RoomState> hostRoomWhenConnected, joinerRoomWhenJoined;
  // The room is copied inside the callback, because frames go on until both sides have reported
  // and a later look could see flags that changed after the event.
  host.backend->OnPlayerConnectedToMatch.Subscribe(
      [&](const framework::PeerRecord&) { hostRoomWhenConnected = host.client->CurrentRoom(); });
  joiner.backend->OnJoined.Subscribe(
      [&](const framework::JoinedMatchRecord&) { joinerRoomWhenJoined = joiner.client->CurrentRoom(); });

  // 258 players narrow to the low 8 bits: a room for 2.
  host.backend->CreateMatch(framework::MatchRequest{std::nullopt, 258, "secret", 9, true});
  ASSERT_TRUE(RunUntil([&] { return !host.seen.created.empty(); }));
  ASSERT_EQ(host.seen.created.size(), 1u);
  EXPECT_FALSE(host.seen.created.front().empty()) << "the service chose a name";
  EXPECT_EQ(host.seen.created.front(), host.client->CurrentRoom()->name);
  EXPECT_EQ(host.client->CurrentRoom()->maxPlayers, 2);
  EXPECT_TRUE(host.logs.Contains("OnCreatedRoom"));
  EXPECT_TRUE(host.logs.Contains("OnJoinedRoom | Players = 1 | Master Client = True"));
  EXPECT_EQ(host.backend->GetConnectionState(), LinkRole::Server);

  std::vector<framework::MatchListing> found;
  ASSERT_TRUE(RunUntil([&] { return !(found = joiner.Search()).empty(); }));
  EXPECT_EQ(found.front().matchName, host.seen.created.front());
  EXPECT_EQ(found.front().currentPlayers, 1);
  EXPECT_EQ(found.front().maxPlayers, 2);
  joiner.backend->JoinMatch(found.front(), "");
  ASSERT_TRUE(RunUntil([&] { return !joiner.seen.joined.empty() && !host.seen.connected.empty(); }));
  EXPECT_EQ(joiner.seen.joined, host.seen.created);
  EXPECT_TRUE(joiner.logs.Contains("OnJoinedRoom | Players = 2 | Master Client = False"));
  // Both optionals must be filled before they are dereferenced below.
  ASSERT_TRUE(hostRoomWhenConnected && joinerRoomWhenJoined);
  EXPECT_FALSE(hostRoomWhenConnected->open);
  EXPECT_FALSE(hostRoomWhenConnected->visible);
  // The host's flag change has not reached the joiner at this moment; the wait for the property
  // notification further down covers its arrival.
  EXPECT_TRUE(joinerRoomWhenJoined->open);
  EXPECT_TRUE(joinerRoomWhenJoined->visible);
  EXPECT_TRUE(host.logs.Contains("OnRealtimePlayerConnected"));
  // Compared as text, because the two devices hold separate player objects for the same player.
  EXPECT_EQ(host.seen.connected.front().handle->Text(), joiner.client->LocalPlayer()->ToString());
  EXPECT_EQ(host.backend->OtherPlayers().at(0).NickName(), joiner.client->LocalPlayer()->NickName());
  EXPECT_TRUE(joiner.seen.connected.empty()) << "only the host hears of the opponent's arrival";
  EXPECT_EQ(host.backend->GetConnectionState(), LinkRole::Server);
  EXPECT_EQ(joiner.backend->GetConnectionState(), LinkRole::Client);
  EXPECT_EQ(host.backend->Connections(), 1);
  EXPECT_EQ(joiner.backend->Connections(), 1);
  ASSERT_TRUE(
      RunUntil([&] { return HasLineStarting(joiner.logs, "OnRealtimeCustomRoomPropertiesChanged: {open = False"); }));
  // The lobby may have dropped the room or still list it as not public, and either will do. No
  // frame runs between the two searches, so both see the same list.
  EXPECT_TRUE(joiner.Search().empty() || !joiner.Search().front().isPublic) << "nobody else finds it joinable";

  // Messages arrive as sent, an empty one empty; other event codes raise nothing.
  const MessageBytes payload{0, 1, 2, 250, 255};
  ASSERT_TRUE(host.backend->SendNetworkMessage(payload));
  ASSERT_TRUE(host.backend->SendNetworkMessage({}));
  const std::uint8_t other[] = {9};
  // Code 5 is not kMatchMessageCode, so the connector must drop it. The exact comparison of
  // messages below would show it if it got through.
  ASSERT_TRUE(host.client->RaiseEvent(5, other, false));
  ASSERT_TRUE(joiner.connector().SendNetworkMessage({7}));
  ASSERT_TRUE(RunUntil([&] { return joiner.seen.messages.size() >= 2 && host.seen.messages.size() >= 1; }));
  Settle();
  EXPECT_EQ(joiner.seen.messages, (std::vector<MessageBytes>{payload, {}}));
  EXPECT_EQ(host.seen.messages, (std::vector<MessageBytes>{{7}}));

  // The joiner leaves: the host's player-left handling runs once; its role stays Server.
  joiner.backend->DisconnectFromMatch();
  ASSERT_TRUE(RunUntil([&] { return joiner.seen.disconnection == 1 && host.seen.playerLeft == 1; }));
  Settle();
  EXPECT_EQ(host.seen.playerLeft, 1);
  EXPECT_TRUE(host.logs.Contains("OnRealtimePlayerDisconnected"));
  // For the joiner, leaving is a disconnection. Only the device that created the match is told
  // that it was destroyed, as the end of this test shows for the host.
  EXPECT_EQ(joiner.seen.destroyed, 0);
  EXPECT_TRUE(joiner.logs.Contains("OnLeftRoom"));
  EXPECT_EQ(joiner.backend->GetConnectionState(), LinkRole::Disconnected);
  EXPECT_EQ(host.backend->GetConnectionState(), LinkRole::Server);
  EXPECT_EQ(host.backend->Connections(), 0);
  // Counted beforehand, since earlier steps may have logged warnings; only the difference belongs
  // to the refused send.
  const auto warnings = joiner.logs.Count(engine::LogLevel::Warning);
  EXPECT_FALSE(joiner.backend->SendNetworkMessage({1})) << "outside a room";
  EXPECT_EQ(joiner.logs.Count(engine::LogLevel::Warning), warnings + 1) << "the client writes its own warning";

  // Nothing reaches a device after it has left: not what the host still
  // sends, nor a code-0 event handed to the connector directly.
  const auto before = joiner.seen.messages.size();
  EXPECT_TRUE(host.backend->SendNetworkMessage({42})) << "the host is still in its room";
  Settle(30);
  joiner.connector().OnEvent(0, std::nullopt, 1);
  EXPECT_EQ(joiner.seen.messages.size(), before);

  host.backend->DestroyMatch();
  ASSERT_TRUE(RunUntil([&] { return host.seen.destroyed == 1; }));
  EXPECT_EQ(host.seen.disconnection, 0);
  EXPECT_FALSE(host.connector().isMasterClient());
  EXPECT_EQ(host.backend->GetConnectionState(), LinkRole::Disconnected);
}

TEST_F(OnlineTest, OverALossyLinkMessagesArriveWholeOrNotAtAll) {
  RealtimeSettings lossy;
  // About one packet in five is lost. Only the joiner's link is lossy, and it is the joiner that
  // sends, so the loss falls on the messages themselves.
  lossy.lossyLink.dropShare = 0.2;
  lossy.seed = 5;
  Device& host = AddDevice();
  Device& joiner = AddDevice(0, lossy);
  Online(host);
  Online(joiner);
  Meet(host, joiner);
  constexpr int kSent = 200;
  for (int i = 0; i < kSent; ++i) {
    // Distinct lengths and contents, so that a cut or mixed message would show.
    MessageBytes m(static_cast<std::size_t>(1 + i % 50), static_cast<std::uint8_t>(i));
    // The send reports success even for a message that is then dropped; the result tells only that
    // the client accepted it.
    ASSERT_TRUE(joiner.backend->SendNetworkMessage(m));
    // A frame after every fourth message, so the 200 go out in 50 small bursts.
    if (i % 4 == 3) Frame();
  }
  Settle(60);
  const auto& got = host.seen.messages;
  // At a 0.2 loss about 160 of the 200 should arrive; the bound of 100 leaves ample room for
  // chance.
  EXPECT_GT(got.size(), 100u);
  EXPECT_LT(got.size(), static_cast<std::size_t>(kSent)) << "a share was dropped";
  int last = -1;
  for (const MessageBytes& m : got) {
    ASSERT_FALSE(m.empty());
    // The first byte gives back the index, as 199 still fits in one byte, and the whole message
    // can be rebuilt from it. Index 53, for example, must be 1 + 53 % 50 = 4 bytes, each of value
    // 53.
    const int i = m.front();
    EXPECT_EQ(m, MessageBytes(static_cast<std::size_t>(1 + i % 50), static_cast<std::uint8_t>(i)));
    // Strictly rising indexes rule out reordering as well as duplicates, while gaps from dropped
    // messages are allowed.
    EXPECT_GT(i, last) << "none twice";
    last = i;
  }
}

TEST_F(OnlineTest, RolesStayFixedWhenTheMasterRoleMoves) {
  Device& host = AddDevice();
  Device& joiner = AddDevice();
  Device& third = AddDevice();
  Online(host);
  Online(joiner);
  Online(third);
  host.backend->CreateMatch(framework::MatchRequest{"trio", 3, "", 0, true});
  ASSERT_TRUE(RunUntil([&] { return !host.seen.created.empty(); }));
  // A listing built by hand with only the name is enough to join, so the third device can enter
  // although the room is no longer shown in the lobby.
  framework::MatchListing trio;
  trio.matchName = "trio";
  joiner.backend->JoinMatch(trio, "");
  ASSERT_TRUE(RunUntil([&] { return !joiner.seen.joined.empty(); }));
  // The host closed its room when the joiner entered; reopen it for the third.
  ASSERT_TRUE(host.client->SetRoomOpen(true));
  // Lets the reopened flag reach the relay before the third device tries to enter.
  Settle();
  third.backend->JoinMatch(trio, "");
  ASSERT_TRUE(RunUntil([&] { return !third.seen.joined.empty(); }));

  host.backend->DestroyMatch();
  ASSERT_TRUE(RunUntil([&] {
    return joiner.logs.Contains("OnMasterClientSwitched") && joiner.client->LocalPlayer()->IsMasterClient();
  }));
  // The service has made the joiner its master client, yet the role stays Client: it follows who
  // created the match, not who is master now.
  EXPECT_EQ(joiner.backend->GetConnectionState(), LinkRole::Client);
  EXPECT_EQ(host.seen.destroyed, 1);

  // The departing host closed and hid the room; the new master opens it again
  // through its client, so that a flag change by the joiner's DestroyMatch would show.
  ASSERT_TRUE(joiner.client->SetRoomOpen(true));
  ASSERT_TRUE(joiner.client->SetRoomVisible(true));
  Settle();
  ASSERT_TRUE(third.client->CurrentRoom()->open && third.client->CurrentRoom()->visible);
  // Cleared so that a property line found later can only come from the joiner's departure.
  third.logs.Clear();
  third.seen.playerLeft = 0;  // the host's departure
  joiner.backend->DestroyMatch();
  ASSERT_TRUE(RunUntil([&] { return joiner.seen.disconnection == 1 && third.seen.playerLeft == 1; }));
  Settle();
  // With the role fixed as Client, DestroyMatch acts as a plain leave: the joiner hears of a
  // disconnection and the room stays open for the third player.
  EXPECT_EQ(joiner.seen.destroyed, 0);
  EXPECT_FALSE(HasLineStarting(third.logs, "OnRealtimeCustomRoomPropertiesChanged"))
      << "the joiner changed no room flag";
  EXPECT_TRUE(third.client->CurrentRoom()->open);
  EXPECT_TRUE(third.client->CurrentRoom()->visible);
}

TEST_F(OnlineTest, EachFailureClearsTheHostFlagAndRaisesOneEvent) {
  Device& owner = AddDevice();
  Device& d = AddDevice();
  Online(owner);
  Online(d);
  owner.backend->CreateMatch(framework::MatchRequest{"taken", 2, "", 0, true});
  ASSERT_TRUE(RunUntil([&] { return !owner.seen.created.empty(); }));

  struct Case {
    const char* what;
    std::function<void()> act;
    const char* prefix;
    // A pointer to member lets the loop below name the counter that each case should raise.
    int Observed::*counter;
  };
  framework::MatchListing missing;
  missing.matchName = "missing";
  const Case cases[] = {
      {"create taken",
       [&] {
         d.backend->CreateMatch({"taken", 2, "", 0, true});
       },
       "OnRealtimeCreateRoomFailed: ", &Observed::creationError},
      {"join missing", [&] { d.backend->JoinMatch(missing, ""); }, "OnRealtimeJoinRoomFailed: ", &Observed::joinError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A full copy of the counts, so that each case is measured from its own start and not from
    // zero.
    const Observed before = d.seen;
    c.act();
    ASSERT_TRUE(RunUntil([&] { return d.seen.*c.counter == before.*c.counter + 1; }));
    Settle();
    // The sum covers both kinds of failure, so raising the wrong event in addition to the right
    // one fails too.
    EXPECT_EQ(d.seen.creationError + d.seen.joinError, before.creationError + before.joinError + 1);
    EXPECT_FALSE(d.connector().isMasterClient());
    bool logged = false;
    for (const auto& line : d.logs.lines()) {
      if (line.text.starts_with(c.prefix) && line.text.find('\n') != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged) << "code, a line break, then the message";
  }

  // A random join with no open room: the owner closes its room first.
  ASSERT_TRUE(owner.client->SetRoomOpen(false));
  Settle();
  d.backend->JoinRandomMatch();
  // Two in all: one from joining the missing room and one from this random join.
  ASSERT_TRUE(RunUntil([&] { return d.seen.joinError == 2; }));
  EXPECT_TRUE(HasLineStarting(d.logs, "OnRealtimeRandomJoinFailed: "));
  EXPECT_EQ(d.seen.creationError, 1);

  // The failure notifications clear a host flag that was set.
  d.backend->CreateMatch({"mine", 2, "", 0, true});
  ASSERT_TRUE(RunUntil([&] { return d.connector().isMasterClient(); }));
  // Called directly, because the device sits in its own room here and would not receive this
  // notification. The flag has just been seen set, so the check shows that the handler clears it.
  d.connector().OnRealtimeRandomJoinFailed(1, "m");
  EXPECT_FALSE(d.connector().isMasterClient());
}

TEST_F(OnlineTest, RandomJoinEntersAnOpenRoomAsJoiner) {
  Device& host = AddDevice();
  Device& d = AddDevice();
  Online(host);
  Online(d);
  host.backend->CreateMatch({"open", 2, "", 0, true});
  ASSERT_TRUE(RunUntil([&] { return !host.seen.created.empty(); }));
  d.backend->JoinRandomMatch();
  ASSERT_TRUE(RunUntil([&] { return !d.seen.joined.empty(); }));
  EXPECT_EQ(d.seen.joined.front(), "open");
  // Entering by random join gives the same role as joining by name, since the device did not
  // create the room.
  EXPECT_EQ(d.backend->GetConnectionState(), LinkRole::Client);
}

TEST_F(OnlineTest, RoomPropertiesAreLoggedInTheTablesOrder) {
  Device& d = AddDevice();
  Online(d);
  // Handed in directly with known values, so that the exact format can be checked: pairs as "key =
  // value", joined by commas, inside braces.
  d.connector().OnRealtimeCustomRoomPropertiesChanged({{"a", "1"}, {"b", "2"}});
  EXPECT_TRUE(d.logs.Contains("OnRealtimeCustomRoomPropertiesChanged: {a = 1, b = 2}"));
  d.connector().OnCustomAuthenticationFailed("denied");
  EXPECT_TRUE(d.logs.Contains("OnCustomAuthenticationFailed: denied"));
}

// ---------------------------------------------------------------- link figures

TEST_F(OnlineTest, SendRateAndPlayerFigures) {
  Device& d = AddDevice();
  Online(d);
  struct Case {
    float written;
    int expected;
  };
  // A rate is rounded up to a whole number and never falls below 1: 20.2 becomes 21, 30 stays 30,
  // and both 0.5 and -4 end at 1.
  for (const Case c : {Case{0.5f, 1}, Case{20.2f, 21}, Case{30.0f, 30}, Case{-4.0f, 1}}) {
    d.backend->SetSendRate(c.written);
    EXPECT_EQ(d.client->SendRate(), c.expected) << c.written;
    EXPECT_EQ(d.client->SerializationRate(), c.expected) << c.written;
    // Reading back gives the rounded rate, not the value written.
    EXPECT_EQ(d.backend->SendRate(), static_cast<float>(c.expected));
  }
  const auto a = d.backend->Player();
  const auto b = d.backend->Player();
  ASSERT_TRUE(a.handle && b.handle);
  EXPECT_NE(a.handle, b.handle) << "a new record on every read";
  // The cast is valid because the backend's handles are RealtimePeer objects. The two records
  // differ as objects but must wrap the same player.
  const auto& pa = static_cast<const RealtimePeer&>(*a.handle).player();
  EXPECT_EQ(pa, static_cast<const RealtimePeer&>(*b.handle).player());
  EXPECT_EQ(pa, d.client->LocalPlayer());
  // Only a lower bound, since a round trip on the loopback link may well measure as 0.
  EXPECT_GE(d.backend->GetLastPing(), 0);
}

}  // namespace
}  // namespace online
