// One relay node on several threads, in this process, with game clients on
// loopback: players entering on different threads meet on one, a room's
// events keep their order, every thread's lobby shows the same rooms and
// players, and draining and the figures take in every thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "realtime/RealtimeClient.h"
#include "relay/Metrics.h"
#include "relay/RelayNode.h"
#include "tests/integration/relay/ListeningClient.h"

namespace {

using namespace realtime;
using relay::RelayNode;
using Clock = std::chrono::steady_clock;

class Player : public realtime::testing::ListeningClient {
 public:
  explicit Player(const std::string& entry) : ListeningClient(SettingsFor(entry)) {}
  static RealtimeSettings SettingsFor(const std::string& entry) {
    RealtimeSettings settings;
    settings.serverAddress = entry;
    settings.timeoutMinimumMs = 1000;
    settings.timeoutMaximumMs = 2000;
    return settings;
  }
  void OnJoinedRoom() override { ++joined; }
  void OnConnectionFail(DisconnectCause) override { ++connectionsLost; }
  void OnFailedToConnectToRealtime(DisconnectCause) override { ++attemptsFailed; }
  void OnRealtimePlayerConnected(const PlayerHandle&) override { ++othersEntered; }
  void OnRealtimePlayerDisconnected(const PlayerHandle&) override { ++othersLeft; }
  void OnEvent(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, int) override {
    if (!content || content->size() != 2) return;
    const int serial = (*content)[0] << 8 | (*content)[1];
    (code == 7 ? reliable : unreliable).push_back(serial);
  }
  std::optional<RoomInfo> Listed(const std::string& room) const {
    for (const RoomInfo& info : client->RoomList()) {
      if (info.name == room && !info.removed) return info;
    }
    return std::nullopt;
  }

  void OnMatchBegun(std::span<const std::uint8_t> setup) override { this->setup.assign(setup.begin(), setup.end()); }
  void OnMatchFrames(std::uint32_t, std::span<const std::uint16_t> side1, std::span<const std::uint16_t>) override {
    frames += side1.size();
  }

  int joined = 0, connectionsLost = 0, attemptsFailed = 0, othersEntered = 0, othersLeft = 0;
  std::vector<std::uint8_t> setup;        // of the match watched
  std::size_t frames = 0;                 // confirmed frames of it received
  std::vector<int> reliable, unreliable;  // serials of the events received, in order
};

class RelayThreadsTest : public ::testing::Test {
 protected:
  void StartNode(unsigned threads, std::size_t maxPeers = 4095) {
    relay::RelayOptions options;
    options.listen = "127.0.0.1:0";
    options.maxPeers = maxPeers;
    node_ = std::make_unique<RelayNode>(options, threads);
    ASSERT_TRUE(node_->Start()) << node_->Error();
    runner_ = std::thread([this] {
      node_->Run(stop_, 5, &drain_);
      ran_ = true;
    });
    ASSERT_TRUE(RunUntil([&] { return node_->Ready(); }));
  }
  void TearDown() override {
    stop_ = true;
    if (runner_.joinable()) runner_.join();
  }

  std::string Address(std::size_t thread) const { return "127.0.0.1:" + std::to_string(node_->Ports()[thread]); }

  bool RunUntil(const std::function<bool()>& done, double seconds = 15.0) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      for (auto& p : players_) p->client->Service();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  Player& Enter(std::size_t thread) {
    players_.push_back(std::make_unique<Player>(Address(thread)));
    Player& p = *players_.back();
    EXPECT_TRUE(p.client->ConnectUsingSettings("fightgame-test"));
    EXPECT_TRUE(RunUntil([&] { return p.client->InLobby(); })) << "no lobby through thread " << thread;
    return p;
  }
  // Players who know the node's address only; they connect at once, together.
  void EnterAtTheNodesAddress(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      players_.push_back(std::make_unique<Player>(node_->ListenAddress()));
      EXPECT_TRUE(players_.back()->client->ConnectUsingSettings("fightgame-test"));
    }
  }
  std::size_t InLobby() const {
    return static_cast<std::size_t>(
        std::count_if(players_.begin(), players_.end(), [](const auto& p) { return p->client->InLobby(); }));
  }
  void StopNode() {
    stop_ = true;
    runner_.join();
    players_.clear();
    node_.reset();
    stop_ = false;
  }

  // Ann creates a match as the game does (no name); Bob finds it in his own
  // lobby and joins it by name, or joins any open room. Returns the room's name.
  std::string Meet(Player& ann, Player& bob, bool atRandom = false) {
    EXPECT_TRUE(ann.client->CreateRoom(std::nullopt, RoomOptions{2, true, true}));
    EXPECT_TRUE(RunUntil([&] { return ann.joined == 1; }));
    if (!ann.client->CurrentRoom()) return {};
    const std::string room = ann.client->CurrentRoom()->name;
    EXPECT_TRUE(RunUntil([&] { return bob.Listed(room).has_value(); })) << "the room reaches every thread's lobby";
    EXPECT_TRUE(atRandom ? bob.client->JoinRandomRoom() : bob.client->JoinRoom(room));
    EXPECT_TRUE(RunUntil([&] { return bob.joined == 1 && ann.othersEntered == 1; }));
    return room;
  }

  std::unique_ptr<RelayNode> node_;
  std::atomic<bool> stop_{false}, drain_{false}, ran_{false};
  std::thread runner_;
  std::vector<std::unique_ptr<Player>> players_;
};

// A player whose link dies comes back to the thread that holds its room,
// also when it reached that thread by a redirect, and takes its seat back.
TEST_F(RelayThreadsTest, APlayerWhoseLinkDiedComesBackToItsRoomsThread) {
  StartNode(2);
  Player& ann = Enter(0);
  Player& bob = Enter(1);
  ASSERT_FALSE(Meet(ann, bob).empty());
  const std::string roomThread = ann.client->ServerAddress();
  ASSERT_EQ(bob.client->ServerAddress(), roomThread);
  // The one who entered on the other thread was redirected to the room's.
  Player& moved = roomThread == Address(0) ? bob : ann;
  Player& stayed = &moved == &bob ? ann : bob;
  ASSERT_TRUE(RunUntil([&] { return moved.client->SeatWindowSeconds() > 0; }));
  const int id = moved.client->LocalPlayer()->Id();

  moved.client->DropLinkFor(0.5);
  ASSERT_TRUE(RunUntil([&] { return moved.client->Rejoins() == 1; }));
  EXPECT_EQ(moved.client->ServerAddress(), roomThread);
  EXPECT_EQ(moved.client->LocalPlayer()->Id(), id);
  EXPECT_EQ(moved.client->State(), ClientState::Connected);
  const std::uint8_t bytes[2] = {0, 1};
  ASSERT_TRUE(moved.client->RaiseEvent(7, bytes, true));
  ASSERT_TRUE(stayed.client->RaiseEvent(7, bytes, true));
  ASSERT_TRUE(RunUntil([&] { return stayed.reliable.size() == 1 && moved.reliable.size() == 1; }));
  EXPECT_EQ(stayed.othersLeft, 0) << "for the other player the seat was never empty";
  EXPECT_EQ(stayed.othersEntered, &stayed == &ann ? 1 : 0);
  EXPECT_EQ(moved.connectionsLost + stayed.connectionsLost, 0);
}

// Players who entered at the node's shared address come back at the address
// of the thread that keeps their seat: a new connection to the shared address
// could be handed to any thread.
TEST_F(RelayThreadsTest, APlayerWhoEnteredAtTheNodesAddressComesBackToItsSeatsThread) {
  StartNode(4);
  // A player of a match stays at the shared address when the room is on the
  // thread that address gave it; pairs meet until one has such a player.
  Player* stayed = nullptr;
  Player* other = nullptr;
  for (int pair = 0; pair < 16 && stayed == nullptr; ++pair) {
    EnterAtTheNodesAddress(2);
    Player& first = *players_[players_.size() - 2];
    Player& second = *players_.back();
    ASSERT_TRUE(RunUntil([&] { return first.client->InLobby() && second.client->InLobby(); }));
    ASSERT_FALSE(Meet(first, second).empty());
    for (Player* p : {&first, &second}) {
      if (stayed == nullptr && p->client->ServerAddress() == node_->ListenAddress()) {
        stayed = p;
        other = p == &first ? &second : &first;
      }
    }
  }
  ASSERT_NE(stayed, nullptr) << "no player of 16 matches stayed at the node's address";
  Player& ann = *stayed;
  Player& bob = *other;
  ASSERT_TRUE(RunUntil([&] { return ann.client->SeatWindowSeconds() > 0; }));
  const int id = ann.client->LocalPlayer()->Id();
  for (int drop = 0; drop < 3; ++drop) {
    SCOPED_TRACE(drop);
    ann.client->DropLinkFor(0.3);
    ASSERT_TRUE(RunUntil([&] { return ann.client->Rejoins() == drop + 1; }));
    EXPECT_EQ(ann.client->LocalPlayer()->Id(), id);
    bool atAThread = false;
    for (std::size_t k = 0; k < node_->Ports().size(); ++k)
      atAThread = atAThread || ann.client->ServerAddress() == Address(k);
    EXPECT_TRUE(atAThread) << "back at a thread's own address, not " << ann.client->ServerAddress();
  }
  const std::uint8_t bytes[2] = {0, 1};
  ASSERT_TRUE(ann.client->RaiseEvent(7, bytes, true));
  ASSERT_TRUE(RunUntil([&] { return bob.reliable.size() == 1; }));
  EXPECT_EQ(bob.othersLeft, 0);
  EXPECT_EQ(ann.connectionsLost + bob.connectionsLost, 0);
}

TEST_F(RelayThreadsTest, PlayersOfDifferentThreadsMeetOnOneAndEveryLobbyAgrees) {
  StartNode(3);
  Player& ann = Enter(0);
  Player& bob = Enter(1);
  Player& cat = Enter(2);  // stays in the lobby
  ASSERT_TRUE(RunUntil([&] {
    return ann.client->PlayersOnService() == 3 && bob.client->PlayersOnService() == 3 &&
           cat.client->PlayersOnService() == 3;
  })) << "players are counted over every thread";

  const std::string room = Meet(ann, bob);
  ASSERT_FALSE(room.empty());
  EXPECT_EQ(ann.client->ServerAddress(), bob.client->ServerAddress()) << "both players on the room's thread";
  {
    // A second pair, the joiner taking any open room from yet another thread.
    Player& dan = Enter(2);
    Player& eve = Enter(0);
    ASSERT_FALSE(Meet(dan, eve, true).empty());
    EXPECT_EQ(dan.client->ServerAddress(), eve.client->ServerAddress()) << "a random join reaches the room's thread";
    EXPECT_EQ(eve.client->CurrentRoom()->playerCount, 2);
    ASSERT_TRUE(dan.client->LeaveRoom());
    ASSERT_TRUE(eve.client->LeaveRoom());
    dan.client->Disconnect();
    eve.client->Disconnect();
  }
  ASSERT_TRUE(RunUntil([&] {
    return cat.Listed(room) && cat.Listed(room)->playerCount == 2 && cat.client->RoomsOnService() == 1;
  })) << "a lobby on a third thread sees the room as it is";

  // Reliable events arrive all and in order; unreliable ones that arrive,
  // in order too.
  constexpr int kEvents = 300;
  for (int i = 0; i < kEvents; ++i) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    ASSERT_TRUE(ann.client->RaiseEvent(7, bytes, true));
    ASSERT_TRUE(ann.client->RaiseEvent(8, bytes, false));
    if (i % 10 == 0) RunUntil([] { return false; }, 0.005);
  }
  ASSERT_TRUE(RunUntil([&] { return bob.reliable.size() == kEvents; }));
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(bob.reliable[static_cast<std::size_t>(i)], i);
  EXPECT_FALSE(bob.unreliable.empty());
  EXPECT_TRUE(std::is_sorted(bob.unreliable.begin(), bob.unreliable.end()));
  EXPECT_EQ(std::adjacent_find(bob.unreliable.begin(), bob.unreliable.end()), bob.unreliable.end()) << "none twice";

  // The node's figures and metrics are the sum over its threads.
  ASSERT_TRUE(RunUntil([&] {
    const auto figures = node_->Figures();
    return figures.peers == 3 && figures.players == 3 && figures.rooms == 1 &&
           figures.counters.eventsForwarded >= kEvents;
  }));
  const auto metrics = relay::MetricsServer::ForRelay(*node_)("/metrics");
  EXPECT_NE(metrics.body.find("\nrelay_players 3\n"), std::string::npos) << metrics.body;
  EXPECT_NE(metrics.body.find("\nrelay_rooms 1\n"), std::string::npos) << metrics.body;
  EXPECT_EQ(relay::MetricsServer::ForRelay(*node_)("/readyz").status, 200);
}

// A full match's room is hidden from searches; a spectator in the lobby of
// another thread still finds it to watch, and is moved to the room's thread.
TEST_F(RelayThreadsTest, ASpectatorOnAnotherThreadFindsAHiddenMatchAndIsMovedToIt) {
  StartNode(3);
  Player& ann = Enter(0);
  Player& bob = Enter(1);
  const std::string room = Meet(ann, bob);
  ASSERT_FALSE(room.empty());
  const std::size_t other = ann.client->ServerAddress() == Address(0) ? 1 : 0;
  Player& cid = Enter(other);
  ASSERT_TRUE(ann.client->SetRoomVisible(false));
  const std::vector<std::uint8_t> setup{1, 2, 3};
  ASSERT_TRUE(ann.client->BeginMatch(1, 0, setup));
  ASSERT_TRUE(bob.client->BeginMatch(2, 0, setup));
  const std::vector<std::uint16_t> words(60, 5);
  ASSERT_TRUE(ann.client->SendMatchInputs(1, 0, 0, words));
  ASSERT_TRUE(bob.client->SendMatchInputs(2, 0, 0, words));
  ASSERT_TRUE(RunUntil([&] {
    const auto& listed = cid.client->WatchOnlyRooms();
    return listed.size() == 1 && listed[0].name == room;
  })) << "the hidden match reaches the other thread's lobby, to watch";
  EXPECT_FALSE(cid.Listed(room)) << "never as a room to join";
  ASSERT_TRUE(cid.client->WatchRoom(room));
  ASSERT_TRUE(RunUntil([&] { return cid.frames == 60; }));
  EXPECT_EQ(cid.setup, setup);
  EXPECT_EQ(cid.client->ServerAddress(), ann.client->ServerAddress()) << "the spectator is on the room's thread";
  ASSERT_TRUE(RunUntil([&] {
    const auto& listed = cid.client->WatchOnlyRooms();
    return listed.empty() && cid.client->Watching();
  })) << "out of the lobby while watching";
}

TEST_F(RelayThreadsTest, DrainingWaitsForTheMatchesOfEveryThread) {
  StartNode(2);
  Player& ann = Enter(0);
  Player& bob = Enter(1);
  ASSERT_FALSE(Meet(ann, bob).empty());
  const std::string matchThread = ann.client->ServerAddress();
  const std::size_t other = matchThread == Address(0) ? 1 : 0;
  Player& dan = Enter(other);  // in the lobby of the thread without a match

  drain_ = true;
  ASSERT_TRUE(RunUntil([&] { return node_->Figures().draining && dan.connectionsLost == 1; }))
      << "the thread without a match ends at once";
  EXPECT_EQ(relay::MetricsServer::ForRelay(*node_)("/readyz").status, 503);
  EXPECT_FALSE(ran_) << "the match's thread still runs";
  const std::uint8_t bytes[2] = {0, 1};
  ASSERT_TRUE(ann.client->RaiseEvent(7, bytes, true));
  ASSERT_TRUE(RunUntil([&] { return bob.reliable.size() == 1; })) << "the match goes on";

  ASSERT_TRUE(ann.client->LeaveRoom());
  ASSERT_TRUE(RunUntil([&] { return ran_.load(); })) << "the node stops once the last match is over";
}

TEST_F(RelayThreadsTest, OneThreadIsTheRelayAlone) {
  // Rooms of a node of several threads are named after their thread, so
  // that the threads never ask each other; one thread names them as a
  // relay alone always has.
  for (unsigned threads : {1U, 2U}) {
    SCOPED_TRACE(threads);
    StartNode(threads);
    EXPECT_EQ(node_->Threads(), threads);
    EXPECT_FALSE(node_->Figures().inRegion);
    Player& ann = Enter(0);
    ASSERT_TRUE(ann.client->CreateRoom(std::nullopt, RoomOptions{2, true, true}));
    ASSERT_TRUE(RunUntil([&] { return ann.joined == 1; }));
    const std::string room = ann.client->CurrentRoom()->name;
    EXPECT_EQ(room.find('@') == std::string::npos, threads == 1) << room;
    StopNode();
  }
}

// Every player is given the node's one address. A thread holds at most the
// peer limit, yet the node takes that many on each thread: the kernel hands
// the players entering there to the threads, and players who entered
// together meet and play as before.
TEST_F(RelayThreadsTest, TheNodesAddressTakesMorePlayersThanOneThreadHolds) {
  constexpr std::size_t kLimit = 40;
  constexpr std::size_t kPlayers = 48;
  struct Case {
    unsigned threads;
    std::size_t admitted;
  };
  for (const Case& c : {Case{1, kLimit}, Case{2, kPlayers}, Case{4, kPlayers}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads");
    StartNode(c.threads, kLimit);
    EnterAtTheNodesAddress(kPlayers);
    ASSERT_TRUE(RunUntil([&] {
      const auto refused = std::count_if(players_.begin(), players_.end(),
                                         [](const auto& p) { return !p->client->InLobby() && p->attemptsFailed > 0; });
      return InLobby() == c.admitted && static_cast<std::size_t>(refused) == kPlayers - c.admitted;
    })) << InLobby()
        << " in the lobby";
    ASSERT_TRUE(RunUntil([&] { return node_->Figures().players == static_cast<int>(c.admitted); }));
    if (c.threads > 1) {
      std::size_t busiest = 0;
      for (std::size_t k = 0; k < node_->Threads(); ++k) busiest = std::max(busiest, node_->Thread(k).ConnectedPeers());
      EXPECT_LE(busiest, kLimit);
    }
    Player& ann = *players_[0];
    Player& bob = *players_[1];
    ASSERT_TRUE(RunUntil([&] { return ann.client->PlayersOnService() == static_cast<int>(c.admitted); }))
        << "every thread's players are counted";
    ASSERT_FALSE(Meet(ann, bob).empty());
    const std::uint8_t bytes[2] = {0, 1};
    ASSERT_TRUE(ann.client->RaiseEvent(7, bytes, true));
    ASSERT_TRUE(RunUntil([&] { return bob.reliable.size() == 1; }));
    StopNode();
  }
}

// Threads that end (a drain ends those without a match at once) leave the
// node's address to the others without moving anyone: the players still
// served there stay with the thread they have been talking to.
TEST_F(RelayThreadsTest, ThreadsThatEndMoveNoOtherPlayer) {
  constexpr std::size_t kPlayers = 24;
  StartNode(4);
  EnterAtTheNodesAddress(kPlayers);
  ASSERT_TRUE(RunUntil([&] { return InLobby() == kPlayers; }));
  // Three matches, on as many threads as the placement gives them.
  for (std::size_t p = 0; p < 3; ++p) ASSERT_FALSE(Meet(*players_[2 * p], *players_[2 * p + 1]).empty());

  // The players of the threads that will end, those without a match.
  std::size_t ending = 0;
  for (std::size_t k = 0; k < node_->Threads(); ++k) {
    const relay::RelayFigures figures = node_->Thread(k).Figures();
    if (figures.rooms == 0) ending += figures.peers;
  }

  drain_ = true;
  // Those players are told so as their threads end; every other player is
  // answered still, and sees the players counted come down to those left.
  const int left = static_cast<int>(kPlayers - ending);
  ASSERT_TRUE(RunUntil([&] {
    const auto lost =
        std::count_if(players_.begin(), players_.end(), [](const auto& p) { return p->connectionsLost > 0; });
    return static_cast<std::size_t>(lost) == ending &&
           std::all_of(players_.begin(), players_.end(),
                       [&](const auto& p) { return p->connectionsLost > 0 || p->client->PlayersOnService() == left; });
  })) << "a player left on a running thread is answered";
  EXPECT_EQ(node_->Figures().players, left);
  for (std::size_t p = 0; p < 3; ++p) {
    Player& host = *players_[2 * p];
    Player& guest = *players_[2 * p + 1];
    EXPECT_EQ(host.connectionsLost + guest.connectionsLost, 0) << "a match's thread runs on";
    const std::uint8_t bytes[2] = {0, static_cast<std::uint8_t>(p)};
    ASSERT_TRUE(host.client->RaiseEvent(7, bytes, true));
    ASSERT_TRUE(RunUntil([&] { return guest.reliable.size() == 1; }));
  }
}

// Threads send players to each other by address: settings that leave them
// none make asked-for threads an error, and the default one thread.
TEST(RelayNodeSettings, WithoutAnAddressForEachThreadANodeServesOnOne) {
  struct Case {
    const char* listen;
    const char* publicAddress;
    unsigned threads;                    // 0: one per core
    std::optional<std::size_t> started;  // threads running; none: Start fails
  };
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  const Case cases[] = {
      {"127.0.0.1:0", "", 3, 3},
      {"0.0.0.0:0", "", 3, std::nullopt},
      {"0.0.0.0:0", "", 0, 1},
      {"0.0.0.0:0", "127.0.0.1:7000", 3, std::nullopt},
      {"0.0.0.0:0", "127.0.0.1:7000", 0, 1},
      {"127.0.0.1:0", "", 0, cores},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " public '" + c.publicAddress + "' threads " + std::to_string(c.threads));
    relay::RelayOptions options;
    options.listen = c.listen;
    RelayNode node(options, c.threads, c.publicAddress);
    EXPECT_EQ(node.Start(), c.started.has_value()) << node.Error();
    if (c.started) {
      EXPECT_EQ(node.Threads(), *c.started);
    }
  }
}

}  // namespace
