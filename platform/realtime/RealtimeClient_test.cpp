// RealtimeClient against the real relay, in-process on loopback ports: the
// relay and every client are polled in turn, one "frame" at a time, on a
// virtual clock. ENet itself keeps real time, so the tests that wait for
// ENet's time-outs sleep a millisecond per frame and have a frame budget.

#include "realtime/RealtimeClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "realtime/Protocol.h"
#include "relay/Relay.h"

namespace realtime {
namespace {

using protocol::ErrorCode;

// The content is optional so that the tests can tell an event raised with nullopt from one raised
// with an empty span.
struct ReceivedEvent {
  std::uint8_t code;
  std::optional<std::vector<std::uint8_t>> content;
  int sender;
};

// Writes down every notification as a short line, and every event.
class Recorder : public RealtimeCallbacks, public RealtimeEventReceiver {
 public:
  // Lines of all kinds share one list, in the order the callbacks ran, so a test can check order
  // across kinds, for instance that no "Event" follows "LeftRoom".
  std::vector<std::string> lines;
  std::vector<ReceivedEvent> events;
  // Runs inside the disconnect notification, and so inside the client's Service(). A test uses it
  // to connect again from within the callback.
  std::function<void()> onDisconnected;

  // Compares whole lines, so the text must match exactly, including any nickname, code or message
  // that follows the first word.
  bool Saw(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // The refused room operations, in order.
  std::vector<std::string> Failures() const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with("CreateFailed") || l.starts_with("JoinFailed") || l.starts_with("RandomFailed"))
        out.push_back(l);
    }
    return out;
  }
  int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

  void OnConnectedToRealtime() override { lines.push_back("Connected"); }
  void OnConnectedToMaster() override { lines.push_back("ConnectedToMaster"); }
  void OnJoinedLobby() override { lines.push_back("JoinedLobby"); }
  void OnLeftLobby() override { lines.push_back("LeftLobby"); }
  void OnCreatedRoom() override { lines.push_back("CreatedRoom"); }
  void OnJoinedRoom() override { lines.push_back("JoinedRoom"); }
  void OnLeftRoom() override { lines.push_back("LeftRoom"); }
  void OnReceivedRoomListUpdate() override { lines.push_back("RoomList"); }
  void OnMasterClientSwitched(const PlayerHandle& p) override { lines.push_back("MasterSwitched " + p->NickName()); }
  void OnRealtimePlayerConnected(const PlayerHandle& p) override {
    lines.push_back("PlayerConnected " + p->NickName());
  }
  void OnRealtimePlayerDisconnected(const PlayerHandle& p) override {
    lines.push_back("PlayerDisconnected " + p->NickName());
  }
  void OnRealtimeCreateRoomFailed(std::int16_t code, std::string_view m) override { Failed("CreateFailed", code, m); }
  void OnRealtimeJoinRoomFailed(std::int16_t code, std::string_view m) override { Failed("JoinFailed", code, m); }
  void OnRealtimeRandomJoinFailed(std::int16_t code, std::string_view m) override { Failed("RandomFailed", code, m); }
  void OnFailedToConnectToRealtime(DisconnectCause c) override {
    lines.push_back("FailedToConnect " + std::string(ToString(c)));
  }
  void OnConnectionFail(DisconnectCause c) override { lines.push_back("ConnectionFail " + std::string(ToString(c))); }
  void OnDisconnectedFromRealtime() override {
    // The line is written before the hook runs, so the hook finds "Disconnected" last in the list
    // and the cause of it just before.
    lines.push_back("Disconnected");
    if (onDisconnected) onDisconnected();
  }
  void OnRealtimeCustomRoomPropertiesChanged(const PropertyTable& t) override {
    lines.push_back("RoomProps " + Text(t));
  }
  void OnRealtimePlayerPropertiesChanged(const PlayerHandle& p, const PropertyTable& t) override {
    lines.push_back("PlayerProps " + std::to_string(p->Id()) + " " + Text(t));
  }
  void OnEvent(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, int sender) override {
    ReceivedEvent e{code, std::nullopt, sender};
    // The bytes are copied because the recorder keeps them beyond the callback. An empty span
    // still gives a vector, only an empty one; nullopt leaves the optional unset.
    if (content) e.content.emplace(content->begin(), content->end());
    events.push_back(std::move(e));
    lines.push_back("Event");
  }

 private:
  void Failed(const char* what, std::int16_t code, std::string_view message) {
    lines.push_back(std::string(what) + " " + std::to_string(code) + " " + std::string(message));
  }
  // Joins the entries as key=value with commas between them, in the table's own order, for
  // instance "nickname=trinity" for a table of one.
  static std::string Text(const PropertyTable& t) {
    std::string s;
    for (const auto& [k, v] : t) s += (s.empty() ? "" : ",") + k + "=" + v;
    return s;
  }
};

// One client with its recorder and captured log lines.
struct Player {
  // The order of these members matters: they are destroyed from the last to the first, so the
  // client goes while the recorder and log it reports to are still alive.
  std::vector<std::pair<LogLevel, std::string>> log;
  Recorder recorder;
  std::unique_ptr<RealtimeClient> client;

  // These two make a Player stand for its client: player->InRoom() asks the client, while
  // player.recorder and player.log reach the test's own records.
  RealtimeClient& operator*() { return *client; }
  RealtimeClient* operator->() { return client.get(); }
  bool Logged(LogLevel level, const std::string& line) const {
    return std::find(log.begin(), log.end(), std::make_pair(level, line)) != log.end();
  }
};

class RealtimeClientTest : public ::testing::Test {
 protected:
  // Virtual time in seconds, read by the relay and the clients through their clock functions. Only
  // Frame() moves it, so timing that rests on this clock does not depend on how fast the machine
  // is.
  double now_ = 1000.0;
  // Declared before players_, so the clients are destroyed first and the relay is still there when
  // they go.
  std::unique_ptr<relay::Relay> relay_;
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<Player>> players_;
  std::vector<std::unique_ptr<relay::Relay>> extraRelays_;
  // Set by tests that wait for ENet to notice a dead peer. ENet counts real milliseconds, and
  // without the sleep thousands of frames could pass before its time-out is due.
  bool sleepPerFrame_ = false;

  // Port 0 lets the system pick a free port, so test runs side by side do not collide; StartRelay
  // then reads the real one into port_.
  void SetUp() override { StartRelay(0); }

  // Also used in mid-test with a fixed port, to bring a stopped relay back at the address its
  // clients already know.
  void StartRelay(std::uint16_t port) {
    relay::RelayOptions options;
    options.listen = "127.0.0.1:" + std::to_string(port);
    options.clock = [this] { return now_; };
    relay_ = std::make_unique<relay::Relay>(options);
    ASSERT_TRUE(relay_->Start()) << relay_->Error();
    port_ = relay_->Port();
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  Player& AddPlayer(const std::string& nickname, RealtimeSettings settings = {}) {
    // A test that configures its own address keeps it; only the default is replaced by the address
    // of this fixture's relay.
    if (settings.serverAddress == RealtimeSettings{}.serverAddress) settings.serverAddress = Address();
    // The relay runs in this thread: no goodbye is answered while a client
    // that is destroyed waits for it, so by default none waits.
    if (settings.exitFlushSeconds == RealtimeSettings{}.exitFlushSeconds) settings.exitFlushSeconds = 0;
    auto player = std::make_unique<Player>();
    // The Player lives on the heap, so this pointer and the returned reference stay good when
    // players_ grows or the unique_ptr moves. The log callback relies on that.
    Player* raw = player.get();
    player->client = std::make_unique<RealtimeClient>(
        settings, [this] { return now_; },
        [raw](LogLevel level, std::string_view line) { raw->log.emplace_back(level, line); });
    player->client->AddCallbackTarget(player->recorder);
    player->client->AddEventReceiver(player->recorder);
    // Set before any connection exists; the client keeps it and the other players see it once this
    // one has joined.
    player->client->SetNickname(nickname);
    players_.push_back(std::move(player));
    return *raw;
  }

  // Moves the clock first, then polls the relays, then the clients. What a client sends in its
  // Service() is therefore read by the relay in the next frame at the earliest, and a round trip
  // takes more than one frame.
  void Frame(double seconds = 1.0 / 60.0) {
    now_ += seconds;
    if (relay_) relay_->Poll(0);
    for (auto& relay : extraRelays_) relay->Poll(0);
    for (auto& player : players_) player->client->Service();
    if (sleepPerFrame_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Checks before each frame, so a condition that already holds costs no time, and once more after
  // the last. The default of 2000 frames is about 33 seconds of virtual time.
  template <class Pred>
  bool RunUntil(Pred done, int frames = 2000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // Gives messages under way time to arrive, a third of a second by default. Tests use it before
  // they assert that something did not happen, which RunUntil cannot show.
  void Settle(int frames = 20) {
    for (int i = 0; i < frames; ++i) Frame();
  }

  void Connect(Player& player, const std::string& label = "v1") {
    // A failed ASSERT in a helper ends only the helper, not the test that called it. The test goes
    // on and fails at its own checks.
    ASSERT_TRUE(player->ConnectUsingSettings(label));
    ASSERT_TRUE(RunUntil([&] { return player->InLobby(); })) << "never reached the lobby";
  }

  void Create(Player& player, std::optional<std::string> name, RoomOptions options = {}) {
    ASSERT_TRUE(player->CreateRoom(name, options));
    ASSERT_TRUE(RunUntil([&] { return player->InRoom(); }));
  }

  void Join(Player& player, const std::string& name) {
    ASSERT_TRUE(player->JoinRoom(name));
    ASSERT_TRUE(RunUntil([&] { return player->InRoom(); }));
  }

  // The pointer leads into the client's own list, so the tests look the room up again after every
  // frame instead of keeping it.
  static const RoomInfo* Listed(Player& player, const std::string& name) {
    for (const RoomInfo& info : player->RoomList()) {
      if (info.name == name) return &info;
    }
    return nullptr;
  }
};

// ---------------------------------------------------------------- connecting

TEST_F(RealtimeClientTest, ConnectsIntoTheLobbyAndReportsServiceFigures) {
  // Checks the whole way in: state changes at once on the call, notifications wait for Service(),
  // and the four lines come in exactly this order.
  Player& a = AddPlayer("ann");
  EXPECT_EQ(a->State(), ClientState::Disconnected);
  ASSERT_TRUE(a->ConnectUsingSettings("v1"));
  EXPECT_EQ(a->State(), ClientState::Connecting);
  EXPECT_TRUE(a.recorder.lines.empty()) << "notifications come only inside Service()";
  EXPECT_FALSE(a->ConnectUsingSettings("v1")) << "a second connect while connecting is refused";

  ASSERT_TRUE(RunUntil([&] { return a->InLobby(); }));
  EXPECT_TRUE(a->IsConnected());
  EXPECT_EQ(a->State(), ClientState::Connected);
  EXPECT_EQ(a->VersionLabel(), "v1");
  EXPECT_EQ(a.recorder.lines, (std::vector<std::string>{"Connected", "ConnectedToMaster", "JoinedLobby", "RoomList"}));
  EXPECT_GT(a->LocalPlayer()->Id(), 0);
  EXPECT_TRUE(a->LocalPlayer()->IsLocal());
  EXPECT_EQ(a->LocalPlayer()->NickName(), "ann");
  EXPECT_EQ(a->ServerAddress(), Address());

  Player& b = AddPlayer("bob");
  Player& other = AddPlayer("olga");
  Connect(b);
  Connect(other, "v2");
  Create(b, "room");
  // The figures count per label: ann and bob share v1, while olga is alone on v2 and sees no room
  // there. They arrive from time to time rather than at once, hence the wait.
  ASSERT_TRUE(RunUntil([&] { return a->PlayersOnService() == 2 && a->RoomsOnService() == 1; }, 400));
  ASSERT_TRUE(RunUntil([&] { return other->PlayersOnService() == 1; }, 400));
  EXPECT_EQ(other->RoomsOnService(), 0);
  EXPECT_GE(a->RoundTripTime(), 0);
}

TEST_F(RealtimeClientTest, RefusesToConnectWithoutAUsableAddressOrLabel) {
  RealtimeSettings bad;
  bad.serverAddress = "no-port-here";
  // One malformed and one empty entry: ConnectToBestCloudServer must refuse when no entry of the
  // list can be used.
  bad.regionAddresses = {"also bad", ""};
  Player& a = AddPlayer("ann", bad);
  EXPECT_FALSE(a->ConnectUsingSettings("v1"));
  EXPECT_FALSE(a->ConnectToBestCloudServer("v1"));
  EXPECT_TRUE(a.Logged(LogLevel::Error, "Connect refused: no usable relay address is configured"));
  Player& b = AddPlayer("bob");
  EXPECT_FALSE(b->ConnectUsingSettings(""));
  EXPECT_FALSE(b->ConnectUsingSettings(std::string(65, 'x')));
  EXPECT_EQ(b->State(), ClientState::Disconnected);
}

TEST_F(RealtimeClientTest, DisconnectTellsTheRoomAndEndsDisconnected) {
  Player& a = AddPlayer("ann");
  Player& b = AddPlayer("bob");
  Connect(a);
  Connect(b);
  Create(a, "room");
  Join(b, "room");
  ASSERT_TRUE(RunUntil([&] { return a->CurrentRoom()->playerCount == 2; }));

  b->Disconnect();
  // Disconnecting is a state of its own: the client is only Disconnected after further frames, in
  // which the goodbye is settled with the relay.
  EXPECT_EQ(b->State(), ClientState::Disconnecting);
  ASSERT_TRUE(RunUntil([&] { return b->State() == ClientState::Disconnected; }));
  EXPECT_TRUE(b.recorder.Saw("Disconnected"));
  // A disconnection the caller asked for gives "Disconnected" alone, without a ConnectionFail
  // before it.
  EXPECT_FALSE(b.recorder.Saw("ConnectionFail Timeout"));
  EXPECT_FALSE(b->InRoom());
  ASSERT_TRUE(RunUntil([&] { return a.recorder.Saw("PlayerDisconnected bob"); }));
  EXPECT_EQ(a->CurrentRoom()->playerCount, 1);
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 1);
}

TEST_F(RealtimeClientTest, ConnectsToTheRegionThatAnswersAndSkipsADeadOne) {
  relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  options.clock = [this] { return now_; };
  extraRelays_.push_back(std::make_unique<relay::Relay>(options));
  ASSERT_TRUE(extraRelays_.back()->Start());
  const std::string second = "127.0.0.1:" + std::to_string(extraRelays_.back()->Port());

  // A port nobody listens on stands for a region that is down.
  relay::Relay probe(options);
  ASSERT_TRUE(probe.Start());
  const std::string dead = "127.0.0.1:" + std::to_string(probe.Port());
  probe.Shutdown();

  RealtimeSettings settings;
  settings.regionAddresses = {dead, Address(), second};
  // Short ENet time-outs, in real milliseconds, so that an attempt at a region nobody serves ends
  // soon.
  settings.timeoutMinimumMs = 100;
  settings.timeoutMaximumMs = 300;
  Player& a = AddPlayer("ann", settings);
  ASSERT_TRUE(a->ConnectToBestCloudServer("v1"));
  ASSERT_TRUE(RunUntil([&] { return a->InLobby(); }));
  // Both live relays are polled in each frame and are equally near, so either may win; only the
  // dead one must not.
  EXPECT_TRUE(a->ServerAddress() == Address() || a->ServerAddress() == second) << a->ServerAddress();
  Settle();
  EXPECT_EQ(relay_->ConnectedPeers() + extraRelays_.back()->ConnectedPeers(), 1u) << "the other region is let go";

  RealtimeSettings allDead;
  allDead.regionAddresses = {dead};
  allDead.timeoutMinimumMs = 100;
  allDead.timeoutMaximumMs = 300;
  Player& b = AddPlayer("bob", allDead);
  // The client can tell that its only region is dead only by waiting, so the frames must take real
  // time: 3000 of them last at least 3 seconds, well over the 300 ms bound.
  sleepPerFrame_ = true;
  ASSERT_TRUE(b->ConnectToBestCloudServer("v1"));
  ASSERT_TRUE(RunUntil([&] { return b.recorder.Saw("Disconnected"); }, 3000));
  EXPECT_EQ(b.recorder.lines, (std::vector<std::string>{"FailedToConnect ServiceUnreachable", "Disconnected"}));
}

TEST_F(RealtimeClientTest, TriesEntryNodesInOrderAndPassesOverOnesThatDoNotAnswer) {
  relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  relay::Relay probe(options);
  ASSERT_TRUE(probe.Start());
  const std::string dead = "127.0.0.1:" + std::to_string(probe.Port());
  probe.Shutdown();
  // A node that does not answer is given up after entryConnectSeconds (the
  // test's clock moves a frame's time per frame), long before ENet's own
  // time-out; a host name stands for its addresses.
  const std::string byName = "localhost:" + std::to_string(port_);
  struct Case {
    std::string entries;
    bool reaches;
    std::size_t triedBefore;  // entry nodes passed over
  };
  // The malformed entry in the last case is passed over at no cost in time, so only the two dead
  // nodes around it count as tried.
  const std::vector<Case> cases = {
      {Address() + "," + dead, true, 0},
      {dead + ", " + byName, true, 1},
      {dead + ",not-a-node," + dead, false, 2},
  };
  for (const Case& c : cases) {
    RealtimeSettings settings;
    settings.serverAddress = c.entries;
    settings.entryConnectSeconds = 0.5;
    Player& a = AddPlayer("ann", settings);
    const double start = now_;
    ASSERT_TRUE(a->ConnectUsingSettings("v1")) << c.entries;
    ASSERT_TRUE(RunUntil([&] { return a->InLobby() || a.recorder.Saw("Disconnected"); }, 600)) << c.entries;
    EXPECT_EQ(a->InLobby(), c.reaches) << c.entries;
    if (c.reaches) {
      EXPECT_EQ(a->ServerAddress(), Address()) << c.entries;
    } else {
      EXPECT_EQ(a.recorder.lines, (std::vector<std::string>{"FailedToConnect ServiceUnreachable", "Disconnected"}));
    }
    const double took = now_ - start;
    // Each dead node costs entryConnectSeconds, 0.5 here. With one before the live node the lobby
    // must be reached in 0.5 to 1.0 seconds, and with two dead ones the failure must come in 1.0
    // to 1.5.
    EXPECT_GE(took, 0.5 * static_cast<double>(c.triedBefore)) << c.entries;
    EXPECT_LT(took, 0.5 * static_cast<double>(c.triedBefore) + 0.5) << c.entries;
    // Lets the seat go before the next case, since the players of earlier cases stay in players_
    // and are still serviced.
    if (a->InLobby()) a->Disconnect();
  }
}

TEST_F(RealtimeClientTest, ConnectsToTheRegionWithTheLowestRoundTrip) {
  // The region listed first answers late, as a far one would: its relay
  // looks at its socket only every tenth frame.
  relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  options.clock = [this] { return now_; };
  // Kept out of extraRelays_ on purpose: Frame() would poll it every time and it would answer as
  // fast as the near one.
  relay::Relay far(options);
  ASSERT_TRUE(far.Start());
  RealtimeSettings settings;
  settings.regionAddresses = {"127.0.0.1:" + std::to_string(far.Port()), Address()};
  Player& a = AddPlayer("ann", settings);
  ASSERT_TRUE(a->ConnectToBestCloudServer("v1"));
  // Written out instead of RunUntil because the far relay must be polled by hand. At every tenth
  // frame its answers lag by up to a sixth of a second of virtual time.
  for (int frame = 1; frame <= 2000 && !a->InLobby(); ++frame) {
    if (frame % 10 == 0) far.Poll(0);
    Frame();
  }
  ASSERT_TRUE(a->InLobby());
  EXPECT_EQ(a->ServerAddress(), Address()) << "the near region, though listed second";
}

TEST_F(RealtimeClientTest, ReconnectsAfterARelayRestartWithPacedAttempts) {
  RealtimeSettings settings;
  // ENet's time-outs are kept far below the test's patience, so a failed attempt ends after 50 to
  // 150 real milliseconds and the retry delays can be watched on the virtual clock.
  settings.timeoutMinimumMs = 50;
  settings.timeoutMaximumMs = 150;
  settings.minAttemptIntervalSeconds = 0.05;
  settings.baseRetryDelaySeconds = 0.2;
  settings.maxRetryDelaySeconds = 1.0;
  settings.seed = 7;
  Player& a = AddPlayer("ann", settings);
  Connect(a, "label-7");

  // Like a connector that reconnects at once after every disconnection.
  std::vector<double> failedAt;
  a.recorder.onDisconnected = [&] {
    // The last line is "Disconnected" and the one before it names the cause. The relay's shutdown
    // leaves "ConnectionFail" there, so that first disconnection is not counted as a failed
    // attempt.
    if (a.recorder.lines.size() >= 2 && a.recorder.lines[a.recorder.lines.size() - 2].starts_with("FailedToConnect")) {
      failedAt.push_back(now_);
    }
    // Connecting again from inside the notification must be accepted, so the client has to be
    // fully disconnected by the time it tells its callbacks.
    EXPECT_TRUE(a->ConnectUsingSettings("label-7"));
  };
  const std::uint16_t port = port_;
  relay_.reset();  // stops: tells its peers
  sleepPerFrame_ = true;
  ASSERT_TRUE(RunUntil([&] { return failedAt.size() >= 6; }, 20000));
  EXPECT_TRUE(a.recorder.Saw("ConnectionFail ServiceShutdown"));

  // Attempt n+1 waits min(cap, base * 2^n) after failure n, scaled into [0.5, 1].
  const auto& starts = a->AttemptStarts();
  // Counted back from the end, one start for each failure, so attempts made before the shutdown do
  // not shift the index.
  const std::size_t first = starts.size() - failedAt.size();  // the attempt right after the shutdown
  for (std::size_t n = 0; n + 1 < failedAt.size(); ++n) {
    // For n = 0, 1, 2 the full delay is 0.2, 0.4 and 0.8 seconds; for n = 3 it would be 1.6 and
    // the cap makes it 1.0. The wait must lie between half of that and all of it.
    const double full = std::min(1.0, 0.2 * std::ldexp(1.0, static_cast<int>(n)));
    const double waited = starts[first + n + 1] - failedAt[n];
    EXPECT_GE(waited, 0.5 * full - 1e-9) << "attempt " << n;
    // One frame is allowed on top, as the client can start an attempt only when Service() runs,
    // every sixtieth of a second. The tiny margin covers rounding.
    EXPECT_LE(waited, full + 1.0 / 60.0 + 1e-9) << "attempt " << n;
  }

  // The same port as before, as the client keeps trying the address it was configured with.
  StartRelay(port);
  ASSERT_TRUE(RunUntil([&] { return a->InLobby(); }, 20000));
  EXPECT_EQ(a->VersionLabel(), "label-7");
  EXPECT_EQ(relay_->PlayersOnLabel("label-7"), 1);
}

// ---------------------------------------------------------------- lobby and rooms

TEST_F(RealtimeClientTest, LobbyListShowsClosedHiddenAndRemovedRooms) {
  Player& host = AddPlayer("host");
  Player& other = AddPlayer("other");
  Player& watcher = AddPlayer("watcher");
  Connect(host);
  Connect(other);
  Connect(watcher);
  // The options are the player limit, then open, then visible, so gamma below differs from alpha
  // only in being hidden.
  Create(host, "alpha", RoomOptions{2, true, true});
  Create(other, "beta", RoomOptions{4, true, true});
  Player& hidden = AddPlayer("hidden");
  Connect(hidden);
  Create(hidden, "gamma", RoomOptions{2, true, false});
  Settle();
  ASSERT_NE(Listed(watcher, "alpha"), nullptr);
  ASSERT_NE(Listed(watcher, "beta"), nullptr);
  EXPECT_EQ(Listed(watcher, "gamma"), nullptr) << "a room created hidden is never listed";
  EXPECT_EQ(watcher->RoomList()[0].name, "alpha") << "rooms are listed in creation order";
  EXPECT_EQ(Listed(watcher, "alpha")->maxPlayers, 2);
  EXPECT_EQ(Listed(watcher, "alpha")->playerCount, 1);

  ASSERT_TRUE(host->SetRoomOpen(false));
  Settle();
  ASSERT_NE(Listed(watcher, "alpha"), nullptr);
  // A closed room stays in the list as closed; only hiding or emptying a room marks it removed.
  EXPECT_FALSE(Listed(watcher, "alpha")->open);
  EXPECT_FALSE(Listed(watcher, "alpha")->removed);

  ASSERT_TRUE(host->SetRoomVisible(false));
  Settle();
  ASSERT_NE(Listed(watcher, "alpha"), nullptr) << "a room just hidden stays listed, marked removed";
  EXPECT_TRUE(Listed(watcher, "alpha")->removed);
  EXPECT_FALSE(Listed(watcher, "alpha")->visible);

  // Does two things for the watcher: beta had no other player and ends, and the update that says
  // so clears away alpha, which the update before had marked removed.
  ASSERT_TRUE(other->LeaveRoom());
  Settle();
  EXPECT_EQ(Listed(watcher, "alpha"), nullptr) << "removed marks last until the next update";
  ASSERT_NE(Listed(watcher, "beta"), nullptr);
  EXPECT_TRUE(Listed(watcher, "beta")->removed) << "the emptied room is marked removed";

  // A player arriving in the lobby later gets the list as it is now.
  Player& late = AddPlayer("late");
  Connect(late);
  Settle();
  // Nothing is left to list: alpha was hidden, gamma was hidden from the start and beta is gone.
  // Removed marks are not sent to someone who was not there.
  EXPECT_TRUE(late->RoomList().empty());
}

TEST_F(RealtimeClientTest, CreatesNamedAndUnnamedRooms) {
  Player& a = AddPlayer("ann");
  Player& b = AddPlayer("bob");
  Connect(a);
  Connect(b);
  Create(a, "arena", RoomOptions{2, true, true});
  // The room is announced as created before it is announced as joined, so "JoinedRoom" comes last
  // and a caller can rely on the room being there by then.
  EXPECT_EQ(a.recorder.lines.back(), "JoinedRoom");
  EXPECT_TRUE(a.recorder.Saw("CreatedRoom"));
  EXPECT_TRUE(a.recorder.Saw("LeftLobby"));
  EXPECT_FALSE(a->InLobby());
  const RoomState& room = *a->CurrentRoom();
  EXPECT_EQ(room.name, "arena");
  EXPECT_EQ(room.playerCount, 1);
  EXPECT_EQ(room.maxPlayers, 2);
  EXPECT_TRUE(room.open);
  EXPECT_TRUE(room.visible);
  EXPECT_EQ(room.masterClientId, a->LocalPlayer()->Id());
  EXPECT_TRUE(a->LocalPlayer()->IsMasterClient());
  // Compares the handles, not the ids: the master lookup must return the local player's own
  // object.
  EXPECT_EQ(a->MasterClient(), a->LocalPlayer());

  Create(b, std::nullopt);
  Player& c = AddPlayer("cid");
  Connect(c);
  Create(c, std::nullopt);
  EXPECT_FALSE(b->CurrentRoom()->name.empty());
  EXPECT_NE(b->CurrentRoom()->name, c->CurrentRoom()->name) << "the service chooses unique names";
  EXPECT_FALSE(b->CreateRoom("another", {})) << "already in a room";
}

TEST_F(RealtimeClientTest, RefusedRoomOperationsCarryCodeAndMessage) {
  Player& host = AddPlayer("host");
  Player& guest = AddPlayer("guest");
  Player& third = AddPlayer("third");
  Player& tester = AddPlayer("tester");
  Connect(host);
  Connect(guest);
  Connect(third);
  Connect(tester);

  // "random" with nothing to join yet.
  ASSERT_TRUE(tester->JoinRandomRoom());
  // The failure is waited for by count, not by its text, so the cases below can tell a new refusal
  // from an old one.
  ASSERT_TRUE(RunUntil([&] { return tester.recorder.Failures().size() == 1; }));
  EXPECT_EQ(tester.recorder.Failures().back(), "RandomFailed 5 No open room with space was found");

  // Sets up the rooms that the cases below run into: one with 2 of 2 places taken and one closed
  // by its master. Neither may be found by a random join.
  Create(host, "full", RoomOptions{2, true, true});
  Join(guest, "full");
  Create(third, "closed");
  ASSERT_TRUE(third->SetRoomOpen(false));
  Settle();

  struct Case {
    std::function<bool()> request;
    std::string expected;
  };
  // The requests are wrapped in functions so that each is made in its turn in the loop. Made all
  // at once, the ones after the first would be refused locally while it was pending.
  const std::vector<Case> cases = {
      {[&] { return tester->CreateRoom("full", {}); }, "CreateFailed 1 A room with this name already exists"},
      {[&] { return tester->JoinRoom("missing"); }, "JoinFailed 2 No room with this name exists"},
      {[&] { return tester->JoinRoom("closed"); }, "JoinFailed 3 The room is closed"},
      {[&] { return tester->JoinRoom("full"); }, "JoinFailed 4 The room is full"},
      {[&] { return tester->JoinRandomRoom(); }, "RandomFailed 5 No open room with space was found"},
  };
  for (const Case& c : cases) {
    // The count is taken first because a text can repeat: "RandomFailed 5" was already recorded
    // once before the loop.
    const std::size_t before = tester.recorder.Failures().size();
    ASSERT_TRUE(c.request()) << c.expected;
    ASSERT_TRUE(RunUntil([&] { return tester.recorder.Failures().size() > before; })) << c.expected;
    EXPECT_EQ(tester.recorder.Failures().back(), c.expected);
    EXPECT_FALSE(tester->InRoom());
  }
  // A room with space is found at random, and the refusals left nothing behind.
  Player& free = AddPlayer("free");
  Connect(free);
  Create(free, "open");
  ASSERT_TRUE(tester->JoinRandomRoom());
  ASSERT_TRUE(RunUntil([&] { return tester->InRoom(); }));
  EXPECT_EQ(tester->CurrentRoom()->name, "open");
}

TEST_F(RealtimeClientTest, RequestsThatCannotBeSentAreRefusedAtOnce) {
  Player& a = AddPlayer("ann");
  // Before connecting, each of these must fail through its return value at once, with no callback
  // to wait for.
  EXPECT_FALSE(a->CreateRoom("x", {}));
  EXPECT_FALSE(a->JoinRoom("x"));
  EXPECT_FALSE(a->JoinRandomRoom());
  EXPECT_FALSE(a->LeaveRoom());
  Connect(a);
  EXPECT_FALSE(a->JoinRoom(""));
  // 65 bytes, one more than a name may have. The refusal is made on the client, so nothing is
  // sent.
  EXPECT_FALSE(a->CreateRoom(std::string(65, 'r'), {}));
  EXPECT_FALSE(a->SetNickname(std::string(65, 'n')));
  EXPECT_FALSE(a->SetRoomOpen(false)) << "not in a room";
  ASSERT_TRUE(a->CreateRoom("x", {}));
  EXPECT_FALSE(a->JoinRoom("y")) << "already on the way into a room";
  Settle();
  // The refused JoinRoom left no trace, so exactly one room was entered.
  EXPECT_EQ(a.recorder.Count("JoinedRoom"), 1);
}

TEST_F(RealtimeClientTest, MasterRoleMovesAndPlayersComeAndGo) {
  Player& host = AddPlayer("host");
  Player& guest = AddPlayer("guest");
  Player& third = AddPlayer("third");
  Connect(host);
  Connect(guest);
  Connect(third);
  Create(host, "room", RoomOptions{3, true, true});
  Join(guest, "room");
  ASSERT_TRUE(RunUntil([&] { return host.recorder.Saw("PlayerConnected guest"); }));
  EXPECT_EQ(host->CurrentRoom()->playerCount, 2);
  EXPECT_FALSE(guest->LocalPlayer()->IsMasterClient());
  // The guest's view of the room is complete as soon as it has joined: it knows the host, the
  // host's name and who is master without waiting for further messages.
  ASSERT_EQ(guest->OtherPlayers().size(), 1u);
  EXPECT_EQ(guest->OtherPlayers()[0]->NickName(), "host");
  EXPECT_TRUE(guest->OtherPlayers()[0]->IsMasterClient());
  EXPECT_FALSE(guest.recorder.Saw("CreatedRoom"));

  Join(third, "room");
  ASSERT_TRUE(RunUntil([&] { return guest->CurrentRoom()->playerCount == 3; }));

  // A nickname change reaches the others.
  ASSERT_TRUE(third->SetNickname("trinity"));
  const std::string thirdId = std::to_string(third->LocalPlayer()->Id());
  // The new name arrives as a change of the player's properties. FindPlayer must give it as well,
  // so the stored player is updated and not only the notification sent.
  ASSERT_TRUE(RunUntil([&] { return guest.recorder.Saw("PlayerProps " + thirdId + " nickname=trinity"); }));
  EXPECT_EQ(guest->FindPlayer(third->LocalPlayer()->Id())->NickName(), "trinity");

  ASSERT_TRUE(host->LeaveRoom());
  ASSERT_TRUE(RunUntil([&] { return host.recorder.Saw("LeftRoom") && host->InLobby(); }));
  // The role goes to guest, who joined before third, and both of them must be told the same name.
  ASSERT_TRUE(RunUntil([&] { return guest.recorder.Saw("MasterSwitched guest"); }));
  EXPECT_TRUE(guest.recorder.Saw("PlayerDisconnected host"));
  EXPECT_TRUE(third.recorder.Saw("MasterSwitched guest"));
  EXPECT_TRUE(guest->LocalPlayer()->IsMasterClient());
  EXPECT_EQ(guest->CurrentRoom()->masterClientId, guest->LocalPlayer()->Id());
  EXPECT_EQ(guest->CurrentRoom()->playerCount, 2);
  // third is not master itself, so its lookup has to find the other player through the master's
  // new id.
  EXPECT_EQ(third->MasterClient()->NickName(), "guest");
  EXPECT_TRUE(guest->SetRoomOpen(false)) << "the new master may change the flags";
}

TEST_F(RealtimeClientTest, OnlyTheMasterChangesRoomFlags) {
  Player& host = AddPlayer("host");
  Player& guest = AddPlayer("guest");
  Connect(host);
  Connect(guest);
  Create(host, "room");
  Join(guest, "room");
  Settle();

  EXPECT_FALSE(guest->SetRoomOpen(false));
  EXPECT_FALSE(guest->SetRoomVisible(false));
  // The log line is part of what callers see, so its exact text is checked together with the
  // refusal.
  EXPECT_TRUE(
      guest.Logged(LogLevel::Warning, "SetRoomOpen refused: only the master client may change the room's flags"));
  EXPECT_TRUE(guest->CurrentRoom()->open);

  ASSERT_TRUE(host->SetRoomOpen(false));
  EXPECT_FALSE(host->CurrentRoom()->open) << "the master's own room changes at once";
  ASSERT_TRUE(host->SetRoomVisible(false));
  // The change of open was sent first and reliable messages keep their order, so once the hidden
  // flag has reached the guest the closed one must have too.
  ASSERT_TRUE(RunUntil([&] { return !guest->CurrentRoom()->visible; }));
  EXPECT_FALSE(guest->CurrentRoom()->open);
  EXPECT_TRUE(guest.recorder.Saw("RoomProps open=False"));
  EXPECT_TRUE(guest.recorder.Saw("RoomProps visible=False"));
  // The master is notified as well, although its own copy of the flag changed before the message
  // went out.
  EXPECT_TRUE(host.recorder.Saw("RoomProps open=False"));
}

TEST_F(RealtimeClientTest, LabelsIsolateLobbiesAndRooms) {
  Player& a = AddPlayer("ann");
  Player& b = AddPlayer("bob");
  Connect(a, "game-1.0");
  Connect(b, "game-2.0");
  Create(a, "shared-name");
  Settle();
  // An empty list is only meaningful after the Settle() above, which gave a leaking entry time to
  // arrive.
  EXPECT_TRUE(b->RoomList().empty());
  ASSERT_TRUE(b->JoinRoom("shared-name"));
  ASSERT_TRUE(RunUntil([&] { return !b.recorder.Failures().empty(); }));
  EXPECT_EQ(b.recorder.Failures().back(), "JoinFailed 2 No room with this name exists");
  // The same name is free under the other label.
  Create(b, "shared-name");
  EXPECT_EQ(relay_->RoomsOnLabel("game-1.0"), 1);
  EXPECT_EQ(relay_->RoomsOnLabel("game-2.0"), 1);
}

// ---------------------------------------------------------------- events

class EventTest : public RealtimeClientTest {
 protected:
  // Pointers to Players that players_ owns, good for the whole test. (*a)-> reaches the client,
  // while a-> reaches the recorder and log.
  Player* a = nullptr;
  Player* b = nullptr;
  Player* c = nullptr;
  Player* outsider = nullptr;

  void SetUp() override {
    RealtimeClientTest::SetUp();
    a = &AddPlayer("ann");
    b = &AddPlayer("bob");
    c = &AddPlayer("cid");
    outsider = &AddPlayer("out");
    // ann, bob and cid share one room. The outsider is connected under the same label but sits in
    // another room, to catch events that cross from room to room.
    for (Player* p : {a, b, c, outsider}) Connect(*p);
    Create(*a, "room");
    Join(*b, "room");
    Join(*c, "room");
    Create(*outsider, "elsewhere");
    Settle();
  }
};

// A client destroyed in the very frame it raised its last events and left
// the room (a process that quits at once) still gets them out before its
// goodbye, which the relay (in a thread of its own meanwhile) answers.
TEST_F(EventTest, TheLastWordsOfAClientDestroyedAtOnceStillArrive) {
  RealtimeSettings settings;
  // Not the default, so AddPlayer leaves it alone; with the usual 0 the client would be destroyed
  // without waiting for the relay.
  settings.exitFlushSeconds = 10;  // the goodbye's answer ends the wait long before
  Player& dan = AddPlayer("dan", settings);
  Connect(dan);
  Join(dan, "room");
  Settle();
  const std::vector<std::uint8_t> bytes{9, 8, 7};
  ASSERT_TRUE(dan->RaiseEvent(4, bytes, false));
  ASSERT_TRUE(dan->RaiseEvent(5, bytes, true));
  ASSERT_TRUE(dan->LeaveRoom());
  // Atomic, as the main thread writes it while the relay's thread reads it in its loop.
  std::atomic<bool> destroyed{false};
  // Destroying the client blocks until its goodbye is answered, so the relay has to run elsewhere
  // meanwhile. The main thread calls no Frame() until the join, so the relay is never polled from
  // two threads and now_ does not change under it.
  std::thread relayThread([&] {
    while (!destroyed) relay_->Poll(1);
  });
  dan.client.reset();
  destroyed = true;
  relayThread.join();
  // Frame() calls the client of every player, so an entry whose client is gone must be removed
  // before the next frame. The reference dan is not usable after this.
  std::erase_if(players_, [](const std::unique_ptr<Player>& p) { return !p->client; });
  ASSERT_TRUE(
      RunUntil([&] { return b->recorder.Saw("PlayerDisconnected dan") && c->recorder.Saw("PlayerDisconnected dan"); }));
  Settle();
  for (Player* p : {b, c}) {
    // The unreliable event 4 is expected too: raising events only queues them, and LeaveRoom sends
    // the whole queue before its own message.
    ASSERT_EQ(p->recorder.events.size(), 2u);
    EXPECT_EQ(p->recorder.events[0].code, 4);
    EXPECT_EQ(p->recorder.events[1].code, 5);
    EXPECT_EQ(p->recorder.events[1].content, bytes);
  }
  // The four left are ann, bob, cid and the outsider.
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 4) << "the relay was told, not left waiting for a time-out";
}

TEST_F(EventTest, EventsReachTheOtherMembersStampedWithTheSender) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 250};
  // Four variants in a row: reliable and unreliable with bytes, then empty and absent content. The
  // receivers must see them in the order they were raised, whatever the mix.
  ASSERT_TRUE((*a)->RaiseEvent(7, bytes, true));
  ASSERT_TRUE((*a)->RaiseEvent(0, bytes, false));
  ASSERT_TRUE((*a)->RaiseEvent(1, std::span<const std::uint8_t>{}, false));
  ASSERT_TRUE((*a)->RaiseEvent(2, std::nullopt, true));
  ASSERT_TRUE(RunUntil([&] { return b->recorder.events.size() == 4 && c->recorder.events.size() == 4; }));
  Settle();
  const int sender = (*a)->LocalPlayer()->Id();
  for (Player* p : {b, c}) {
    const auto& events = p->recorder.events;
    // Checked again after Settle(), so an event delivered twice would show as a fifth.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, 7);
    EXPECT_EQ(events[0].content, bytes);
    EXPECT_EQ(events[1].code, 0);
    EXPECT_EQ(events[1].content, bytes);
    ASSERT_TRUE(events[2].content.has_value()) << "empty content arrives empty";
    EXPECT_TRUE(events[2].content->empty());
    EXPECT_FALSE(events[3].content.has_value()) << "absent content arrives absent";
    for (const auto& e : events) EXPECT_EQ(e.sender, sender);
  }
  EXPECT_TRUE(a->recorder.events.empty()) << "the sender does not hear itself by default";
  EXPECT_TRUE(outsider->recorder.events.empty()) << "nothing leaks into another room";

  // With ReceiverGroup::All the sender gets its own event as well, stamped with its own id like
  // anyone else's.
  ASSERT_TRUE((*b)->RaiseEvent(3, bytes, true, RaiseEventOptions{ReceiverGroup::All}));
  ASSERT_TRUE(RunUntil([&] { return b->recorder.events.size() == 5; }));
  EXPECT_EQ(b->recorder.events.back().sender, (*b)->LocalPlayer()->Id());
}

TEST_F(EventTest, NoEventArrivesAfterLeavingTheRoom) {
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{1}, false));
  ASSERT_TRUE((*b)->LeaveRoom());
  // Raised while the leave is on its way: it may still reach b, but only
  // before b hears that it has left.
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{2}, true));
  ASSERT_TRUE(RunUntil([&] { return (*b)->InLobby(); }));
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{3}, false));
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{4}, true));
  // cid stays in the room and serves as the measure: once it has all four events, the relay has
  // dealt with everything ann raised.
  ASSERT_TRUE(RunUntil([&] { return c->recorder.events.size() == 4; }));
  Settle();
  const auto& lines = b->recorder.lines;
  const auto left = std::find(lines.begin(), lines.end(), "LeftRoom");
  ASSERT_NE(left, lines.end());
  // Counts the "Event" lines from "LeftRoom" to the end, so an event handed over after the leave
  // would be caught even if it had been raised before.
  EXPECT_EQ(std::count(left, lines.end(), "Event"), 0);
  // Only the first two events, raised before or during the leave, had a chance to reach bob.
  EXPECT_LE(b->recorder.events.size(), 2u);
  EXPECT_FALSE((*b)->RaiseEvent(0, std::vector<std::uint8_t>{1}, false));
}

TEST_F(EventTest, RaiseEventRefusesWhatItCannotSend) {
  EXPECT_FALSE((*a)->RaiseEvent(200, std::vector<std::uint8_t>{1}, true)) << "codes from 200 are reserved";
  // One byte over the bound in each mode. The limit depends on the reliable flag, so both are
  // tried.
  EXPECT_FALSE((*a)->RaiseEvent(0, std::vector<std::uint8_t>(protocol::kMaxUnreliableContent + 1), false));
  EXPECT_FALSE((*a)->RaiseEvent(0, std::vector<std::uint8_t>(protocol::kMaxReliableContent + 1), true));
  // The bounds themselves go through, whole.
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>(protocol::kMaxUnreliableContent, 0xab), false));
  ASSERT_TRUE((*a)->RaiseEvent(1, std::vector<std::uint8_t>(protocol::kMaxReliableContent, 0xcd), true));
  ASSERT_TRUE(RunUntil([&] { return b->recorder.events.size() == 2; }));
  EXPECT_EQ(b->recorder.events[0].content->size(), protocol::kMaxUnreliableContent);
  EXPECT_EQ(b->recorder.events[1].content->size(), protocol::kMaxReliableContent);
  // The relay counted nothing as a breach of its rules, so both sides agree on the bounds and a
  // full-sized event does not cost the sender its connection.
  EXPECT_EQ(relay_->Counters().violations, 0u);

  Player& lone = AddPlayer("lone");
  Connect(lone);
  EXPECT_FALSE(lone->RaiseEvent(0, std::vector<std::uint8_t>{1}, false));
  EXPECT_TRUE(lone.Logged(LogLevel::Warning, "RaiseEvent refused: the client is not in a room, the event is not sent"));
}

TEST_F(EventTest, SendRateDecidesWhenQueuedEventsLeave) {
  (*a)->SetSendRate(2);
  EXPECT_EQ((*a)->SendRate(), 2);
  Settle(60);  // let the previous transmission slot pass
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{1}, true));
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{2}, true));
  int frames = 0;
  // Waits frame by frame for the first event only; both must then be there, which shows that one
  // slot carries the whole queue. The limit of 120 frames is 2 seconds, or four slots.
  while (b->recorder.events.empty() && frames < 120) {
    Frame();
    ++frames;
  }
  ASSERT_EQ(b->recorder.events.size(), 2u) << "queued events leave together";
  ASSERT_TRUE((*a)->RaiseEvent(0, std::vector<std::uint8_t>{3}, true));
  // At 2 sends a second the slots are 0.5 seconds apart. 10 frames are about 0.17 seconds, too
  // few; with the 30 below it is 40 frames or 0.67 seconds, and the slot has come.
  Settle(10);
  EXPECT_EQ(b->recorder.events.size(), 2u) << "the next slot is half a second away";
  Settle(30);
  EXPECT_EQ(b->recorder.events.size(), 3u);

  // Rates are held between 1 and 1000: 0 and -5 become 1, 20 stays and 5000 becomes 1000.
  for (auto [set, expected] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {20, 20}, {5000, 1000}}) {
    (*a)->SetSendRate(set);
    (*a)->SetSerializationRate(set);
    EXPECT_EQ((*a)->SendRate(), expected);
    EXPECT_EQ((*a)->SerializationRate(), expected);
  }
}

TEST_F(RealtimeClientTest, TheDropSettingLosesAShareOfUnreliableEventsOnly) {
  RealtimeSettings lossy;
  lossy.lossyLink.dropShare = 0.2;
  // A fixed seed keeps the sequence of rolls the same from run to run.
  lossy.seed = 42;
  Player& sender = AddPlayer("sender", lossy);
  Player& receiver = AddPlayer("receiver");
  Connect(sender);
  Connect(receiver);
  Create(sender, "room");
  Join(receiver, "room");
  Settle();
  constexpr int kEvents = 1000;
  for (int i = 0; i < kEvents; ++i) {
    // The index is packed high byte first, so 300 becomes {1, 44} and is read back below as 1 *
    // 256 + 44. One byte could not number 1000 events.
    const std::uint8_t tag[2] = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    ASSERT_TRUE(sender->RaiseEvent(0, tag, false)) << "a dropped event still counts as queued";
    // True for 0, 100 and so on up to 900, which makes the 10 reliable events expected below.
    if (i % 100 == 0) {
      ASSERT_TRUE(sender->RaiseEvent(1, tag, true));
    }
    Frame();
  }
  Settle(30);
  int unreliable = 0;
  int reliable = 0;
  int last = -1;
  for (const auto& e : receiver.recorder.events) {
    ASSERT_TRUE(e.content && e.content->size() == 2);
    const int index = ((*e.content)[0] << 8) | (*e.content)[1];
    if (e.code == 1) {
      ++reliable;
      continue;
    }
    // A rising index shows order and single delivery in one check: a repeat would be equal and a
    // late one smaller.
    EXPECT_GT(index, last) << "what arrives, arrives in order and once";
    last = index;
    ++unreliable;
  }
  EXPECT_EQ(reliable, 10) << "reliable events are never dropped";
  // A drop share of 0.2 leaves about 800 of 1000. The bounds of 700 and 900 leave room for chance
  // but would catch a setting that is ignored or applied twice over.
  EXPECT_GT(unreliable, kEvents * 70 / 100);
  EXPECT_LT(unreliable, kEvents * 90 / 100);
}

TEST_F(RealtimeClientTest, TheDelaySettingHoldsEventsBack) {
  RealtimeSettings slow;
  // A share of 1.0 delays each unreliable event, so the test does not depend on the rolls.
  slow.lossyLink.delayShare = 1.0;
  slow.lossyLink.delaySeconds = 0.5;
  Player& sender = AddPlayer("sender", slow);
  Player& receiver = AddPlayer("receiver");
  Connect(sender);
  Connect(receiver);
  Create(sender, "room");
  Join(receiver, "room");
  Settle();
  ASSERT_TRUE(sender->RaiseEvent(0, std::vector<std::uint8_t>{1}, false));
  // 15 frames are 0.25 seconds, half of the delay. The 30 below bring it to 0.75 seconds, enough
  // for the event to leave and arrive.
  Settle(15);
  EXPECT_TRUE(receiver.recorder.events.empty());
  Settle(30);
  EXPECT_EQ(receiver.recorder.events.size(), 1u);
}

// ---------------------------------------------------------------- coming back

// A client whose link dies in a room goes back into its seat unseen by its
// callers: it stays connected and in the room, unreliable events raised
// meanwhile are lost as on a dead link, reliable ones go out once it is back.
TEST_F(RealtimeClientTest, ALostLinkInARoomComesBackIntoTheSameSeat) {
  Player& host = AddPlayer("host");
  Player& guest = AddPlayer("guest");
  Connect(host);
  Connect(guest);
  Create(host, "room", RoomOptions{2, true, true});
  Join(guest, "room");
  // The seat token comes after the join, and without it StartRejoin gives up at once. The wait
  // makes sure the client holds it before the link is cut.
  ASSERT_TRUE(RunUntil([&] { return guest->SeatWindowSeconds() == 10.0; }));
  const int id = guest->LocalPlayer()->Id();
  const std::size_t linesBefore = guest.recorder.lines.size();

  // Cuts the connection without telling the relay and holds off new attempts for one second, which
  // leaves time to raise events while the link is down.
  guest->DropLinkFor(1.0);
  // The client notices the missing peer in its next Service(), so one frame is enough to bring it
  // into the rejoining phase.
  Frame();
  ASSERT_TRUE(guest->Rejoining());
  EXPECT_EQ(guest->State(), ClientState::Connected);
  EXPECT_TRUE(guest->InRoom());
  const std::uint8_t bytes[1] = {5};
  EXPECT_TRUE(guest->RaiseEvent(1, bytes, false)) << "lost on the way";
  EXPECT_TRUE(guest->RaiseEvent(2, bytes, true));
  ASSERT_TRUE(RunUntil([&] { return guest->Rejoins() == 1; }));
  EXPECT_FALSE(guest->Rejoining());
  EXPECT_EQ(guest->LocalPlayer()->Id(), id);
  ASSERT_TRUE(RunUntil([&] { return !host.recorder.events.empty(); }));
  // Gives the unreliable event, code 1, time to turn up if it had been kept by mistake; only the
  // reliable one may arrive.
  Settle();
  ASSERT_EQ(host.recorder.events.size(), 1u);
  EXPECT_EQ(host.recorder.events[0].code, 2);
  EXPECT_EQ(host.recorder.events[0].sender, id);
  EXPECT_EQ(guest.recorder.lines.size(), linesBefore) << "no notification: nothing changed for the callers";
  EXPECT_FALSE(host.recorder.Saw("PlayerDisconnected guest"));
  // The other direction: the relay must send to the guest's new connection, not to the dead one.
  EXPECT_TRUE(host->RaiseEvent(3, bytes, true));
  ASSERT_TRUE(RunUntil([&] { return !guest.recorder.events.empty(); }));
}

// The way back ends at once, as a lost connection, when there is nothing to
// go back to: the other player left meanwhile (the room went with it), or
// the player itself left the room while its link was down.
TEST_F(RealtimeClientTest, TheWayBackEndsWhenThereIsNoSeatToGoBackTo) {
  for (const bool otherLeft : {true, false}) {
    SCOPED_TRACE(otherLeft ? "the other player left" : "the room is left while the link is down");
    Player& host = AddPlayer("host");
    Player& guest = AddPlayer("guest");
    Connect(host);
    Connect(guest);
    Create(host, otherLeft ? "left-by-host" : "left-by-guest", RoomOptions{2, true, true});
    // The room's name is different in each round, as the players of the first round are still in
    // players_ during the second.
    Join(guest, host->CurrentRoom()->name);
    ASSERT_TRUE(RunUntil([&] { return guest->SeatWindowSeconds() > 0; }));
    // In the first round the link returns after a second, so the relay can be asked and can
    // refuse. In the second it stays down for 30 seconds, so the quick end can only come from the
    // guest's own LeaveRoom.
    guest->DropLinkFor(otherLeft ? 1.0 : 30.0);
    Frame();
    ASSERT_TRUE(guest->Rejoining());
    if (otherLeft) {
      ASSERT_TRUE(host->LeaveRoom());
    } else {
      ASSERT_TRUE(guest->LeaveRoom());
    }
    const double since = now_;
    ASSERT_TRUE(RunUntil([&] { return guest.recorder.Saw("Disconnected"); }));
    EXPECT_LT(now_ - since, 5.0) << "well before the window is over";
    // A refusal by the relay replaces the cause. Leaving on a dead link keeps the one the link was
    // lost with, here Timeout.
    EXPECT_TRUE(guest.recorder.Saw(otherLeft ? "ConnectionFail RejoinRefused" : "ConnectionFail Timeout"));
    EXPECT_TRUE(guest.Logged(LogLevel::Info, otherLeft ? "The relay kept no seat to come back to"
                                                       : "The room is left while the link is down"));
    EXPECT_FALSE(guest->InRoom());
  }
}

// ---------------------------------------------------------------- spectators

// What a spectator was sent: the setup of the match it watches and its
// confirmed frames, both sides' words, as they arrived.
class Spectator : public RealtimeCallbacks {
 public:
  std::vector<std::string> lines;
  std::optional<std::vector<std::uint8_t>> setup;
  // One entry for each frame since the last setup, so the size is also the number of the next
  // frame expected.
  std::vector<std::uint16_t> side1, side2;
  bool outOfOrder = false;

  void OnWatchStarted(std::string_view room) override { lines.push_back("WatchStarted " + std::string(room)); }
  void OnWatchFailed(std::int16_t code, std::string_view m) override {
    lines.push_back("WatchFailed " + std::to_string(code) + " " + std::string(m));
  }
  void OnMatchBegun(std::span<const std::uint8_t> bytes) override {
    setup.emplace(bytes.begin(), bytes.end());
    // A new setup means a new match whose frames count from 0 again, so the words of the match
    // before must go or the order check would fail.
    side1.clear();
    side2.clear();
  }
  void OnMatchFrames(std::uint32_t first, std::span<const std::uint16_t> a, std::span<const std::uint16_t> b) override {
    // Catches gaps and repeats alike: after frames 0 to 5 the next batch must start at 6. The flag
    // is not cleared again, so one slip anywhere is still seen at the end.
    if (first != side1.size()) outOfOrder = true;
    side1.insert(side1.end(), a.begin(), a.end());
    side2.insert(side2.end(), b.begin(), b.end());
  }
  void OnWatchEnded() override { lines.push_back("WatchEnded"); }
};

// Two players in a room, each telling the relay its own word of every frame,
// in steps of a few frames as a game does.
class SpectatorTest : public RealtimeClientTest {
 protected:
  Player* host = nullptr;
  Player* joiner = nullptr;
  // Held by pointer because the clients keep the address of their callback target, which must not
  // move when the vector grows.
  std::vector<std::unique_ptr<Spectator>> spectators;
  const std::vector<std::uint8_t> setup{'f', 'i', 'g', 'h', 't', 0, 7};

  void SetUp() override {
    RealtimeClientTest::SetUp();
    host = &AddPlayer("host");
    joiner = &AddPlayer("joiner");
    Connect(*host);
    Connect(*joiner);
    Create(*host, "match");
    Join(*joiner, "match");
    Settle();
  }

  static std::uint16_t Word(int side, std::size_t frame) {
    // Side 1 gives 1000 to 1976 and side 2 gives 2000 to 2976, so swapped sides show at once. 977
    // divides none of the message sizes used, so frames shifted by a message do not match either.
    return static_cast<std::uint16_t>(side * 1000 + frame % 977);
  }

  // Frames [from, to) of one side, in messages of `step` frames.
  void Send(Player& player, int side, std::size_t from, std::size_t to, std::size_t step = 6, std::uint32_t match = 0) {
    for (std::size_t f = from; f < to; f += step) {
      std::vector<std::uint16_t> words;
      // The last message may be shorter: frames 2940 to 2980 in steps of 6 make six messages of 6
      // words and one of 4.
      for (std::size_t i = f; i < std::min(to, f + step); ++i) words.push_back(Word(side, i));
      ASSERT_TRUE(player->SendMatchInputs(side, match, static_cast<std::uint32_t>(f), words));
    }
  }

  Player& Watch(const std::string& nickname) {
    Player& p = AddPlayer(nickname);
    spectators.push_back(std::make_unique<Spectator>());
    p->AddCallbackTarget(*spectators.back());
    Connect(p);
    // Only sends the request; the caller waits for the outcome, since some tests expect a refusal.
    // EXPECT is used because ASSERT does not work in a function that returns a value.
    EXPECT_TRUE(p->WatchRoom("match"));
    return p;
  }

  static bool Expected(const Spectator& s, std::size_t frames) {
    // The length is part of the check, so one frame too many fails just as a wrong word does.
    if (s.side1.size() != frames || s.side2.size() != frames) return false;
    for (std::size_t f = 0; f < frames; ++f) {
      if (s.side1[f] != Word(1, f) || s.side2[f] != Word(2, f)) return false;
    }
    return true;
  }
};

TEST_F(SpectatorTest, ALateSpectatorGetsTheConfirmedFramesFromTheStartAndThePlayersSeeNothingOfIt) {
  ASSERT_TRUE((*host)->BeginMatch(1, 0, setup));
  ASSERT_TRUE((*joiner)->BeginMatch(2, 0, setup));
  // The joiner runs behind: only frames both have told are confirmed.
  for (std::size_t f = 0; f < 3000; f += 60) {
    Send(*host, 1, f, f + 60);
    // In the last round the joiner stops 20 frames short: the host has told 3000 frames and the
    // joiner 2980, which is as far as the match is confirmed.
    Send(*joiner, 2, f, f + 60 - (f == 2940 ? 20 : 0));
    Frame();
  }
  // Taken before the spectator comes, so that any notification its coming or going causes for the
  // players shows up as a difference at the end.
  const std::size_t hostEvents = host->recorder.lines.size(), joinerEvents = joiner->recorder.lines.size();
  Player& late = Watch("late");
  Spectator& seen = *spectators.back();
  ASSERT_TRUE(RunUntil([&] { return seen.side1.size() >= 2980; }));
  EXPECT_TRUE(Expected(seen, 2980)) << "frames only the host has told are not confirmed";
  EXPECT_EQ(seen.setup, setup);
  EXPECT_FALSE(seen.outOfOrder);
  EXPECT_TRUE(late->Watching());
  EXPECT_FALSE(late->InLobby()) << "a spectator is out of the lobby while it watches";

  // The match goes on: the spectator follows it frame by frame.
  Send(*joiner, 2, 2980, 3000);
  // The joiner's missing frames were filled in just above; the host now runs ahead to 3120 and the
  // joiner catches up, so confirmation has to follow the slower side.
  Send(*host, 1, 3000, 3120);
  Send(*joiner, 2, 3000, 3120);
  ASSERT_TRUE(RunUntil([&] { return seen.side1.size() >= 3120; }));
  EXPECT_TRUE(Expected(seen, 3120));

  // Leaving changes nothing for the players: they are told nothing and go on.
  ASSERT_TRUE(late->StopWatching());
  // The client goes back to the lobby by itself once the watch has ended, as OnWatchEnded asks for
  // it.
  ASSERT_TRUE(RunUntil([&] { return late->InLobby(); }));
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"WatchStarted match", "WatchEnded"}));
  EXPECT_EQ(host->recorder.lines.size(), hostEvents) << "the host saw the spectator come or go";
  EXPECT_EQ(joiner->recorder.lines.size(), joinerEvents) << "the joiner saw the spectator come or go";
  EXPECT_EQ((*host)->CurrentRoom()->playerCount, 2);
  ASSERT_TRUE((*host)->RaiseEvent(3, std::vector<std::uint8_t>{9}, true));
  ASSERT_TRUE(RunUntil([&] { return !joiner->recorder.events.empty(); }));
  EXPECT_EQ(relay_->Counters().backlogDisconnects, 0u);
}

TEST_F(SpectatorTest, ASpectatorCatchesUpOnALongMatchWithoutBeingLetGo) {
  // Twenty minutes of frames before it comes: far more than the relay lets
  // wait for one reader, so the catch-up goes out as the reader takes it in.
  ASSERT_TRUE((*host)->BeginMatch(1, 0, setup));
  ASSERT_TRUE((*joiner)->BeginMatch(2, 0, setup));
  constexpr std::size_t kFrames = 60'000;
  // The largest messages the client accepts, 4096 words. 60,000 frames make 14 full ones and a
  // last one of 2656 for each side.
  for (std::size_t f = 0; f < kFrames; f += 4096) {
    Send(*host, 1, f, std::min(kFrames, f + 4096), 4096);
    Send(*joiner, 2, f, std::min(kFrames, f + 4096), 4096);
    Frame();
  }
  Watch("late");
  // Needs far more frames than the default, as the catch-up is spread over many of them.
  ASSERT_TRUE(RunUntil([&] { return spectators.back()->side1.size() == kFrames; }, 20000));
  EXPECT_TRUE(Expected(*spectators.back(), kFrames));
  // The relay lets go of a reader whose backlog grows too long, so a count of 0 shows that the
  // catch-up was paced and not sent in one go.
  EXPECT_EQ(relay_->Counters().backlogDisconnects, 0u);
}

TEST_F(SpectatorTest, TheLobbyCountsSpectatorsAndTheSeventeenthIsRefused) {
  Player& lobby = AddPlayer("lobby");
  Connect(lobby);
  for (std::size_t i = 0; i < protocol::kMaxSpectators; ++i) Watch("s" + std::to_string(i));
  ASSERT_TRUE(RunUntil([&] {
    const RoomInfo* room = Listed(lobby, "match");
    return room != nullptr && room->spectators == static_cast<int>(protocol::kMaxSpectators);
  }));
  EXPECT_EQ(Listed(lobby, "match")->playerCount, 2) << "spectators are no players";

  Player& extra = Watch("extra");
  // Waits for any answer at all, so a spectator wrongly let in would fail the next check rather
  // than run into the frame limit.
  ASSERT_TRUE(RunUntil([&] { return !spectators.back()->lines.empty(); }));
  EXPECT_EQ(spectators.back()->lines.front(), "WatchFailed " +
                                                  std::to_string(static_cast<int>(ErrorCode::TooManySpectators)) +
                                                  " The match has as many spectators as it takes");
  EXPECT_FALSE(extra->Watching());

  // One leaving makes room, and the lobby's count follows.
  ASSERT_TRUE(players_[3]->client->StopWatching());
  ASSERT_TRUE(RunUntil([&] { return Listed(lobby, "match")->spectators == 15; }));
  // The same client asks again, so a refused watch must not leave its request marked as pending.
  ASSERT_TRUE(extra->WatchRoom("match"));
  ASSERT_TRUE(RunUntil([&] { return extra->Watching(); }));

  // The host of a full match hides its room from searches: once the match
  // has begun it is listed to watch only, apart from the rooms to join.
  auto joinable = [&] {
    const RoomInfo* room = Listed(lobby, "match");
    // A room just hidden stays in the list with its removed mark for a while, so being listed is
    // not enough to be joinable.
    return room != nullptr && !room->removed;
  };
  ASSERT_TRUE((*host)->SetRoomVisible(false));
  ASSERT_TRUE(RunUntil([&] { return !joinable(); }));
  EXPECT_TRUE(lobby->WatchOnlyRooms().empty()) << "nothing to watch before the match begins";
  ASSERT_TRUE((*host)->BeginMatch(1, 0, setup));
  ASSERT_TRUE(RunUntil([&] { return lobby->WatchOnlyRooms().size() == 1; }));
  EXPECT_EQ(lobby->WatchOnlyRooms()[0].name, "match");
  // 16 again: the place that "s0" gave up has gone to "extra".
  EXPECT_EQ(lobby->WatchOnlyRooms()[0].spectators, 16);
  EXPECT_FALSE(joinable());
  Player& late = AddPlayer("late");
  Connect(late);
  ASSERT_TRUE(RunUntil([&] { return late->WatchOnlyRooms().size() == 1; })) << "the full list has it too";
  EXPECT_TRUE(late->RoomList().empty());
  ASSERT_TRUE((*host)->LeaveRoom());
  ASSERT_TRUE((*joiner)->LeaveRoom());
  // With both players gone the room ends, and the watch-only list has to follow as the ordinary
  // one does.
  ASSERT_TRUE(RunUntil([&] { return lobby->WatchOnlyRooms().empty(); }));
}

TEST_F(SpectatorTest, ARematchStartsTheSpectatorOverAndTheMatchEndingEndsTheWatch) {
  ASSERT_TRUE((*host)->BeginMatch(1, 0, setup));
  ASSERT_TRUE((*joiner)->BeginMatch(2, 0, setup));
  Send(*host, 1, 0, 120);
  Send(*joiner, 2, 0, 120);
  Watch("fan");
  Spectator& seen = *spectators.back();
  ASSERT_TRUE(RunUntil([&] { return seen.side1.size() == 120; }));

  const std::vector<std::uint8_t> rematch{'r', 2};
  // The second argument numbers the match, 1 for the rematch. It is what lets the relay tell words
  // of the new match from late ones of the old, since frames start at 0 in both.
  ASSERT_TRUE((*joiner)->BeginMatch(2, 1, rematch));
  ASSERT_TRUE((*host)->BeginMatch(1, 1, rematch));
  Send(*joiner, 2, 0, 30, 6, 1);
  Send(*host, 1, 120, 126, 6, 0);  // a late word of the match before: dropped
  Send(*host, 1, 0, 30, 6, 1);
  // The setup is checked along with the count: side1 held 120 words of the first match, and only
  // the new setup clears them.
  ASSERT_TRUE(RunUntil([&] { return seen.setup == rematch && seen.side1.size() == 30; }));
  EXPECT_TRUE(Expected(seen, 30));

  // The joiner may not speak for side 1, which the host declared.
  ASSERT_TRUE((*joiner)->SendMatchInputs(1, 1, 30, std::vector<std::uint16_t>(6, 0xffff)));
  // Side 2 now has frames 30 to 35. Had the relay taken the false words for side 1, those frames
  // would be confirmed and the count would rise to 36 instead of staying at 30.
  Send(*joiner, 2, 30, 36, 6, 1);
  Settle();
  EXPECT_EQ(seen.side1.size(), 30u);

  // Both players gone: the spectator is told that nothing more comes.
  ASSERT_TRUE((*host)->LeaveRoom());
  ASSERT_TRUE((*joiner)->LeaveRoom());
  ASSERT_TRUE(RunUntil([&] { return !seen.lines.empty() && seen.lines.back() == "WatchEnded"; }));
}

}  // namespace
}  // namespace realtime
