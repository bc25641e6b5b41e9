// Three relay nodes of one region, a Redis directory and game clients, all on
// loopback: clients entering through different nodes meet in one room, and
// when that room's node is killed its room leaves every lobby, its players
// are disconnected, and they meet again on the nodes that remain.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildService.h"
#include "Ticket.h"
#include "realtime/Protocol.h"
#include "realtime/RealtimeClient.h"

namespace {

using namespace fg::realtime;
using fightgame::ChildService;
using Clock = std::chrono::steady_clock;

constexpr double kLeaseSeconds = 1.5;
constexpr const char* kSecret = "a-secret-only-this-region's-nodes-know";

std::uint16_t FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "relay-region-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A game client's realtime side, with what it was told.
class Player : public RealtimeCallbacks, public RealtimeEventReceiver {
 public:
  Player(const std::string& name, const std::string& entryNode) {
    RealtimeSettings settings;
    settings.serverAddress = entryNode;
    settings.timeoutMinimumMs = 1000;
    settings.timeoutMaximumMs = 2000;
    settings.minAttemptIntervalSeconds = 0.1;
    settings.baseRetryDelaySeconds = 0.1;
    settings.maxRetryDelaySeconds = 0.5;
    client = std::make_unique<RealtimeClient>(settings);
    client->SetNickname(name);
    client->AddCallbackTarget(*this);
    client->AddEventReceiver(*this);
  }
  ~Player() override {
    client->RemoveCallbackTarget(*this);
    client->RemoveEventReceiver(*this);
  }
  void OnJoinedRoom() override { ++joined; }
  void OnConnectionFail(DisconnectCause) override { ++connectionsLost; }
  void OnRealtimePlayerConnected(const PlayerHandle&) override { ++othersEntered; }
  void OnEvent(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, int) override {
    if (code == 7 && content) events.emplace_back(content->begin(), content->end());
  }
  bool Lists(const std::string& room) const {
    const auto& list = client->RoomList();
    return std::any_of(list.begin(), list.end(), [&](const RoomInfo& r) { return r.name == room && !r.removed; });
  }

  std::unique_ptr<RealtimeClient> client;
  int joined = 0;
  int connectionsLost = 0;
  int othersEntered = 0;
  std::vector<std::vector<std::uint8_t>> events;
};

class RelayRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path secret = folder_.path() / "region-secret";
    {
      std::ofstream file(secret);
      file << kSecret << "\n";
    }
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    StartRedis();
    for (int i = 1; i <= 3; ++i) {
      std::string error;
      auto node = ChildService::Start(RELAY_PROGRAM,
                                      {"--listen", "127.0.0.1:0", "--directory", redisAddress_, "--region-secret-file",
                                       secret.string(), "--node", "node-" + std::to_string(i), "--lease",
                                       std::to_string(kLeaseSeconds)},
                                      {"listening "}, std::chrono::seconds(20), error);
      ASSERT_TRUE(node) << error;
      addresses_.push_back(node->Value("listening "));
      nodes_.push_back(std::move(*node));
    }
  }

  void StartRedis(std::optional<std::uint16_t> samePort = std::nullopt) {
    // The port is free when asked for; another process could take it before
    // Redis binds it, hence the retries.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::string port = std::to_string(samePort ? *samePort : FreeTcpPort());
      std::string error;
      auto redis = ChildService::Start(REDIS_SERVER_PROGRAM,
                                       {"--port", port, "--bind", "127.0.0.1", "--save", "", "--appendonly", "no", "--dir",
                                        folder_.path().string(), "--loglevel", "warning"},
                                       {}, std::chrono::seconds(5), error);
      ASSERT_TRUE(redis) << error;
      for (int i = 0; i < 100; ++i) {
        if (Answers(std::stoi(port))) {
          redisAddress_ = "127.0.0.1:" + port;
          redis_ = std::move(*redis);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    FAIL() << "redis-server did not start";
  }

  static bool Answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
      const char ping[] = "PING\r\n";
      char answer[16] = {};
      ok = ::write(fd, ping, sizeof ping - 1) == static_cast<ssize_t>(sizeof ping - 1) && ::read(fd, answer, sizeof answer) > 0 &&
           std::string(answer).starts_with("+PONG");
    }
    ::close(fd);
    return ok;
  }

  // One command to the directory; its integer answer, or -1.
  long RedisInteger(const std::vector<std::string>& args) const {
    const int port = std::stoi(redisAddress_.substr(redisAddress_.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    long value = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::string request = "*" + std::to_string(args.size()) + "\r\n";
      for (const auto& a : args) request += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
      char answer[64] = {};
      if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) && ::read(fd, answer, sizeof answer - 1) > 1 &&
          answer[0] == ':') {
        value = std::strtol(answer + 1, nullptr, 10);
      }
    }
    ::close(fd);
    return value;
  }

  // Services every player until done, or the bound in seconds has passed.
  bool RunUntil(const std::function<bool()>& done, double seconds = 15.0) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      for (Player* p : players_) p->client->Service();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  Player& Join(const std::string& name, int entryNode) {
    owned_.push_back(std::make_unique<Player>(name, addresses_[entryNode]));
    players_.push_back(owned_.back().get());
    Player& p = *owned_.back();
    EXPECT_TRUE(p.client->ConnectUsingSettings("fightgame-test"));
    EXPECT_TRUE(RunUntil([&] { return p.client->InLobby(); })) << name << " did not reach the lobby of node " << entryNode + 1;
    return p;
  }

  // Ann creates a match, Bob finds it in his own node's lobby and joins; an
  // event then travels between them.
  void Meet(Player& ann, Player& bob) {
    const int annJoined = ann.joined, bobJoined = bob.joined, entered = ann.othersEntered;
    ASSERT_TRUE(ann.client->CreateRoom(std::nullopt, RoomOptions{2, true, true}));
    ASSERT_TRUE(RunUntil([&] { return ann.joined > annJoined; }));
    const std::string room = ann.client->CurrentRoom()->name;
    ASSERT_TRUE(RunUntil([&] { return bob.Lists(room); })) << "the room reaches the lobby of another node";
    ASSERT_TRUE(bob.client->JoinRoom(room));
    ASSERT_TRUE(RunUntil([&] { return bob.joined > bobJoined && ann.othersEntered > entered; }));
    EXPECT_EQ(ann.client->ServerAddress(), bob.client->ServerAddress()) << "both on the room's node";
    EXPECT_EQ(bob.client->CurrentRoom()->playerCount, 2);

    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const std::size_t before = ann.events.size();
    ASSERT_TRUE(bob.client->RaiseEvent(7, bytes, true));
    ASSERT_TRUE(RunUntil([&] { return ann.events.size() > before; }));
    EXPECT_EQ(ann.events.back(), bytes);
  }

  TempFolder folder_;
  std::optional<ChildService> redis_;
  std::string redisAddress_;
  std::vector<ChildService> nodes_;
  std::vector<std::string> addresses_;
  std::vector<std::unique_ptr<Player>> owned_;
  std::vector<Player*> players_;
};

TEST_F(RelayRegionTest, PlayersOfDifferentNodesMeetAndMeetAgainAfterTheirNodeDies) {
  Player& ann = Join("Ann", 0);
  Player& cat = Join("Cat", 0);  // watches node 1's lobby throughout
  Player& bob = Join("Bob", 1);
  ASSERT_TRUE(RunUntil([&] { return bob.client->PlayersOnService() == 3; })) << "players are counted across the region";

  Meet(ann, bob);
  const std::string room = ann.client->CurrentRoom()->name;
  const std::string roomNode = ann.client->ServerAddress();
  EXPECT_NE(roomNode, addresses_[0]);
  EXPECT_NE(roomNode, addresses_[1]) << "the room went to the least-loaded node";
  ASSERT_TRUE(RunUntil([&] { return cat.Lists(room); }));

  // The room's node dies without a word.
  const auto dead = std::find(addresses_.begin(), addresses_.end(), roomNode) - addresses_.begin();
  ASSERT_LT(dead, 3);
  ::kill(nodes_[dead].pid(), SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return !cat.Lists(room); }, 4 * kLeaseSeconds)) << "the dead node's room leaves the lobby";
  ASSERT_TRUE(RunUntil([&] { return ann.connectionsLost == 1 && bob.connectionsLost == 1; }))
      << "both players learn that their connection is lost";
  EXPECT_EQ(ann.client->State(), ClientState::Disconnected);
  EXPECT_EQ(bob.client->State(), ClientState::Disconnected);

  // They come back through their own nodes and meet again.
  ASSERT_TRUE(ann.client->ConnectUsingSettings("fightgame-test"));
  ASSERT_TRUE(bob.client->ConnectUsingSettings("fightgame-test"));
  ASSERT_TRUE(RunUntil([&] { return ann.client->InLobby() && bob.client->InLobby(); }));
  Meet(ann, bob);
  EXPECT_NE(ann.client->ServerAddress(), roomNode);
}

TEST_F(RelayRegionTest, NodesPublishTheirRoomsAnewWhenTheDirectoryComesBackEmpty) {
  Player& ann = Join("Ann", 0);
  Player& bob = Join("Bob", 1);
  Meet(ann, bob);
  const std::string room = ann.client->CurrentRoom()->name;

  // The directory restarts with nothing in it, on the same port.
  const auto port = static_cast<std::uint16_t>(std::stoi(redisAddress_.substr(redisAddress_.rfind(':') + 1)));
  ::kill(redis_->pid(), SIGKILL);
  redis_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // long enough for every node to notice
  StartRedis(port);
  ASSERT_EQ(redisAddress_, "127.0.0.1:" + std::to_string(port));

  const auto holder = std::find(addresses_.begin(), addresses_.end(), ann.client->ServerAddress()) - addresses_.begin();
  ASSERT_LT(holder, 3);
  const std::string rooms = "fg:relay:default:rooms:node-" + std::to_string(holder + 1);
  EXPECT_TRUE(RunUntil([&] { return RedisInteger({"HLEN", rooms}) == 1; }, 10.0)) << "the room's node published it again";
  EXPECT_EQ(RedisInteger({"EXISTS", "fg:relay:default:room:fightgame-test\x1f" + room}), 1) << "and holds its name again";
  EXPECT_EQ(ann.connectionsLost + bob.connectionsLost, 0) << "the match went on throughout";
}

TEST_F(RelayRegionTest, ANodeThatStopsTakesItsRoomsOutOfEveryLobbyAtOnce) {
  Player& ann = Join("Ann", 0);
  Player& cat = Join("Cat", 1);
  ASSERT_TRUE(ann.client->CreateRoom(std::nullopt, RoomOptions{2, true, true}));
  ASSERT_TRUE(RunUntil([&] { return ann.joined == 1; }));
  const std::string room = ann.client->CurrentRoom()->name;
  ASSERT_TRUE(RunUntil([&] { return cat.Lists(room); }));
  const auto node = std::find(addresses_.begin(), addresses_.end(), ann.client->ServerAddress()) - addresses_.begin();
  ASSERT_LT(node, 3);
  ASSERT_NE(addresses_[node], cat.client->ServerAddress());
  // Stopped with SIGTERM, the node takes its entries out of the directory
  // itself before it ends, instead of leaving them to its lease.
  const std::string name = "node-" + std::to_string(node + 1);
  ASSERT_EQ(RedisInteger({"EXISTS", "fg:relay:default:node:" + name}), 1);
  nodes_[node] = ChildService();  // SIGTERM, then waits for it to end
  EXPECT_EQ(RedisInteger({"EXISTS", "fg:relay:default:node:" + name, "fg:relay:default:rooms:" + name}), 0);
  EXPECT_EQ(RedisInteger({"SISMEMBER", "fg:relay:default:nodes", name}), 0);
  EXPECT_TRUE(RunUntil([&] { return !cat.Lists(room); }));
}

TEST_F(RelayRegionTest, ARoomNameIsUniqueAcrossTheRegion) {
  Player& ann = Join("Ann", 0);
  Player& bob = Join("Bob", 0);
  ASSERT_TRUE(ann.client->CreateRoom(std::string("named"), RoomOptions{2, true, true}));
  ASSERT_TRUE(RunUntil([&] { return ann.joined == 1; }));
  EXPECT_EQ(ann.client->CurrentRoom()->name, "named");
  ASSERT_TRUE(RunUntil([&] { return bob.Lists("named") || ann.client->ServerAddress() == addresses_[0]; }));
  // A second room of the same name is refused, wherever it would go.
  ASSERT_TRUE(bob.client->CreateRoom(std::string("named"), RoomOptions{2, true, true}));
  int failures = 0;
  struct Failures : RealtimeCallbacks {
    int& count;
    explicit Failures(int& c) : count(c) {}
    void OnRealtimeCreateRoomFailed(std::int16_t, std::string_view) override { ++count; }
  } watcher(failures);
  bob.client->AddCallbackTarget(watcher);
  ASSERT_TRUE(RunUntil([&] { return failures == 1; }));
  bob.client->RemoveCallbackTarget(watcher);
  EXPECT_FALSE(bob.client->InRoom());
}

// Introduces itself to one node with a ticket, as a redirected client
// would, and reports what came of it.
enum class Outcome { RoomJoined, Refused, Disconnected, Nothing };

Outcome PresentTicket(const std::string& node, const fg::relay::SignedTicket& ticket) {
  namespace proto = fg::realtime::protocol;
  namespace wire = fg::realtime::wire;
  proto::EnetLibrary enet;
  std::unique_ptr<ENetHost, proto::HostDeleter> host(enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0));
  const auto address = proto::ParseAddress(node);
  ENetPeer* peer = enet_host_connect(host.get(), &*address, proto::kChannelCount, 0);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    ENetEvent event;
    if (enet_host_service(host.get(), &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      flatbuffers::FlatBufferBuilder fbb;
      proto::Finish(fbb, wire::CreateHelloDirect(fbb, "fightgame-test", "x", &ticket.bytes, &ticket.mac));
      proto::Send(peer, fbb, true);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      return Outcome::Disconnected;
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      const wire::Envelope* e = proto::Verify({event.packet->data, event.packet->dataLength});
      const auto type = e ? e->body_type() : wire::Body::NONE;
      enet_packet_destroy(event.packet);
      if (type == wire::Body::RoomJoined) return Outcome::RoomJoined;
      if (type == wire::Body::OperationFailed) return Outcome::Refused;
    }
  }
  return Outcome::Nothing;
}

TEST_F(RelayRegionTest, ANodeTakesOnlyTheRegionsTicketsForItselfAndEachOnce) {
  using fg::relay::TicketGrant;
  const auto grant = [](const std::string& node, const std::string& room, std::int64_t lifeMs) {
    TicketGrant g;
    g.node = node;
    g.label = "fightgame-test";
    g.operation = fg::realtime::wire::TicketOperation::CreateRoom;
    g.room = room;
    g.maxPlayers = 2;
    g.expiresMs = static_cast<std::uint64_t>(static_cast<std::int64_t>(fg::relay::UnixMillis()) + lifeMs);
    return g;
  };
  const auto good = fg::relay::SignTicket(grant("node-1", "ticketed", 10000), kSecret);
  struct Case {
    const char* what;
    std::string node;
    fg::relay::SignedTicket ticket;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"the region's ticket for this node", addresses_[0], good, Outcome::RoomJoined},
      {"the same ticket again", addresses_[0], good, Outcome::Disconnected},
      {"a ticket for another node", addresses_[1], fg::relay::SignTicket(grant("node-1", "elsewhere", 10000), kSecret),
       Outcome::Disconnected},
      {"an expired ticket", addresses_[0], fg::relay::SignTicket(grant("node-1", "late", -1000), kSecret), Outcome::Disconnected},
      {"a ticket signed with another secret", addresses_[0],
       fg::relay::SignTicket(grant("node-1", "forged", 10000), "not-the-region's-secret"), Outcome::Disconnected},
  };
  for (const Case& c : cases) EXPECT_EQ(PresentTicket(c.node, c.ticket), c.expected) << c.what;
}

}  // namespace
