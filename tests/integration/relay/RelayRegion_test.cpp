// Three relay nodes of one region, a Redis directory and game clients, all on
// loopback: clients entering through different nodes meet in one room, and
// when that room's node is killed its room leaves every lobby, its players
// are disconnected, and they meet again on the nodes that remain. Redis and
// the nodes are killed, stopped and restarted under the players.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/fightgame/ChildService.h"
#include "realtime/Protocol.h"
#include "realtime/RealtimeClient.h"
#include "relay/Ticket.h"
#include "tests/integration/relay/ListeningClient.h"

namespace {

using namespace realtime;
using fightgame::ChildService;
using Clock = std::chrono::steady_clock;

// Each node gets this as its --lease, and waits on lease expiry are written in terms of it. With
// 1.5 s, a killed node's room has 4 * 1.5 = 6 s to leave the lobby. A longer lease also needs
// longer client time-outs in the tests that pause a node.
constexpr double kLeaseSeconds = 1.5;
// Written to the file the nodes are started with, and used here to sign tickets. The file ends
// with a newline that the signing here does not include, so the ticket tests also depend on a node
// dropping that newline.
constexpr const char* kSecret = "a-secret-only-this-region's-nodes-know";

// Binds to port 0 so that the kernel picks a port, reads the choice back and closes the socket.
// The port is free only at that moment: nothing reserves it for the caller.
std::uint16_t FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // getsockname gives the port in network byte order, and callers print it or pass it on as a
  // plain number.
  return ntohs(address.sin_port);
}

// A GET over plain HTTP: the status and the body; status 0 when nothing answers.
std::pair<int, std::string> HttpGet(const std::string& address, const std::string& path) {
  const auto colon = address.rfind(':');
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    // "Connection: close" matters to the read loop below: it ends when the server closes the
    // connection, and no Content-Length is looked at.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // "HTTP/1.1 " is nine characters long, so the three at offset 9 are the status: "HTTP/1.1 503
  // ..." gives 503. A failed connect or write leaves the answer empty and ends here with status 0,
  // which lets callers poll a server that is not up yet.
  if (!answer.starts_with("HTTP/1.1 ")) return {0, {}};
  const auto body = answer.find("\r\n\r\n");
  return {std::stoi(answer.substr(9, 3)), body == std::string::npos ? std::string() : answer.substr(body + 4)};
}

// The value of one sample line of a metrics page ("name{labels} value"), or -1.
double Sample(const std::string& page, const std::string& series) {
  // The newline before and the space after pin the whole series name: "relay_players" matches
  // neither a longer name that starts the same nor a "# TYPE relay_players" line. The + 2 skips
  // these two characters, so the 13-letter name has its value at offset at + 15. A series on the
  // very first line of the page is not found.
  const auto at = page.find("\n" + series + " ");
  return at == std::string::npos ? -1.0 : std::stod(page.substr(at + series.size() + 2));
}

// Owns a fresh folder for the life of one object and deletes it with its contents at the end, so
// processes that use it must have ended before.
class TempFolder {
 public:
  TempFolder() {
    // A non-const string, because mkdtemp writes the name it chose over the six X's in place.
    std::string pattern = (std::filesystem::temp_directory_path() / "relay-region-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overload with an error code does not throw when something cannot be removed; an
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A game client's realtime side, with what it was told.
class Player : public realtime::testing::ListeningClient {
 public:
  // The longest wait is given and the shortest is derived from it. Tests that pause a node for
  // longer than its lease pass a larger value, so that the players are still connected when the
  // node runs on.
  Player(const std::string& name, const std::string& entryNodes, std::uint32_t timeoutMs = 2000)
      : ListeningClient(SettingsFor(entryNodes, timeoutMs)) {
    client->SetNickname(name);
  }
  // Static, because it runs while the base class is being constructed, before the members of
  // Player exist.
  static RealtimeSettings SettingsFor(const std::string& entryNodes, std::uint32_t timeoutMs) {
    RealtimeSettings settings;
    settings.serverAddress = entryNodes;
    settings.entryConnectSeconds = 1.0;
    // Half the maximum: the default 2000 gives a range of 1000 to 2000 ms, and 10000 gives 5000 to
    // 10000 ms.
    settings.timeoutMinimumMs = timeoutMs / 2;
    settings.timeoutMaximumMs = timeoutMs;
    settings.minAttemptIntervalSeconds = 0.1;
    settings.baseRetryDelaySeconds = 0.1;
    settings.maxRetryDelaySeconds = 0.5;
    return settings;
  }
  void OnJoinedRoom() override { ++joined; }
  void OnConnectionFail(DisconnectCause) override {
    // Every loss is counted here, but it counts as a lost match only while the driving test has
    // inMatch set. A rolling restart may therefore disconnect a player between matches without
    // failing the test.
    ++connectionsLost;
    if (inMatch) ++matchesLost;
  }
  // The codes are kept rather than counted, so a test can check both why a create was refused and
  // that it was refused once.
  void OnRealtimeCreateRoomFailed(std::int16_t code, std::string_view) override { createFailures.push_back(code); }
  void OnRealtimePlayerConnected(const PlayerHandle&) override { ++othersEntered; }
  void OnEvent(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, int) override {
    // Code 7 is the one these tests send; other codes and events without content are ignored. The
    // bytes are copied because the span is only a view of them.
    if (code == 7 && content) events.emplace_back(content->begin(), content->end());
  }
  bool Lists(const std::string& room) const {
    // An entry marked as removed may still be in the list, so finding the name alone does not mean
    // the room is on offer.
    const auto& list = client->RoomList();
    return std::any_of(list.begin(), list.end(), [&](const RoomInfo& r) { return r.name == room && !r.removed; });
  }

  // The counters run for the player's whole life and are not reset when it reconnects. A test that
  // does something twice must compare with the value it read before.
  int joined = 0;
  int connectionsLost = 0;
  int matchesLost = 0;   // connections lost while inMatch
  bool inMatch = false;  // set by a test driving matches
  std::vector<std::int16_t> createFailures;
  int othersEntered = 0;
  std::vector<std::vector<std::uint8_t>> events;
};

// Starts Redis first and then three nodes, since a node gets the directory's address and the
// secret's file on its command line. Players are serviced only inside RunUntil, so a test that
// blocks elsewhere for longer than their time-out can lose their connections.
class RelayRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path secret = folder_.path() / "region-secret";
    {
      // The inner block closes the file, and so flushes it, before a node is started that reads
      // it.
      std::ofstream file(secret);
      file << kSecret << "\n";
    }
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    secretFile_ = secret.string();
    StartRedis();
    for (int i = 0; i < 3; ++i) {
      // StartNode indexes both vectors, so the slots must exist first. The empty address tells it
      // that this node has no earlier port.
      nodes_.emplace_back();
      addresses_.emplace_back();
      StartNode(i);
      // A failed ASSERT in StartNode returns from StartNode only, so the loop has to ask whether
      // it may go on.
      if (HasFatalFailure()) return;
    }
  }

  // Starts node i+1 ("node-" i+1) on its earlier port, if it had one. One
  // thread each: these are the nodes' own behaviours, one address a node.
  void StartNode(std::size_t i, std::vector<std::string> extra = {}) {
    // The first start lets the system choose a port, and later starts reuse the recorded one. The
    // entry lists that players hold therefore stay valid across a restart. The node before must
    // have ended by then, or its port is still taken.
    const std::string listen = addresses_[i].empty() ? "127.0.0.1:0" : addresses_[i];
    std::vector<std::string> args{"--listen",  listen,   "--directory", redisAddress_, "--region-secret-file",
                                  secretFile_, "--node", NodeName(i),   "--lease",     std::to_string(kLeaseSeconds),
                                  "--threads", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    // These prefixes are what Value() is asked for later. The metrics prefix is added only for a
    // node that was told to serve metrics.
    std::vector<std::string> lines{"listening "};
    if (std::find(extra.begin(), extra.end(), "--metrics-listen") != extra.end()) lines.push_back("metrics ");
    std::string error;
    auto node = ChildService::Start(RELAY_PROGRAM, args, lines, std::chrono::seconds(20), error);
    ASSERT_TRUE(node) << error;
    // Read before the next line moves the process object away.
    addresses_[i] = node->Value("listening ");
    nodes_[i] = std::move(*node);
  }

  // Indices start at 0 and names at 1: index 0 is "node-1". The name is also the last part of the
  // node's keys in the directory.
  static std::string NodeName(std::size_t i) { return "node-" + std::to_string(i + 1); }
  // Gives the number of addresses, 3 here, when the player's server is none of them. Tests check
  // for less than 3 before they use the result as an index.
  std::size_t NodeOf(const Player& p) const {
    return static_cast<std::size_t>(std::find(addresses_.begin(), addresses_.end(), p.client->ServerAddress()) -
                                    addresses_.begin());
  }
  // The order counts: a player given this list is expected to enter through the first node, and
  // through the second once the first is dead.
  std::string AllNodes() const { return addresses_[0] + "," + addresses_[1] + "," + addresses_[2]; }
  std::uint16_t RedisPort() const {
    return static_cast<std::uint16_t>(std::stoi(redisAddress_.substr(redisAddress_.rfind(':') + 1)));
  }

  // Without a port a free one is picked. A restart under running nodes must pass the old port,
  // because the nodes were given that address when they started and are not told of another.
  void StartRedis(std::optional<std::uint16_t> samePort = std::nullopt) {
    auto redis = LaunchRedis(samePort);
    ASSERT_TRUE(redis) << "redis-server did not start";
    redisAddress_ = "127.0.0.1:" + std::to_string(redis->second);
    redis_ = std::move(redis->first);
  }

  std::optional<std::pair<ChildService, std::uint16_t>> LaunchRedis(std::optional<std::uint16_t> samePort,
                                                                    const std::vector<std::string>& extra = {}) {
    // The port is free when asked for; another process could take it before
    // Redis binds it, hence the retries.
    for (int attempt = 0; attempt < 5; ++attempt) {
      // A new port for each attempt, unless the caller needs a fixed one; then the same port is
      // tried up to five times.
      const std::uint16_t port = samePort ? *samePort : FreeTcpPort();
      // With "--appendonly no" Redis keeps no log of its commands. The tests with a killed
      // directory count on it coming back empty.
      std::vector<std::string> args{
          "--port", std::to_string(port),    "--bind",     "127.0.0.1", "--save", "", "--appendonly", "no",
          "--dir",  folder_.path().string(), "--loglevel", "warning"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::string error;
      // No output line is waited for here, so a started process is not yet known to serve; the
      // polling below finds that out.
      auto redis = ChildService::Start(REDIS_SERVER_PROGRAM, args, {}, std::chrono::seconds(5), error);
      if (!redis) continue;
      // At least 100 * 20 ms = 2 s for this attempt. A server that still does not answer is given
      // up, and the next attempt starts another.
      for (int i = 0; i < 100; ++i) {
        if (Answers(port)) return std::pair{std::move(*redis), port};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return std::nullopt;
  }

  // A connection alone would not do, as some other process might hold the port. The reply must
  // look like that of Redis, with or without a password.
  static bool Answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
      const char ping[] = "PING\r\n";
      // A server that wants a password answers too, with NOAUTH.
      char answer[64] = {};
      // sizeof counts the closing zero byte, so - 1 sends just the six bytes of "PING\r\n".
      // Reading at most 63 bytes into the zeroed buffer keeps the answer terminated for the
      // comparisons.
      ok = ::write(fd, ping, sizeof ping - 1) == static_cast<ssize_t>(sizeof ping - 1) &&
           ::read(fd, answer, sizeof answer - 1) > 0 &&
           (std::string_view(answer).starts_with("+PONG") || std::string_view(answer).starts_with("-NOAUTH"));
    }
    ::close(fd);
    return ok;
  }

  // One command to the directory; its integer answer, or -1.
  long RedisInteger(const std::vector<std::string>& args, std::optional<int> otherPort = std::nullopt) const {
    const int port = otherPort ? *otherPort : std::stoi(redisAddress_.substr(redisAddress_.rfind(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    long value = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // The Redis protocol's array form: {"HLEN", "k"} becomes "*2\r\n$4\r\nHLEN\r\n$1\r\nk\r\n".
      // Since each part carries its length, a key may hold any byte, such as the \x1f in the room
      // keys.
      std::string request = "*" + std::to_string(args.size()) + "\r\n";
      for (const auto& a : args) request += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
      char answer[64] = {};
      // Integer replies start with ':', as in ":1\r\n". Errors and other kinds of reply leave the
      // value at -1, which a test expecting 0 or 1 does not mistake for an answer.
      if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
          ::read(fd, answer, sizeof answer - 1) > 1 && answer[0] == ':') {
        value = std::strtol(answer + 1, nullptr, 10);
      }
    }
    ::close(fd);
    return value;
  }

  // Services every player until done, or the bound in seconds has passed.
  bool RunUntil(const std::function<bool()>& done, double seconds = 15.0) {
    // A steady clock, so changes of the system time neither shorten nor lengthen the wait.
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      // Players the condition does not mention are serviced too; otherwise they would time out
      // while a test waits for somebody else.
      for (Player* p : players_) p->client->Service();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more after the deadline, for a condition that came true during the last sleep. A
    // condition with side effects therefore runs once more than the loop suggests.
    return done();
  }

  Player& Join(const std::string& name, int entryNode) { return JoinThrough(name, addresses_[entryNode]); }
  Player& JoinThrough(const std::string& name, const std::string& entryNodes, std::uint32_t timeoutMs = 2000) {
    // Each player is allocated on its own, so the returned reference and the pointers in players_
    // stay valid when the vectors grow.
    owned_.push_back(std::make_unique<Player>(name, entryNodes, timeoutMs));
    // Must come before the wait below: RunUntil services only the players in this list, and an
    // unserviced client would not reach the lobby.
    players_.push_back(owned_.back().get());
    Player& p = *owned_.back();
    // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
    // returns void. The player is returned even when it did not get in.
    EXPECT_TRUE(p.client->ConnectUsingSettings("fightgame-test"));
    EXPECT_TRUE(RunUntil([&] { return p.client->InLobby(); }))
        << name << " did not reach a lobby through " << entryNodes;
    return p;
  }

  // Ann creates a match, Bob finds it in his own node's lobby and joins; an
  // event then travels between them.
  void Meet(Player& ann, Player& bob) {
    // Some tests let the same two meet twice. On the second time ann.joined is already 1, so
    // waiting for a fixed number would end at once; the counts before the meeting are compared
    // instead.
    const int annJoined = ann.joined, bobJoined = bob.joined, entered = ann.othersEntered;
    ASSERT_TRUE(ann.client->CreateRoom(std::nullopt, RoomOptions{2, true, true}));
    ASSERT_TRUE(RunUntil([&] { return ann.joined > annJoined; }));
    // The room was created without a name, so it is known only now that Ann has joined it.
    const std::string room = ann.client->CurrentRoom()->name;
    ASSERT_TRUE(RunUntil([&] { return bob.Lists(room); })) << "the room reaches the lobby of another node";
    ASSERT_TRUE(bob.client->JoinRoom(room));
    // Waits for both sides: Bob's own join and Ann's notice of him. The event below could
    // otherwise be sent before Ann counts him as present.
    ASSERT_TRUE(RunUntil([&] { return bob.joined > bobJoined && ann.othersEntered > entered; }));
    EXPECT_EQ(ann.client->ServerAddress(), bob.client->ServerAddress()) << "both on the room's node";
    EXPECT_EQ(bob.client->CurrentRoom()->playerCount, 2);

    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const std::size_t before = ann.events.size();
    // Code 7 is the one Player::OnEvent records; another code would arrive unseen and the wait
    // would fail.
    ASSERT_TRUE(bob.client->RaiseEvent(7, bytes, true));
    ASSERT_TRUE(RunUntil([&] { return ann.events.size() > before; }));
    EXPECT_EQ(ann.events.back(), bytes);
  }

  // Declared first and so destroyed last: the players go first, then the nodes, then Redis, and
  // the folder they use is deleted after them. Keep this order when adding members.
  TempFolder folder_;
  std::string secretFile_;
  std::optional<ChildService> redis_;
  std::string redisAddress_;
  // Shares its index with addresses_. A slot may hold an empty ChildService while its address
  // stays, which is how a node comes back on its port.
  std::vector<ChildService> nodes_;
  std::vector<std::string> addresses_;
  std::vector<std::unique_ptr<Player>> owned_;
  // Points into owned_. RunUntil walks this list, and a player stays in it until the end of the
  // test.
  std::vector<Player*> players_;
};

TEST_F(RelayRegionTest, PlayersOfDifferentNodesMeetAndMeetAgainAfterTheirNodeDies) {
  Player& ann = Join("Ann", 0);
  Player& cat = Join("Cat", 0);  // watches node 1's lobby throughout
  Player& bob = Join("Bob", 1);
  // Ann and Cat are on node 1 and Bob is on node 2, which leaves node 3 without players. Waiting
  // until the count of 3 has spread makes the load known before the room is placed, and the checks
  // for "neither node 1 nor node 2" rest on that.
  ASSERT_TRUE(RunUntil([&] { return bob.client->PlayersOnService() == 3; })) << "players are counted across the region";

  Meet(ann, bob);
  const std::string room = ann.client->CurrentRoom()->name;
  const std::string roomNode = ann.client->ServerAddress();
  EXPECT_NE(roomNode, addresses_[0]);
  EXPECT_NE(roomNode, addresses_[1]) << "the room went to the least-loaded node";
  ASSERT_TRUE(RunUntil([&] { return cat.Lists(room); }));

  // The room's node dies without a word.
  const auto dead = std::find(addresses_.begin(), addresses_.end(), roomNode) - addresses_.begin();
  // std::find gives index 3 for an unknown address, which must not reach nodes_[dead].
  ASSERT_LT(dead, 3);
  ::kill(nodes_[dead].pid(), SIGKILL);
  // SIGKILL leaves the node no time to remove its entries, so the room can go only once the lease
  // has run out. The bound allows four leases.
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
  // The dead node's address is still in addresses_, as it was not started again, so the new room
  // must be on one of the other two.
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
  // The running nodes know only this address; on another port they would not find the new
  // directory.
  ASSERT_EQ(redisAddress_, "127.0.0.1:" + std::to_string(port));

  const auto holder = std::find(addresses_.begin(), addresses_.end(), ann.client->ServerAddress()) - addresses_.begin();
  ASSERT_LT(holder, 3);
  // The position counts from 0 and the name from 1: holder 2 gives the key that ends in "node-3".
  const std::string rooms = "fg:relay:default:rooms:node-" + std::to_string(holder + 1);
  EXPECT_TRUE(RunUntil(
      [&] {
        // A hash with one field per room. Ann's and Bob's is the only room in the region, so
        // exactly 1 is expected.
        return RedisInteger({"HLEN", rooms}) == 1;
      },
      10.0))
      << "the room's node published it again";
  EXPECT_EQ(RedisInteger({"EXISTS", "fg:relay:default:room:fightgame-test\x1f" + room}), 1)
      << "and holds its name again";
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
  // If Cat were on the same node, stopping it would cut her own connection and her lobby could
  // show nothing.
  ASSERT_NE(addresses_[node], cat.client->ServerAddress());
  // Stopped with SIGTERM, the node takes its entries out of the directory
  // itself before it ends, instead of leaving them to its lease.
  const std::string name = "node-" + std::to_string(node + 1);
  // Shows that the key is spelled right and present, so that the 0 further down means it was
  // removed.
  ASSERT_EQ(RedisInteger({"EXISTS", "fg:relay:default:node:" + name}), 1);
  nodes_[node] = ChildService();  // SIGTERM, then waits for it to end
  // EXISTS with several keys returns how many are there, so 0 means neither is. It is asked once,
  // without RunUntil: the entries must be gone when the process has ended, not a lease later.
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
  // The client holds a reference to the watcher, which lives only as long as this test's scope, so
  // it must be taken out before the scope ends.
  bob.client->RemoveCallbackTarget(watcher);
  EXPECT_FALSE(bob.client->InRoom());
  // The names nodes give rooms themselves are unique without a claim: a
  // player cannot choose one.
  bob.createFailures.clear();
  // Shaped like the names that nodes give. Bob's own list was emptied just before because the
  // refusal of "named" was recorded there too; the wait would otherwise end at once and back()
  // would show the earlier code.
  ASSERT_TRUE(bob.client->CreateRoom(std::string("room-7@node-3"), RoomOptions{2, true, true}));
  ASSERT_TRUE(RunUntil([&] { return !bob.createFailures.empty(); }));
  EXPECT_EQ(bob.createFailures.back(), static_cast<std::int16_t>(protocol::ErrorCode::InvalidRoomName));
}

// Introduces itself to one node with a ticket, as a redirected client
// would, and reports what came of it.
enum class Outcome { RoomJoined, Refused, Disconnected, Nothing };

// Speaks the protocol directly over ENet instead of through RealtimeClient, so that a test can
// present any ticket to any node, including one that the region never issued.
Outcome PresentTicket(const std::string& node, const relay::SignedTicket& ticket) {
  namespace proto = realtime::protocol;
  namespace wire = realtime::wire;
  // Declared before the host, so that it is destroyed after it: the library must outlive what was
  // created with it.
  proto::EnetLibrary enet;
  std::unique_ptr<ENetHost, proto::HostDeleter> host(enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0));
  const auto address = proto::ParseAddress(node);
  ENetPeer* peer = enet_host_connect(host.get(), &*address, proto::kChannelCount, 0);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until) {
    ENetEvent event;
    // 0 means nothing happened within 10 ms and a negative value is an error. Both go back to the
    // deadline check.
    if (enet_host_service(host.get(), &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      flatbuffers::FlatBufferBuilder fbb;
      // Sent only once the connection stands. The ticket's bytes go out as they were signed, since
      // the mac covers exactly those bytes.
      proto::Finish(fbb, wire::CreateHelloDirect(fbb, "fightgame-test", "x", &ticket.bytes, &ticket.mac));
      proto::Send(peer, fbb, true);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      return Outcome::Disconnected;
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      const wire::Envelope* e = proto::Verify({event.packet->data, event.packet->dataLength});
      // The envelope points into the packet, so its type is copied out before the packet is
      // destroyed.
      const auto type = e ? e->body_type() : wire::Body::NONE;
      enet_packet_destroy(event.packet);
      if (type == wire::Body::RoomJoined) return Outcome::RoomJoined;
      if (type == wire::Body::OperationFailed) return Outcome::Refused;
    }
  }
  // Ten seconds without a decision. This is kept apart from Disconnected, so a silent node does
  // not pass for one that turned the ticket down.
  return Outcome::Nothing;
}

TEST_F(RelayRegionTest, ANodeTakesOnlyTheRegionsTicketsForItselfAndEachOnce) {
  using relay::TicketGrant;
  const auto grant = [](const std::string& node, const std::string& room, std::int64_t lifeMs) {
    TicketGrant g;
    g.node = node;
    g.label = "fightgame-test";
    g.operation = realtime::wire::TicketOperation::CreateRoom;
    g.room = room;
    g.maxPlayers = 2;
    // Signed arithmetic, because the lifetime may be negative: -1000 makes a ticket that ran out
    // one second ago.
    g.expiresMs = static_cast<std::uint64_t>(static_cast<std::int64_t>(relay::UnixMillis()) + lifeMs);
    return g;
  };
  const auto good = relay::SignTicket(grant("node-1", "ticketed", 10000), kSecret);
  struct Case {
    const char* what;
    std::string node;
    relay::SignedTicket ticket;
    Outcome expected;
  };
  // The order matters: the first case redeems the good ticket and the second presents the same
  // bytes again. The other tickets each differ from a good one in one respect and have room names
  // of their own, so a name already in use cannot be the reason for a refusal.
  const std::vector<Case> cases = {
      {"the region's ticket for this node", addresses_[0], good, Outcome::RoomJoined},
      {"the same ticket again", addresses_[0], good, Outcome::Disconnected},
      {"a ticket for another node", addresses_[1], relay::SignTicket(grant("node-1", "elsewhere", 10000), kSecret),
       Outcome::Disconnected},
      {"an expired ticket", addresses_[0], relay::SignTicket(grant("node-1", "late", -1000), kSecret),
       Outcome::Disconnected},
      {"a ticket signed with another secret", addresses_[0],
       relay::SignTicket(grant("node-1", "forged", 10000), "not-the-region's-secret"), Outcome::Disconnected},
  };
  for (const Case& c : cases) EXPECT_EQ(PresentTicket(c.node, c.ticket), c.expected) << c.what;
}

TEST_F(RelayRegionTest, LosingTheDirectoryFreezesNoNodeAndEndsNoMatch) {
  // Emptying the slot waits until the old process has ended; StartNode then reuses its port, which
  // would otherwise still be taken.
  nodes_[0] = ChildService();  // node 1 again, now with its metrics page
  StartNode(0, {"--metrics-listen", "127.0.0.1:0"});
  const std::string metrics = nodes_[0].Value("metrics ");
  Player& ann = Join("Ann", 0);
  Player& bob = Join("Bob", 1);
  Player& cat = Join("Cat", 0);
  ASSERT_TRUE(RunUntil([&] { return HttpGet(metrics, "/readyz").first == 200; }));
  EXPECT_EQ(HttpGet(metrics, "/healthz").first, 200);
  Meet(ann, bob);

  // Sends one event each way and waits for it to arrive, comparing with the count before because
  // the lambda runs several times on the same match.
  const auto matchGoesOn = [&](const char* when) {
    for (Player* from : {&ann, &bob}) {
      Player& to = from == &ann ? bob : ann;
      const std::size_t before = to.events.size();
      ASSERT_TRUE(from->client->RaiseEvent(7, std::vector<std::uint8_t>{9}, true));
      ASSERT_TRUE(RunUntil([&] { return to.events.size() > before; }, 5.0)) << when;
    }
  };
  const auto roomsAreStillMade = [&](const char* when) {
    // A room without a name needs nobody's consent; a chosen name cannot be
    // claimed, and the create is refused once, saying why.
    const int joined = cat.joined;
    ASSERT_TRUE(cat.client->CreateRoom(std::nullopt, RoomOptions{2, true, true})) << when;
    ASSERT_TRUE(RunUntil([&] { return cat.joined > joined; }, 5.0)) << when;
    ASSERT_TRUE(cat.client->LeaveRoom());
    ASSERT_TRUE(RunUntil([&] { return cat.client->InLobby(); }, 5.0)) << when;
    cat.createFailures.clear();
    ASSERT_TRUE(cat.client->CreateRoom(std::string("chosen"), RoomOptions{2, true, true})) << when;
    ASSERT_TRUE(RunUntil([&] { return !cat.createFailures.empty(); }, 5.0)) << when;
    // A condition that is never true just services the players for 0.3 s. A second refusal would
    // have arrived by then, and the comparison with a list of one code would fail.
    RunUntil([] { return false; }, 0.3);
    EXPECT_EQ(cat.createFailures,
              std::vector<std::int16_t>{static_cast<std::int16_t>(protocol::ErrorCode::DirectoryUnavailable)})
        << when;
    EXPECT_FALSE(cat.client->InRoom()) << when;
  };

  // Stopped: every directory call would hang until its time-out.
  ::kill(redis_->pid(), SIGSTOP);
  ASSERT_TRUE(RunUntil([&] { return HttpGet(metrics, "/readyz").first == 503; }, 10.0))
      << "not ready without the directory";
  matchGoesOn("with the directory stopped");
  roomsAreStillMade("with the directory stopped");
  ::kill(redis_->pid(), SIGCONT);
  ASSERT_TRUE(RunUntil([&] { return HttpGet(metrics, "/readyz").first == 200; }, 10.0));

  // Killed, then back empty on the same port.
  const std::uint16_t port = RedisPort();
  ::kill(redis_->pid(), SIGKILL);
  redis_.reset();
  ASSERT_TRUE(RunUntil([&] { return HttpGet(metrics, "/readyz").first == 503; }, 10.0));
  matchGoesOn("with the directory gone");
  roomsAreStillMade("with the directory gone");
  StartRedis(port);
  ASSERT_TRUE(RunUntil([&] { return HttpGet(metrics, "/readyz").first == 200; }, 10.0));
  matchGoesOn("with the directory back");

  // Covers the whole test, with both outages: no player was disconnected, neither in the match nor
  // in the lobby.
  EXPECT_EQ(ann.connectionsLost + bob.connectionsLost + cat.connectionsLost, 0);
  const std::string page = HttpGet(metrics, "/metrics").second;
  EXPECT_GT(Sample(page, "relay_directory_errors_total"), 0) << page;
  EXPECT_EQ(Sample(page, "relay_directory_reachable"), 1) << page;
  EXPECT_GE(Sample(page, "relay_players"), 1) << page;
  // Sample gives -1 for a missing series, so "at least 0" checks that the page has it, whatever
  // its count.
  EXPECT_GE(Sample(page, "relay_events_dropped_total{reason=\"rate\"}"), 0) << page;
  EXPECT_GE(Sample(page, "relay_slow_readers_disconnected_total"), 0) << page;
  EXPECT_GE(Sample(page, "relay_directory_round_trip_seconds"), 0) << page;
  // The room's node forwarded the events; whichever it is, the region did.
  if (NodeOf(ann) == 0) {
    EXPECT_GT(Sample(page, "relay_events_forwarded_total"), 0) << page;
  } else {
    // The page is node 1's alone. If the match ran on another node, node 1 had no match events to
    // forward.
    EXPECT_EQ(Sample(page, "relay_events_forwarded_total"), 0) << page;
  }
  EXPECT_EQ(HttpGet(metrics, "/nothing-here").first, 404);
}

TEST_F(RelayRegionTest, ANodePausedPastItsLeaseIsPassedOverAndComesBackWithItsRooms) {
  // Players who wait for a paused node longer than its lease.
  Player& ann = JoinThrough("Ann", addresses_[0], 10000);
  Player& bob = JoinThrough("Bob", addresses_[1], 10000);
  Meet(ann, bob);
  const std::size_t held = NodeOf(ann);
  ASSERT_LT(held, 3u);
  // The two nodes without the match: held = 2 gives other = 0 and idle = 1.
  const std::size_t other = (held + 1) % 3, idle = (held + 2) % 3;
  // Two players in the lobby of `other`: the idle node, with no room and no
  // peer, is then the least loaded, and only its lease keeps rooms off it.
  Player& cat = Join("Cat", static_cast<int>(other));
  // Dan does nothing else in this test; he only adds load to `other`.
  Join("Dan", static_cast<int>(other));
  const std::string room = ann.client->CurrentRoom()->name;

  ::kill(nodes_[held].pid(), SIGSTOP);
  ::kill(nodes_[idle].pid(), SIGSTOP);
  const auto leaseLeftMs = [&](std::size_t i) {
    // The time left in milliseconds; PTTL gives -2 once the key is gone.
    return RedisInteger({"PTTL", "fg:relay:default:node:" + NodeName(i)});
  };
  // Well under half the lease left (or none): every reading since the last
  // few refreshes shows the idle node's lease running low.
  ASSERT_TRUE(RunUntil([&] { return leaseLeftMs(idle) < 150; }, 5.0));
  ASSERT_TRUE(cat.client->CreateRoom(std::nullopt, RoomOptions{2, true, true}));
  ASSERT_TRUE(RunUntil([&] { return cat.joined == 1; }, 5.0))
      << "the create is not sent to a node whose lease runs out";
  // `held` and `idle` are both stopped, so `other` is the one node that can still take the room.
  EXPECT_EQ(NodeOf(cat), other);

  // Paused past the lease: the directory forgets the node and its room ...
  ASSERT_TRUE(RunUntil([&] { return leaseLeftMs(held) == -2; }, 5.0));
  ::kill(nodes_[held].pid(), SIGCONT);
  ::kill(nodes_[idle].pid(), SIGCONT);
  // ... and has both again once it runs, its players still there.
  const std::string rooms = "fg:relay:default:rooms:" + NodeName(held);
  EXPECT_TRUE(RunUntil([&] { return RedisInteger({"HLEN", rooms}) == 1; }, 5.0));
  EXPECT_EQ(RedisInteger({"EXISTS", "fg:relay:default:room:fightgame-test\x1f" + room}), 1);
  const std::size_t before = ann.events.size();
  ASSERT_TRUE(bob.client->RaiseEvent(7, std::vector<std::uint8_t>{4}, true));
  ASSERT_TRUE(RunUntil([&] { return ann.events.size() > before; }));
  // The clients outlasted the pause: the event above went through the same connections, with no
  // reconnecting.
  EXPECT_EQ(ann.connectionsLost + bob.connectionsLost, 0);
}

TEST_F(RelayRegionTest, ANodePausedUntilItsPlayersGaveUpListsNoneOfTheirRooms) {
  Player& ann = Join("Ann", 0);
  Player& bob = Join("Bob", 1);
  Meet(ann, bob);
  const std::size_t held = NodeOf(ann);
  ASSERT_LT(held, 3u);
  ::kill(nodes_[held].pid(), SIGSTOP);
  // The players have the default time-outs of 1000 to 2000 ms. The node runs on only after both
  // have given up, so it wakes with a room whose players are gone.
  ASSERT_TRUE(RunUntil([&] { return ann.connectionsLost == 1 && bob.connectionsLost == 1; }));
  ::kill(nodes_[held].pid(), SIGCONT);
  // Node and rooms go out in one step: once the node is back, so is the
  // list it published with it.
  const std::string node = "fg:relay:default:node:" + NodeName(held);
  ASSERT_TRUE(RunUntil([&] { return RedisInteger({"EXISTS", node}) == 1; }, 5.0));
  EXPECT_EQ(RedisInteger({"HLEN", "fg:relay:default:rooms:" + NodeName(held)}), 0)
      << "the room its players left is not listed";
}

TEST_F(RelayRegionTest, PlayersComeBackThroughTheNextEntryNodeWhenTheirsDies) {
  Player& ann = JoinThrough("Ann", AllNodes());
  Player& bob = JoinThrough("Bob", AllNodes());
  // Both lists begin with node 1, so killing it hits both players at once.
  ASSERT_EQ(NodeOf(ann), 0u);
  ::kill(nodes_[0].pid(), SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return ann.connectionsLost == 1 && bob.connectionsLost == 1; }));
  // The client stays disconnected until it is told to connect again. It still has its list of
  // entry nodes from its settings.
  ASSERT_TRUE(ann.client->ConnectUsingSettings("fightgame-test"));
  ASSERT_TRUE(bob.client->ConnectUsingSettings("fightgame-test"));
  ASSERT_TRUE(RunUntil([&] { return ann.client->InLobby() && bob.client->InLobby(); }, 10.0));
  EXPECT_EQ(NodeOf(ann), 1u) << "the next entry node";
  Meet(ann, bob);
}

TEST_F(RelayRegionTest, ARollingRestartUnderPlayingPairsEndsNoMatch) {
  // Pairs play short matches over and over: the host makes a room, its
  // partner joins it by name, they trade events for a while and leave. The
  // nodes are restarted one after another with SIGTERM: each drains (places
  // nothing new, lets its matches finish) and leaves; then it starts again.
  constexpr int kPairs = 6;
  constexpr double kMatchSeconds = 1.0;
  // One pair's place in the cycle Idle, Creating, Joining, Playing, Leaving and back to Idle.
  // endsAt is a time of the seconds() clock below and means something only while Playing.
  struct Pair {
    Player* host;
    Player* guest;
    enum class Step { Idle, Creating, Joining, Playing, Leaving } step = Step::Idle;
    double endsAt = 0;
    int matches = 0;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i) {
    Pair pair;
    pair.host = &JoinThrough("Host" + std::to_string(i), AllNodes());
    pair.guest = &JoinThrough("Guest" + std::to_string(i), AllNodes());
    pairs.push_back(pair);
  }
  const auto seconds = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
  // Moves each pair by at most one step and never waits, so all pairs go on side by side. RunUntil
  // calls it after servicing the clients, so it sees their latest state.
  const auto play = [&] {
    for (Pair& p : pairs) {
      RealtimeClient& host = *p.host->client;
      RealtimeClient& guest = *p.guest->client;
      // Disconnected between matches (their lobby's node left): back through the entry nodes.
      for (RealtimeClient* c : {&host, &guest}) {
        if (c->State() == ClientState::Disconnected) c->ConnectUsingSettings("fightgame-test");
      }
      switch (p.step) {
        case Pair::Step::Idle:
          // Creates only when both are in a lobby. If the call is turned down the pair stays Idle
          // and tries again on the next pass.
          if (host.InLobby() && guest.InLobby() && host.CreateRoom(std::nullopt, RoomOptions{2, true, true})) {
            p.step = Pair::Step::Creating;
          }
          break;
        case Pair::Step::Creating:
          if (host.InRoom()) {
            // A join that cannot be started leaves the step at Creating, and the next pass tries
            // again while the host is in its room.
            if (guest.JoinRoom(host.CurrentRoom()->name)) p.step = Pair::Step::Joining;
          } else if (host.State() == ClientState::Disconnected) {
            p.step = Pair::Step::Idle;
          }
          break;
        case Pair::Step::Joining:
          // Both must be in and the host must count two players; before that the match has not
          // begun and inMatch stays off.
          if (guest.InRoom() && host.InRoom() && host.CurrentRoom()->playerCount == 2) {
            p.step = Pair::Step::Playing;
            p.host->inMatch = p.guest->inMatch = true;
            p.endsAt = seconds() + kMatchSeconds;
          } else if (!guest.InRoom() && guest.InLobby() && guest.State() == ClientState::Connected && !host.InRoom()) {
            // The guest is back in a lobby and the host has no room, so this attempt came to
            // nothing and the pair starts over. It does not count as a lost match.
            p.step = Pair::Step::Idle;
          }
          break;
        case Pair::Step::Playing:
          host.RaiseEvent(7, std::vector<std::uint8_t>{1}, false);
          guest.RaiseEvent(7, std::vector<std::uint8_t>{2}, false);
          if (seconds() >= p.endsAt) {
            // Cleared before the two leave: a draining node may go as soon as its rooms are empty,
            // and a connection lost then is no lost match.
            p.host->inMatch = p.guest->inMatch = false;
            ++p.matches;
            guest.LeaveRoom();
            host.LeaveRoom();
            p.step = Pair::Step::Leaving;
          }
          break;
        case Pair::Step::Leaving:
          if (!host.InRoom() && !guest.InRoom()) p.step = Pair::Step::Idle;
          break;
      }
    }
  };
  const auto playUntil = [&](const std::function<bool()>& done, double bound) {
    // play() runs inside the condition, so the pairs keep playing during every wait of this test.
    return RunUntil(
        [&] {
          play();
          return done();
        },
        bound);
  };
  const auto matchesPlayed = [&] {
    int total = 0;
    for (const Pair& p : pairs) total += p.matches;
    return total;
  };
  // Generous bounds: on a crowded machine a round of matches takes far longer than alone (5 s).
  ASSERT_TRUE(playUntil([&] { return matchesPlayed() >= kPairs; }, 90.0)) << "the pairs play";
  for (std::size_t i = 0; i < 3; ++i) {
    // Read before the node is told to stop, so matches finished during the drain count towards the
    // next target too.
    const int played = matchesPlayed();
    const std::string node = "fg:relay:default:node:" + NodeName(i);
    ::kill(nodes_[i].pid(), SIGTERM);
    // The pairs must go on playing here, for the node waits for its matches to finish. Waiting for
    // the process to end at this point would block this thread, and the clients would not be
    // serviced meanwhile.
    ASSERT_TRUE(playUntil(
        [&] {
          return RedisInteger({"EXISTS", node}) == 0;
        },
        20.0))
        << NodeName(i) << " drains and leaves";
    nodes_[i] = ChildService();  // waits for it to end
    StartNode(i);
    ASSERT_FALSE(HasFatalFailure());
    // Six more matches than before the stop, in total; it need not be one from each pair.
    ASSERT_TRUE(playUntil([&] { return matchesPlayed() >= played + kPairs; }, 90.0))
        << "play goes on after " << NodeName(i);
  }
  for (const Pair& p : pairs) {
    // matchesLost and not connectionsLost, since players in a lobby are expected to lose their
    // connection when its node leaves.
    EXPECT_EQ(p.host->matchesLost + p.guest->matchesLost, 0) << p.host->client->LocalPlayer()->NickName();
  }
}

TEST_F(RelayRegionTest, ARedeemedTicketStaysRedeemedAcrossARestartOfItsNode) {
  relay::TicketGrant grant;
  grant.node = "node-1";
  grant.label = "fightgame-test";
  grant.operation = realtime::wire::TicketOperation::CreateRoom;
  grant.maxPlayers = 2;
  // The ticket is good for 10 s. Only within that time does the second refusal show that it was
  // redeemed and not that it ran out.
  grant.expiresMs = relay::UnixMillis() + 10000;
  const auto ticket = relay::SignTicket(grant, kSecret);
  EXPECT_EQ(PresentTicket(addresses_[0], ticket), Outcome::RoomJoined);
  nodes_[0] = ChildService();
  StartNode(0);
  // The process that took the ticket has ended, so the refusal must come from something kept
  // outside its memory.
  EXPECT_EQ(PresentTicket(addresses_[0], ticket), Outcome::Disconnected);
}

TEST_F(RelayRegionTest, ANodeTakesItsSettingsFromTheEnvironmentAndItsDirectoryPasswordFromAFile) {
  // A directory that asks for a password, listed after one that is down.
  auto guarded = LaunchRedis(std::nullopt, {"--requirepass", "redis-password-for-the-test"});
  ASSERT_TRUE(guarded);
  // Nothing was left listening on this port, so a connection to it is expected to fail.
  const std::string down = "127.0.0.1:" + std::to_string(FreeTcpPort());
  const std::string guardedAddress = "127.0.0.1:" + std::to_string(guarded->second);
  const auto writeFile = [&](const std::string& name, const std::string& text) {
    const auto path = folder_.path() / name;
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // its path is returned.
    std::ofstream(path) << text;
    return path.string();
  };
  const std::string rightPassword = writeFile("password", "redis-password-for-the-test\n");
  const std::string wrongPassword = writeFile("wrong-password", "not-it\n");
  struct Case {
    const char* what;
    std::string passwordFile;
    int readiness;
  };
  for (const Case& c : {Case{"the right password", rightPassword, 200}, Case{"a wrong password", wrongPassword, 503}}) {
    ::setenv("RELAY_LISTEN", "127.0.0.1:0", 1);
    ::setenv("RELAY_METRICS_LISTEN", "127.0.0.1:0", 1);
    ::setenv("RELAY_DIRECTORY", (down + "," + guardedAddress).c_str(), 1);
    ::setenv("RELAY_DIRECTORY_PASSWORD_FILE", c.passwordFile.c_str(), 1);
    ::setenv("RELAY_REGION_SECRET_FILE", secretFile_.c_str(), 1);
    ::setenv("RELAY_NODE", "node-from-the-environment", 1);
    std::string error;
    auto node = ChildService::Start(RELAY_PROGRAM, {}, {"listening ", "metrics "}, std::chrono::seconds(20), error);
    // Removed straight after the start and before the ASSERT, so that neither the next case nor a
    // later test inherits them, even when the start failed.
    for (const char* name : {"RELAY_LISTEN", "RELAY_METRICS_LISTEN", "RELAY_DIRECTORY", "RELAY_DIRECTORY_PASSWORD_FILE",
                             "RELAY_REGION_SECRET_FILE", "RELAY_NODE"}) {
      ::unsetenv(name);
    }
    ASSERT_TRUE(node) << c.what << ": " << error;
    const std::string metrics = node->Value("metrics ");
    EXPECT_TRUE(RunUntil([&] { return HttpGet(metrics, "/readyz").first == c.readiness; }, 10.0)) << c.what;
    // A node may also answer 503 before it has reached its directory. It is therefore asked again
    // after a second, to see that it stays unready with the wrong password.
    if (c.readiness != 200) {
      RunUntil([] { return false; }, 1.0);
      EXPECT_EQ(HttpGet(metrics, "/readyz").first, c.readiness) << c.what;
    }
  }
}

// ---------------------------------------------------------------- the deploy folder

// A systemd unit or environment file: "KEY=VALUE" lines, comments skipped;
// keys that repeat keep every value.
std::multimap<std::string, std::string> ReadSettings(const std::filesystem::path& path) {
  std::multimap<std::string, std::string> settings;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // Section headers such as "[Service]" are skipped too, so keys of different sections end up in
    // the same map.
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const auto equals = line.find('=');
    // Split at the first '=' only: "A=b=c" gives the key A and the value "b=c". Spaces and quotes
    // are kept as they stand.
    if (equals != std::string::npos) settings.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

// A command line as systemd runs it: split at spaces, ${NAME} replaced.
std::vector<std::string> ExpandCommand(const std::string& line, const std::map<std::string, std::string>& variables) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) {
    // Repeats until the word has no "${" left, so "${HOST}:${PORT}" gets both values. Words are
    // split before anything is replaced, so a value with spaces stays one argument. An unknown
    // name becomes nothing.
    for (std::size_t at; (at = word.find("${")) != std::string::npos;) {
      const auto end = word.find('}', at);
      const auto found = variables.find(word.substr(at + 2, end - at - 2));
      word.replace(at, end - at + 1, found == variables.end() ? std::string() : found->second);
    }
    words.push_back(word);
  }
  return words;
}

// The units and the example region of deploy/, started as they are written
// but on loopback ports of the test's choosing, and with paths under a
// folder of the test's.
class DeployedRegion : public RelayRegionTest {
 protected:
  // Keeps the base class from starting its own Redis and nodes. The test fills nodes_ and
  // addresses_ itself, so Meet and AllNodes work, but redisAddress_ stays unset: StartNode and
  // RedisInteger without a port cannot be used here.
  void SetUp() override {}

  // Every port the example uses gets a free one of the test's.
  std::string Ports(std::string text) {
    for (const auto& [from, to] : ports_) {
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return text;
  }
  void MapPort(const std::string& example) { ports_.emplace_back(example, std::to_string(FreeTcpPort())); }

  std::vector<std::pair<std::string, std::string>> ports_;
};

TEST_F(DeployedRegion, TheUnitsAreHardenedAndTheExampleRegionPlays) {
  const std::filesystem::path deploy = std::filesystem::path(SOURCE_FOLDER) / "deploy";
  const auto relayUnit = ReadSettings(deploy / "systemd" / "relay@.service");
  const auto siteUnit = ReadSettings(deploy / "systemd" / "gamesite.service");
  for (const auto* unit : {&relayUnit, &siteUnit}) {
    // Its own user, no new privileges, a read-only system.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"DynamicUser", "yes"},
                                                                                     {"NoNewPrivileges", "yes"},
                                                                                     {"ProtectSystem", "strict"},
                                                                                     {"ProtectHome", "yes"},
                                                                                     {"PrivateTmp", "yes"},
                                                                                     {"CapabilityBoundingSet", ""}}) {
      const auto found = unit->find(key);
      ASSERT_NE(found, unit->end()) << key;
      EXPECT_EQ(found->second, value) << key;
    }
  }
  // The rolling restart test shows what this signal does: the node lets its matches finish before
  // it leaves.
  EXPECT_EQ(relayUnit.find("KillSignal")->second, "SIGTERM") << "a stop drains the node";

  // The folder /etc/fightgame/ stands for, with the secrets an operator writes.
  const std::filesystem::path etc = folder_.path() / "etc", credentials = folder_.path() / "credentials";
  std::filesystem::create_directories(etc);
  std::filesystem::create_directories(credentials);
  std::ofstream(etc / "redis-secret.conf") << "requirepass a-password-for-the-example\n";
  std::ofstream(credentials / "redis-password") << "a-password-for-the-example\n";
  std::ofstream(credentials / "region-secret") << kSecret << "\n";
  // Must come before the first use of inFolder or Ports, which leave a port that is not mapped as
  // it is.
  for (const char* example : {"6379", "5071", "5072", "5073", "9181", "9182", "9183", "8443"}) MapPort(example);
  const auto inFolder = [&](std::string text) {
    for (std::size_t at; (at = text.find("/etc/fightgame/")) != std::string::npos;)
      text.replace(at, 15, etc.string() + "/");
    return Ports(text);
  };

  // Redis with the example's configuration.
  {
    // The block closes both files, so the copy is complete when Redis reads it.
    std::ifstream in(deploy / "region" / "redis.conf");
    std::ofstream out(etc / "redis.conf");
    for (std::string line; std::getline(in, line);) out << inFolder(line) << "\n";
  }
  std::string error;
  auto redis =
      ChildService::Start(REDIS_SERVER_PROGRAM, {(etc / "redis.conf").string(), "--dir", folder_.path().string()}, {},
                          std::chrono::seconds(5), error);
  ASSERT_TRUE(redis) << error;
  // The example's Redis wants a password and PING is sent without one, so it answers with NOAUTH,
  // which Answers accepts.
  ASSERT_TRUE(RunUntil([&] { return Answers(std::stoi(Ports("6379"))); }, 5.0))
      << "Redis starts with the example's configuration";

  // The three nodes: the unit's command line with each node's settings.
  const std::string relayCommand = relayUnit.find("ExecStart")->second;
  std::vector<std::string> metrics;
  for (int i = 1; i <= 3; ++i) {
    // systemd sets this variable for a unit with credentials. Here it points to the folder where
    // the two secret files were written above.
    auto words = ExpandCommand(relayCommand, {{"CREDENTIALS_DIRECTORY", credentials.string()}});
    ASSERT_EQ(words.front(), "/usr/local/bin/relay");
    // The installed path is only checked; the program that was built for the tests runs in its
    // place with the remaining words.
    words.erase(words.begin());
    const auto settings = ReadSettings(deploy / "region" / ("relay-" + std::to_string(i) + ".env"));
    for (const auto& [key, value] : settings) ::setenv(key.c_str(), inFolder(value).c_str(), 1);
    auto node = ChildService::Start(RELAY_PROGRAM, words, {"listening ", "metrics "}, std::chrono::seconds(20), error);
    // Cleared before the ASSERT and before the next round, so that a setting present in one node's
    // file does not reach the following node.
    for (const auto& [key, value] : settings) ::unsetenv(key.c_str());
    ASSERT_TRUE(node) << error;
    // The public address rather than the listening one, because Meet and NodeOf work with the
    // address by which clients know a node.
    addresses_.push_back(inFolder(settings.find("RELAY_PUBLIC_ADDRESS")->second));
    metrics.push_back(node->Value("metrics "));
    nodes_.push_back(std::move(*node));
  }
  for (const std::string& page : metrics) {
    EXPECT_TRUE(RunUntil([&] { return HttpGet(page, "/readyz").first == 200; }, 10.0))
        << "its directory, behind its password, answers";
  }
  Player& ann = JoinThrough("Ann", AllNodes());
  // Bob's list leaves out node 1, where Ann's begins, so the two enter through different nodes.
  Player& bob = JoinThrough("Bob", addresses_[1] + "," + addresses_[2]);
  Meet(ann, bob);

  // The site: the unit's command line with the example's settings, on
  // SQLite here (the example's PostgreSQL is the operator's to make).
  auto siteSettings = ReadSettings(deploy / "region" / "gamesite.env");
  std::map<std::string, std::string> variables{{"STATE_DIRECTORY", (folder_.path() / "site").string()}};
  for (const auto& [key, value] : siteSettings) variables[key] = inFolder(value);
  // Checks what the example says before the next line replaces it.
  EXPECT_TRUE(variables["GAMESITE_DB"].starts_with("postgresql://"));
  variables["GAMESITE_DB"] = "sqlite";
  variables["GAMESITE_LISTEN"] = "127.0.0.1:" + Ports("8443");
  auto words = ExpandCommand(siteUnit.find("ExecStart")->second, variables);
  ASSERT_EQ(words.front(), "/usr/local/bin/gamesite");
  words.erase(words.begin());
  // The site gets 60 s to report that it listens, three times as long as a node.
  auto site = ChildService::Start(GAMESITE_PROGRAM, words, {"listening "}, std::chrono::seconds(60), error);
  ASSERT_TRUE(site) << error;
  EXPECT_EQ(site->Value("listening "), "https://127.0.0.1:" + Ports("8443") + "/");
}

}  // namespace
