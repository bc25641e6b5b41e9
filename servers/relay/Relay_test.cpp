// The relay against raw ENet peers that speak the wire protocol by hand, so
// that the tests can send what a well-behaved client never would.

#include "relay/Relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace relay {
namespace {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;
using Bytes = std::vector<std::uint8_t>;

// The build callback gets the builder and returns the offset of the message it made, which Finish
// then completes. The bytes are copied into a vector because the builder and its buffer are gone
// when this returns.
template <class Build>
Bytes Message(Build&& build) {
  flatbuffers::FlatBufferBuilder fbb;
  proto::Finish(fbb, build(fbb));
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

Bytes Hello(const char* label = "v1", const char* nickname = "n") {
  return Message([&](auto& fbb) { return wire::CreateHelloDirect(fbb, label, nickname); });
}
Bytes CreateRoom(const char* name) {
  return Message([&](auto& fbb) { return wire::CreateCreateRoomDirect(fbb, name, 0, true, true); });
}
Bytes JoinRoom(const char* name) {
  return Message([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, name); });
}
Bytes JoinLobby() {
  return Message([](auto& fbb) { return wire::CreateJoinLobby(fbb); });
}
// The content is copied into the message while it is built, so a temporary can be passed in. No
// size is checked here, which lets a test send content over the relay's limits.
Bytes Event(std::uint8_t code, const Bytes& content) {
  return Message([&](auto& fbb) { return wire::CreateRaiseEventDirect(fbb, code, &content); });
}
// A flag passed as nullopt is not added at all, which is different from sending it as false:
// Flags(false, std::nullopt) speaks of open and leaves visible unmentioned. That is why the table
// is built field by field.
Bytes Flags(std::optional<bool> open, std::optional<bool> visible) {
  return Message([&](auto& fbb) {
    wire::SetRoomFlagsBuilder b(fbb);
    if (open) b.add_open(*open);
    if (visible) b.add_visible(*visible);
    return b.Finish();
  });
}

// A client that only knows ENet and the schema.
class RawPeer {
 public:
  // This only starts the connection: enet_host_connect queues the request, and the handshake goes
  // on in later calls of Service. The client's host has room for one peer and a socket of its own.
  explicit RawPeer(std::uint16_t port, std::uint32_t timeoutMs = 2000) {
    host_.reset(enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0));
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_.get(), &address, proto::kChannelCount, 0);
    // The 0 keeps ENet's default limit on resends. With the default of 2000, the client gives up
    // on an unanswered reliable packet after 1000 ms at the earliest and 2000 ms at the latest.
    // ENet measures this in real time, not on the test's clock.
    enet_peer_timeout(peer_, 0, timeoutMs / 2, timeoutMs);
  }

  // ENet takes messages only for a connected peer, so the connection must be up before the first
  // Send. The flush puts each message on the wire at once instead of at the next Service; tests
  // that count datagrams build on that.
  void Send(const Bytes& bytes, bool reliable = true) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(peer_, reliable ? proto::kReliableChannel : proto::kUnreliableChannel, packet);
    enet_host_flush(host_.get());
  }

  // The link goes dead: not a word more to the relay.
  void Drop() {
    // Destroying the host closes its socket without telling the other side. The peer belonged to
    // the host, so its pointer is cleared with it. The messages received so far stay readable,
    // which lets tests take the seat token of a dropped player.
    host_.reset();
    peer_ = nullptr;
  }

  // A polite disconnect, resent until the relay confirms it.
  void Disconnect(proto::DisconnectReason reason = proto::DisconnectReason::None) {
    // The reason travels as the number ENet carries with a disconnect, the same way the relay's
    // own reason comes back in event.data. The exchange is finished by later calls of Service, so
    // the peer must still be serviced after this.
    enet_peer_disconnect(peer_, static_cast<enet_uint32>(reason));
    enet_host_flush(host_.get());
  }

  void Service() {
    if (paused) return;
    ENetEvent event;
    // Frame keeps servicing a peer after Drop, hence the test for a host. The time-out of 0 makes
    // each call return at once, and the loop ends when no event is left.
    while (host_ && enet_host_service(host_.get(), &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
      // ENet also reports a connection attempt that got no answer as a disconnect. In that case
      // disconnected turns true while connected has never been set, which is how a test tells a
      // refused peer from one let go later.
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        disconnected = true;
        reason = static_cast<proto::DisconnectReason>(event.data);
      }
      if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
      }
    }
  }

  // The received messages of one kind, verified.
  template <class T>
  std::vector<const T*> Of() const {
    // The pointers lead into the byte buffers held by received. They stay good while more messages
    // arrive, since growing the outer vector moves the buffers without copying them, but not if
    // received were cleared. The result is a snapshot: call again to see newer messages.
    std::vector<const T*> out;
    for (const Bytes& bytes : received) {
      const wire::Envelope* envelope = proto::Verify(bytes);
      if (envelope && envelope->body_type() == wire::BodyTraits<T>::enum_value) out.push_back(envelope->body_as<T>());
    }
    return out;
  }

  bool paused = false;  // a reader that has stopped reading: nothing is taken in or acknowledged
  bool connected = false;
  bool disconnected = false;
  proto::DisconnectReason reason = proto::DisconnectReason::None;
  std::vector<Bytes> received;

 private:
  // Declared before host_, so it is constructed first and destroyed last; the ENet host must not
  // outlive the library it runs on.
  proto::EnetLibrary enet_;
  std::unique_ptr<ENetHost, proto::HostDeleter> host_;
  ENetPeer* peer_ = nullptr;
};

// Relay and clients share the test's thread and move only when Frame is called, so a test decides
// what has been sent before each pass. SetUp starts a relay with default options; a test that
// needs others calls StartRelay again before connecting anyone, because clients connect to the
// port of the relay of that moment.
class RelayTest : public ::testing::Test {
 protected:
  // In seconds, read by the relay through options.clock. ENet's resends and time-outs run on real
  // time instead, so moving this value does not hurry them.
  double now_ = 100.0;
  bool advanceClock_ = true;
  std::unique_ptr<Relay> relay_;
  std::vector<std::unique_ptr<RawPeer>> peers_;
  std::vector<std::string> log_;

  // Whatever options a test passes, the address, the clock and the log are replaced here. Port 0
  // lets the system pick a free port, so a second relay can start while the first one is still
  // held in relay_; the assignment then destroys the first.
  void StartRelay(RelayOptions options = {}) {
    options.listen = "127.0.0.1:0";
    options.clock = [this] { return now_; };
    options.log = [this](std::string_view line) { log_.emplace_back(line); };
    relay_ = std::make_unique<Relay>(options);
    ASSERT_TRUE(relay_->Start()) << relay_->Error();
  }
  void SetUp() override { StartRelay(); }

  RawPeer& Connect(std::uint32_t timeoutMs = 2000) {
    peers_.push_back(std::make_unique<RawPeer>(relay_->Port(), timeoutMs));
    // The reference stays valid while peers_ grows, since the vector holds pointers and the peers
    // themselves do not move. It ends when the peer is removed from peers_.
    RawPeer& peer = *peers_.back();
    EXPECT_TRUE(RunUntil([&] { return peer.connected || peer.disconnected; }));
    return peer;
  }
  // Connected and introduced, optionally in a room.
  RawPeer& Introduced(const char* label = "v1", const char* room = nullptr, bool create = false) {
    RawPeer& peer = Connect();
    peer.Send(Hello(label));
    // Sent without waiting for the Welcome: both messages use the reliable channel, which keeps
    // their order, so the introduction is handled first. For a join, the room must have been
    // created by an earlier peer.
    if (room != nullptr) peer.Send(create ? CreateRoom(room) : JoinRoom(room));
    EXPECT_TRUE(RunUntil([&] {
      return !peer.Of<wire::Welcome>().empty() && (room == nullptr || !peer.Of<wire::RoomJoined>().empty());
    }));
    return peer;
  }

  // One step of the simulation: the clock moves by a sixtieth of a second, the relay makes one
  // pass without waiting, then the clients read what came. Sixty frames are one second for the
  // relay, however little real time they take.
  void Frame() {
    if (advanceClock_) now_ += 1.0 / 60.0;
    relay_->Poll(0);
    for (auto& peer : peers_) peer->Service();
  }
  // The condition is tested before each frame and once more after the last. With a moving clock,
  // 2000 frames are about 33 s for the relay but may pass in a moment of real time. Waits that
  // depend on ENet's own timers therefore need sleep, which gives each frame at least 1 ms.
  template <class Pred>
  bool RunUntil(Pred done, int frames = 2000, bool sleep = false) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
      if (sleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // For showing that something does not happen: there is no condition to wait for, so a fixed
  // number of frames gives a wrong message the time to arrive.
  void Settle(int frames = 20) {
    for (int i = 0; i < frames; ++i) Frame();
  }
};

TEST_F(RelayTest, MalformedOrForbiddenMessagesDisconnectOnlyTheirSender) {
  RawPeer& host = Introduced("v1", "room", true);
  RawPeer& guest = Introduced("v1", "room");

  struct Case {
    const char* what;
    bool introduce;
    Bytes bytes;
    bool reliable = true;
  };
  Bytes garbage(40, 0xee);
  Bytes truncated = Hello();
  // The first half of a valid introduction, so that the bytes begin plausibly and fail only when
  // the message is verified as a whole.
  truncated.resize(truncated.size() / 2);
  // Entries marked false send their bytes as the very first message of the connection; the others
  // come after a valid introduction and join. Values over a limit are just past it where they can
  // be: a nickname of 65 bytes where 64 are allowed, and packets and content of one byte too many.
  const std::vector<Case> cases = {
      {"garbage", true, garbage},
      {"truncated", true, truncated},
      {"garbage before the introduction", false, garbage},
      {"a message before the introduction", false, JoinLobby()},
      {"a second introduction", true, Hello()},
      {"an empty label", false, Hello("")},
      {"an over-long nickname", false, Hello("v1", std::string(65, 'n').c_str())},
      {"a message only the relay sends", true, Message([](auto& fbb) { return wire::CreateWelcome(fbb, 99); })},
      {"a control message sent unreliably", true, JoinLobby(), false},
      {"an oversized unreliable packet", true, Bytes(proto::kMaxUnreliablePacket + 1, 0), false},
      {"oversized unreliable content", true, Event(0, Bytes(proto::kMaxUnreliableContent + 1)), false},
      {"oversized reliable content", true, Event(0, Bytes(proto::kMaxReliableContent + 1)), true},
  };
  // Raised by one per case and compared with the relay's own count, so that each bad message must
  // count exactly once: after the third case the relay must report 3, after the last 12.
  std::uint64_t violations = 0;
  for (const Case& c : cases) {
    RawPeer& bad = Connect();
    if (c.introduce) {
      bad.Send(Hello());
      bad.Send(JoinRoom("room"));  // in the room, to prove the others stay
    }
    bad.Send(c.bytes, c.reliable);
    ASSERT_TRUE(RunUntil([&] { return bad.disconnected; })) << c.what;
    EXPECT_EQ(bad.reason, proto::DisconnectReason::ProtocolViolation) << c.what;
    EXPECT_EQ(relay_->Counters().violations, ++violations) << c.what;
  }
  EXPECT_FALSE(host.disconnected);
  EXPECT_FALSE(guest.disconnected);
  // The room must still forward, not merely keep its players connected. The count of 2 below also
  // shows that the offenders who had joined the room were taken out of it again.
  host.Send(Event(5, {1, 2}));
  ASSERT_TRUE(RunUntil([&] { return !guest.Of<wire::Event>().empty(); }));
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 2);
}

TEST_F(RelayTest, ARelayServingAloneRefusesRedirectTickets) {
  TicketGrant grant;
  grant.node = "127.0.0.1:1";
  grant.label = "v1";
  const SignedTicket ticket = SignTicket(grant, "sixteen-bytes-or-more");
  RawPeer& peer = Connect();
  // The ticket is correctly signed, but this relay was started without a region and so has no
  // secret to open it with. RedeemTicket then ends without a grant and treats the ticket as a
  // violation.
  peer.Send(Message([&](auto& fbb) { return wire::CreateHelloDirect(fbb, "v1", "n", &ticket.bytes, &ticket.mac); }));
  ASSERT_TRUE(RunUntil([&] { return peer.disconnected; }));
  EXPECT_EQ(peer.reason, proto::DisconnectReason::ProtocolViolation);
}

TEST_F(RelayTest, EventsStayInTheSendersRoomUnderTheSendersId) {
  RawPeer& a = Introduced("v1", "room", true);
  RawPeer& b = Introduced("v1", "room");
  RawPeer& elsewhere = Introduced("v1", "other", true);
  RawPeer& lobby = Introduced("v1");
  // Rooms are looked up per label, so this creates a second room called "room" instead of
  // colliding with the first.
  RawPeer& otherLabel = Introduced("v2", "room", true);  // same room name, other label
  const int aId = a.Of<wire::Welcome>()[0]->player_id();

  a.Send(Event(9, {7}));
  lobby.Send(Event(9, {8}));  // not in a room: nowhere to speak
  a.Send(Event(200, {9}));    // reserved code: dropped
  // The wait ends at the first event to reach b; the frames after it give the lobby peer's event
  // and the reserved code time to show up too, before exactly one event is demanded.
  ASSERT_TRUE(RunUntil([&] { return !b.Of<wire::Event>().empty(); }));
  Settle();
  const auto events = b.Of<wire::Event>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->sender(), aId);
  EXPECT_EQ(events[0]->code(), 9);
  EXPECT_EQ(events[0]->room_serial(), b.Of<wire::RoomJoined>()[0]->serial());
  // The sender is in this list as well: it gets no copy of its own event.
  for (RawPeer* p : {&a, &elsewhere, &lobby, &otherLabel}) EXPECT_TRUE(p->Of<wire::Event>().empty());
}

TEST_F(RelayTest, OnlyTheMasterChangesRoomFlags) {
  RawPeer& master = Introduced("v1", "room", true);
  RawPeer& guest = Introduced("v1", "room");
  RawPeer& lobby = Introduced("v1");
  lobby.Send(JoinLobby());
  Settle();
  // Entering the lobby already brings room lists, so later checks compare with this count instead
  // of with zero.
  const std::size_t lobbyLists = lobby.Of<wire::RoomList>().size();

  guest.Send(Flags(false, false));
  Settle();
  EXPECT_TRUE(master.Of<wire::RoomFlagsChanged>().empty());
  EXPECT_EQ(lobby.Of<wire::RoomList>().size(), lobbyLists) << "nothing changed, nothing listed";
  // Silence alone would not prove that the guest's request had no effect. A newcomer is told the
  // room's actual state, and could not have joined a closed room.
  RawPeer& late = Introduced("v1", "room");
  EXPECT_TRUE(late.Of<wire::RoomJoined>()[0]->open()) << "the room is still open to join";

  master.Send(Flags(false, std::nullopt));
  ASSERT_TRUE(RunUntil([&] { return !guest.Of<wire::RoomFlagsChanged>().empty(); }));
  const auto* change = guest.Of<wire::RoomFlagsChanged>()[0];
  EXPECT_EQ(change->open(), false);
  EXPECT_FALSE(change->visible().has_value()) << "only what changed is told";
  EXPECT_EQ(master.Of<wire::RoomFlagsChanged>().size(), 1u);
  ASSERT_TRUE(RunUntil([&] { return lobby.Of<wire::RoomList>().size() > lobbyLists; }));
  EXPECT_FALSE(lobby.Of<wire::RoomList>().back()->rooms()->Get(0)->open());
}

TEST_F(RelayTest, PerPeerMessageRateIsBounded) {
  RelayOptions options;
  options.messageBurst = 50;
  options.messageRatePerSecond = 10;
  StartRelay(options);
  // With the clock still, the bucket of 50 is all the sender has: its introduction and its create
  // take 2, so of the 80 events sent next 48 pass and 32 are dropped.
  advanceClock_ = false;                             // the bucket refills only when the test says so
  RawPeer& sender = Introduced("v1", "room", true);  // 2 tokens
  RawPeer& receiver = Introduced("v1", "room");
  for (int i = 0; i < 80; ++i) sender.Send(Event(0, {static_cast<std::uint8_t>(i)}));
  Settle(50);
  EXPECT_EQ(receiver.Of<wire::Event>().size(), 48u);
  EXPECT_EQ(relay_->Counters().rateDropped, 32u);
  EXPECT_FALSE(sender.disconnected) << "a fast sender loses messages, not its connection";

  // One second at 10 a second refills 10 tokens. Of the 20 events that follow only 10 pass, which
  // makes 48 + 10 = 58 received in all.
  now_ += 1.0;  // ten more
  for (int i = 0; i < 20; ++i) sender.Send(Event(0, {1}));
  Settle(50);
  EXPECT_EQ(receiver.Of<wire::Event>().size(), 58u);
}

TEST_F(RelayTest, SilentPeersAreDroppedAndThePeerLimitHolds) {
  RelayOptions options;
  options.maxPeers = 3;
  options.helloTimeoutSeconds = 2.0;
  StartRelay(options);
  // While the clock stands still, the two silent peers cannot run into the introduction deadline,
  // so they hold their slots for as long as the fourth peer is trying.
  advanceClock_ = false;
  RawPeer& talker = Introduced();
  RawPeer& silent1 = Connect();
  RawPeer& silent2 = Connect();
  ASSERT_TRUE(silent1.connected && silent2.connected);
  ASSERT_TRUE(RunUntil([&] { return relay_->ConnectedPeers() == 3u; }));

  // A fourth finds no slot: the relay does not answer, and it gives up.
  peers_.push_back(std::make_unique<RawPeer>(relay_->Port(), 200));
  // Not made with Connect, which expects an answer soon. This client gives up after 200 ms of real
  // time, so the wait has to sleep between frames.
  RawPeer& refused = *peers_.back();
  ASSERT_TRUE(RunUntil([&] { return refused.disconnected; }, 5000, true));
  EXPECT_FALSE(refused.connected);

  // Past the 2 s allowed for an introduction. The talker has been connected longer still, but it
  // has introduced itself and the deadline no longer concerns it.
  now_ += 2.5;
  ASSERT_TRUE(RunUntil([&] { return silent1.disconnected && silent2.disconnected; }));
  EXPECT_EQ(silent1.reason, proto::DisconnectReason::HelloTimeout);
  EXPECT_FALSE(talker.disconnected);
  ASSERT_TRUE(RunUntil([&] { return relay_->ConnectedPeers() == 1u; }));
  RawPeer& again = Connect();
  EXPECT_TRUE(again.connected) << "freed slots take new peers";
}

TEST_F(RelayTest, ABurstOfConnectionsFindsSlotsPastTheSpareWindow) {
  // ENet sees only the used slots plus a margin of the 4095 the relay has;
  // more new peers than the margin at once must still all get in, and slots
  // freed again must take new peers.
  constexpr std::size_t kBurst = 400;
  advanceClock_ = false;  // nobody introduces itself, and nobody is dropped for it
  // Each client allows 20 s of real time, so that a connection which takes some resends to get in
  // is not given up by the client itself while the burst is being worked off.
  for (std::size_t i = 0; i < kBurst; ++i) peers_.push_back(std::make_unique<RawPeer>(relay_->Port(), 20000));
  const auto allConnected = [&] {
    return std::all_of(peers_.begin(), peers_.end(), [](const auto& p) { return p->connected; });
  };
  ASSERT_TRUE(RunUntil(allConnected, 10000, true));
  ASSERT_TRUE(RunUntil([&] { return relay_->ConnectedPeers() == kBurst; }));

  for (auto& peer : peers_) peer->Disconnect();
  ASSERT_TRUE(RunUntil([&] { return relay_->ConnectedPeers() == 0u; }, 10000, true));
  // The old clients are removed only after the relay has counted down to 0, since they had to be
  // serviced until their disconnects were confirmed. References to them end here.
  peers_.clear();
  RawPeer& introduced = Introduced();
  EXPECT_TRUE(introduced.connected);
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 1);
}

TEST_F(RelayTest, EventsOverOnePassBoundWaitForTheNextPass) {
  RelayOptions options;
  // With two events a pass, the 30 events sent below need at least 15 passes. Were the rest of a
  // pass thrown away instead of kept, the receiver would never reach 30.
  options.maxEventsPerPoll = 2;
  StartRelay(options);
  RawPeer& sender = Introduced("v1", "room", true);
  RawPeer& receiver = Introduced("v1", "room");
  constexpr int kEvents = 30;
  for (int i = 0; i < kEvents; ++i) sender.Send(Event(0, {static_cast<std::uint8_t>(i)}));
  ASSERT_TRUE(RunUntil([&] { return receiver.Of<wire::Event>().size() == kEvents; }))
      << receiver.Of<wire::Event>().size() << " of " << kEvents << " arrived";
  const auto events = receiver.Of<wire::Event>();
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(events[i]->content()->Get(0), i) << "in the order sent";
}

TEST_F(RelayTest, ASlowReaderIsLetGoAndNeverDelaysOtherRooms) {
  RawPeer& sender = Introduced("v1", "slow", true);
  RawPeer& slow = Introduced("v1", "slow");
  RawPeer& a = Introduced("v1", "fair", true);
  RawPeer& b = Introduced("v1", "fair");
  slow.paused = true;

  // The sender sends far more reliably than the backlog bound; the other
  // room exchanges one reliable event per frame throughout.
  const Bytes big(1000, 0x42);
  int sentFair = 0;
  for (int frame = 0; frame < 200; ++frame) {
    // Some 4000 bytes a frame, about 800,000 over the loop, none of it acknowledged by the paused
    // reader. The relay has to hold it all for resending until its bound is reached.
    for (int i = 0; i < 4; ++i) sender.Send(Event(1, big));
    a.Send(Event(2, {static_cast<std::uint8_t>(sentFair++)}));
    Frame();
    // Each event of the other room arrives within a few passes of its sending.
    ASSERT_GE(static_cast<int>(b.Of<wire::Event>().size()), sentFair - 3) << "frame " << frame;
  }
  EXPECT_EQ(relay_->Counters().backlogDisconnects, 1u);
  ASSERT_TRUE(RunUntil([&] { return !sender.Of<wire::PlayerLeft>().empty(); }));
  EXPECT_FALSE(sender.disconnected) << "the sender is not to blame";
  // The sender and the two players of the other room; the slow reader no longer counts, although
  // it has not yet heard that it was let go.
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 3);
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(),
                          [](const std::string& l) { return l.find("wait to be sent") != std::string::npos; }));
  ASSERT_TRUE(RunUntil([&] { return static_cast<int>(b.Of<wire::Event>().size()) == sentFair; }));

  // Once it reads again it learns why it was let go.
  slow.paused = false;
  ASSERT_TRUE(RunUntil([&] { return slow.disconnected; }, 5000, true));
  EXPECT_EQ(slow.reason, proto::DisconnectReason::SendBacklog);
}

TEST_F(RelayTest, UnreliableEventsPastAPeersBoundInOnePassAreDroppedAndCounted) {
  RelayOptions options;
  options.maxUnreliableBytesPerPass = 8 * 1024;
  StartRelay(options);
  RawPeer& sender = Introduced("v1", "room", true);
  RawPeer& receiver = Introduced("v1", "room");
  constexpr int kEvents = 60;
  // These 60 payloads come to 60,000 bytes for one receiver, against a bound of 8192 a pass, so
  // they cannot all go out in the pass that reads them.
  for (int i = 0; i < kEvents; ++i) sender.Send(Event(0, Bytes(1000, 0x17)), false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all in the relay's socket before its next pass
  Settle(50);
  // The exact number dropped depends on how the datagrams fall into passes, so it is not fixed
  // here. What must hold is the sum: received plus dropped is 60.
  const auto dropped = relay_->Counters().unreliableDropped;
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(receiver.Of<wire::Event>().size() + dropped, static_cast<std::size_t>(kEvents))
      << "every event delivered or counted";
  EXPECT_FALSE(receiver.disconnected);

  // The bound is per pass: the next pass takes events again.
  sender.Send(Event(0, {1}), false);
  ASSERT_TRUE(RunUntil([&] { return receiver.Of<wire::Event>().size() + dropped == kEvents + 1u; }));
}

// A datagram sent with a plain socket, bypassing ENet.
void SendRawDatagram(std::uint16_t port, std::size_t bytes) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // A fatal assertion returns from the function it stands in, so this helper has to return void,
  // and a failure here does not stop the test that called it.
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const std::vector<char> data(bytes, 'x');
  EXPECT_EQ(sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes));
  close(fd);
}

TEST_F(RelayTest, DatagramsAreReadAndWrittenManyPerSystemCallInTheirOrder) {
  RawPeer& sender = Introduced("v1", "room", true);
  RawPeer& receiver = Introduced("v1", "room");
  Settle();
  // The counters run from the relay's start, so everything below is a difference from here. The
  // frames before it let the traffic of connecting and joining die down first.
  const auto before = relay_->SocketCounters();
  // More than any ENet peer could send: dropped without spoiling the read
  // it came in (ENet's own read fails the whole pass on it).
  SendRawDatagram(relay_->Port(), 6000);
  constexpr int kEvents = 40;  // one datagram each
  // Unreliable and flushed one at a time, so each event leaves in a datagram of its own.
  for (int i = 0; i < kEvents; ++i) sender.Send(Event(0, {static_cast<std::uint8_t>(i)}), false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all in the relay's socket before its pass
  // A bare pass instead of Frame: the clients are not serviced, so they add no datagrams of their
  // own between the two readings of the counters.
  relay_->Poll(0);
  const auto after = relay_->SocketCounters();
  EXPECT_EQ(after.truncatedDropped - before.truncatedDropped, 1u);
  // The 40 events and the oversized datagram, which counts as read although it is dropped.
  EXPECT_EQ(after.datagramsIn - before.datagramsIn, kEvents + 1u);
  EXPECT_EQ(after.receiveCalls - before.receiveCalls, 1u)
      << "one read took them all, and the short read said the socket was empty";
  EXPECT_GE(after.datagramsOut - before.datagramsOut, 1u);
  // ENet may pack several small events for one receiver into a datagram, so the number of
  // datagrams is left open; whatever goes out must leave in a single call.
  EXPECT_LE(after.sendCalls - before.sendCalls, 1u);

  ASSERT_TRUE(RunUntil([&] { return receiver.Of<wire::Event>().size() == kEvents; }));
  const auto events = receiver.Of<wire::Event>();
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(events[i]->content()->Get(0), i) << "in the order sent";
  EXPECT_FALSE(sender.disconnected);
}

TEST_F(RelayTest, ARelayPastTheBatchingTableIsServedPlainly) {
  // Fake sockets, numbered above what the test opens, take every place.
  relay_.reset();
  EXPECT_FALSE(BatchedSocket(100000).Batching()) << "sockets numbered past the lookup table are served plainly";
  std::vector<std::unique_ptr<BatchedSocket>> taken;
  // At most 200 numbers are tried, and the loop stops at the first that gets no place. The last
  // entry is thus the refused one, and each entry before it holds a place.
  for (int fd = 3800; fd < 4000; ++fd) {
    taken.push_back(std::make_unique<BatchedSocket>(fd));
    if (!taken.back()->Batching()) break;
  }
  ASSERT_FALSE(taken.back()->Batching()) << "the table is bounded";
  StartRelay();
  RawPeer& sender = Introduced("v1", "room", true);
  RawPeer& receiver = Introduced("v1", "room");
  sender.Send(Event(3, {1}), false);
  ASSERT_TRUE(RunUntil([&] { return receiver.Of<wire::Event>().size() == 1u; }));
  EXPECT_EQ(relay_->SocketCounters().receiveCalls, 0u) << "served by ENet's own calls";

  // A place let go is taken again.
  taken.front().reset();
  // 4000 is just past the numbers used by the loop, so it cannot be mistaken for a socket already
  // in the table; it can only get the place freed above.
  EXPECT_TRUE(BatchedSocket(4000).Batching());
}

TEST(RelayBurst, TwoThousandConnectionsAtOnceAllGetIn) {
  // The relay runs as it does in service, on a thread of its own. Every
  // client has a socket of its own, as players do, all connect at once, and
  // each gives up when not in within 5 s.
  constexpr std::size_t kBurst = 2000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Each client needs a descriptor, and the 100 on top leave room for the relay and whatever else
  // is open. A process may raise its soft limit only up to the hard one, so the limit may still be
  // too low afterwards, and the test is then skipped.
  if (files.rlim_cur < kBurst + 100) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kBurst + 100);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kBurst + 100) GTEST_SKIP() << "needs " << kBurst + 100 << " open files";
  RelayOptions options;
  options.listen = "127.0.0.1:0";
  Relay relay(options);
  ASSERT_TRUE(relay.Start()) << relay.Error();
  std::atomic<bool> stop{false};
  // From here the relay belongs to this thread until the join; the clients are driven by the
  // test's thread. No clock is set in the options, so the relay does not run on a simulated one.
  std::thread thread([&] { relay.Run(stop, 1); });

  proto::EnetLibrary enet;
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = relay.Port();
  std::vector<std::unique_ptr<ENetHost, proto::HostDeleter>> clients;
  for (std::size_t i = 0; i < kBurst; ++i) {
    clients.emplace_back(enet_host_create(nullptr, 1, proto::kChannelCount, 0, 0));
    ASSERT_TRUE(clients.back());
    ENetPeer* peer = enet_host_connect(clients.back().get(), &address, proto::kChannelCount, 0);
    ASSERT_NE(peer, nullptr);
    // With the minimum and maximum both at 5000 ms, resends cannot make a client give up any
    // earlier than that.
    enet_peer_timeout(peer, 0, 5000, 5000);
  }
  const Bytes hello = Hello();
  std::vector<int> outcome(kBurst, 0);  // 1 connected, 2 gave up
  std::size_t connected = 0, gaveUp = 0;
  // This ends without a deadline of its own, because a client that does not get in gives up after
  // its 5 s and is counted as well.
  while (connected + gaveUp < kBurst) {
    for (std::size_t i = 0; i < kBurst; ++i) {
      if (outcome[i] != 0) continue;
      ENetEvent event;
      // One call of service reads the socket, and check_events then hands out only what is already
      // queued. Each client so gets a short turn, and one busy client does not hold up the other
      // 1999.
      for (int r = enet_host_service(clients[i].get(), &event, 0); r > 0;
           r = enet_host_check_events(clients[i].get(), &event)) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
          outcome[i] = 1;
          ++connected;
          enet_peer_send(event.peer, proto::kReliableChannel,
                         enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
          enet_host_flush(clients[i].get());
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && outcome[i] == 0) {
          outcome[i] = 2;
          ++gaveUp;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      }
    }
  }
  EXPECT_EQ(connected, kBurst);
  EXPECT_EQ(gaveUp, 0u);
  // Run returns once it sees this. The thread must be joined before the function ends, since it
  // uses relay and stop, which live on this stack.
  stop = true;
  thread.join();
}

// Many peers on one ENet host, one socket, each in a room of its own.
class Crowd {
 public:
  // The names get their final number of elements before any address is taken: each ENet peer keeps
  // a pointer to its name, which would dangle if the vector grew later.
  Crowd(std::uint16_t port, std::size_t size) : names_(size) {
    host_.reset(enet_host_create(nullptr, size, proto::kChannelCount, 0, 0));
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    for (std::size_t i = 0; i < size; ++i) {
      // Names as long as allowed, so that the lists grow large.
      const std::string index = std::to_string(i);
      // The index is padded in front with r up to the full length: for index 37 that is
      // kMaxNameBytes - 2 times r, then 37. The names stay distinct because the digits at the end
      // differ.
      names_[i] = std::string(proto::kMaxNameBytes - index.size(), 'r') + index;
      ENetPeer* peer = enet_host_connect(host_.get(), &address, proto::kChannelCount, 0);
      peer->data = &names_[i];
    }
  }
  // Frame does not know of a Crowd, so a test has to call this itself while it waits.
  void Service() {
    ENetEvent event;
    while (enet_host_service(host_.get(), &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        ++connected;
        // Both go out as soon as this peer is connected, in this order on the reliable channel, so
        // the room is created by a peer already introduced. The name comes back from the pointer
        // stored with the peer.
        for (const Bytes& bytes : {Hello(), CreateRoom(static_cast<std::string*>(event.peer->data)->c_str())}) {
          enet_peer_send(event.peer, proto::kReliableChannel,
                         enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        }
      }
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    enet_host_flush(host_.get());
  }
  const std::vector<std::string>& Names() const { return names_; }
  std::size_t connected = 0;

 private:
  proto::EnetLibrary enet_;
  std::unique_ptr<ENetHost, proto::HostDeleter> host_;
  std::vector<std::string> names_;
};

TEST_F(RelayTest, ALongRoomListReachesTheLobbyInPieces) {
  // 900 rooms of long names make a list larger than ENet lets the relay send
  // in one packet.
  constexpr std::size_t kRooms = 900;
  advanceClock_ = false;
  RawPeer& early = Introduced();
  early.Send(JoinLobby());
  Crowd crowd(relay_->Port(), kRooms);
  ASSERT_TRUE(RunUntil(
      [&] {
        // The condition does work here: it is evaluated before every frame, so the crowd is
        // serviced as often as the relay.
        crowd.Service();
        return relay_->RoomsOnLabel("v1") == static_cast<int>(kRooms);
      },
      20000, true));
  RawPeer& late = Introduced();
  late.Send(JoinLobby());
  Settle();

  // The two watchers get the same rooms by different ways: the early one sees them appear bit by
  // bit while it waits in the lobby, the late one asks when all 900 exist.
  for (RawPeer* watcher : {&early, &late}) {
    const auto lists = watcher->Of<wire::RoomList>();
    ASSERT_FALSE(lists.empty());
    std::size_t start = 0;  // the latest full list and what was added since
    // A full list replaces what came before it, so the search keeps the last one. A list sent in
    // pieces continues in the messages after it, which are added to it below.
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (lists[i]->full()) start = i;
    }
    std::set<std::string> listed;
    for (std::size_t i = start; i < lists.size(); ++i) {
      for (const wire::RoomEntry* entry : *lists[i]->rooms()) {
        if (!entry->removed()) listed.insert(entry->name()->str());
      }
    }
    EXPECT_EQ(listed, std::set<std::string>(crowd.Names().begin(), crowd.Names().end()))
        << (watcher == &early ? "the early watcher" : "the late watcher");
  }
}

TEST_F(RelayTest, FiguresCountPlayersAndRoomsPerLabel) {
  RawPeer& a = Introduced("v1", "one", true);
  Introduced("v1", "two", true);
  Introduced("v1");
  Introduced("v2", "one", true);
  // The third player is in no room and still counts. The room "one" exists under both labels and
  // counts once under each, and a label nobody has used gives 0 instead of an error.
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 3);
  EXPECT_EQ(relay_->RoomsOnLabel("v1"), 2);
  EXPECT_EQ(relay_->PlayersOnLabel("v2"), 1);
  EXPECT_EQ(relay_->PlayersOnLabel("v3"), 0);
  a.Send(Message([](auto& fbb) { return wire::CreateStatsRequest(fbb); }));
  ASSERT_TRUE(RunUntil([&] { return !a.Of<wire::Stats>().empty(); }));
  EXPECT_EQ(a.Of<wire::Stats>()[0]->players_on_label(), 3);
  EXPECT_EQ(a.Of<wire::Stats>()[0]->rooms_on_label(), 2);

  a.Send(Message([](auto& fbb) { return wire::CreateLeaveRoom(fbb); }));
  ASSERT_TRUE(RunUntil([&] { return !a.Of<wire::RoomLeft>().empty(); }));
  EXPECT_EQ(relay_->RoomsOnLabel("v1"), 1) << "an empty room is removed";
}

TEST_F(RelayTest, ShutdownTellsEveryPeer) {
  RawPeer& a = Introduced("v1", "room", true);
  RawPeer& b = Introduced("v2");
  // One peer sits in a room and the other has only introduced itself, under another label, so the
  // goodbye must not depend on being in a room. The relay is stopped by now; the frames that
  // follow let the clients read it.
  relay_->Shutdown();
  ASSERT_TRUE(RunUntil([&] { return a.disconnected && b.disconnected; }));
  EXPECT_EQ(a.reason, proto::DisconnectReason::Shutdown);
  relay_->Poll(0);  // a stopped relay ignores polls
}

TEST_F(RelayTest, DrainingLetsRunningMatchesFinishUpToItsDeadline) {
  RelayOptions options;
  // The deadline is fixed when Drain is called, as the clock at that moment plus these 10 s.
  options.drainSeconds = 10;
  StartRelay(options);
  RawPeer& host = Introduced("v1", "match", true);
  RawPeer& guest = Introduced("v1", "match");
  Introduced("v1", "lone", true);  // a host still waiting for a partner plays no match
  Introduced("v1", "other", true);
  RawPeer& otherGuest = Introduced("v1", "other");
  EXPECT_TRUE(relay_->Ready());

  relay_->Drain();
  Frame();
  EXPECT_FALSE(relay_->Ready()) << "a draining relay takes no new players";
  EXPECT_FALSE(relay_->Drained()) << "two matches run";
  guest.Send(Message([](auto& fbb) { return wire::CreateLeaveRoom(fbb); }));
  // Kept to 200 frames, about 3.3 s for the relay, so that this wait alone cannot reach the 10 s
  // deadline and make the relay drained for the wrong reason.
  ASSERT_TRUE(RunUntil([&] { return !guest.Of<wire::RoomLeft>().empty(); }, 200));
  EXPECT_FALSE(relay_->Drained()) << "one match runs";
  // The last match may run up to the deadline, and no longer.
  advanceClock_ = false;
  // The frames since Drain have already used a little of the 10 s, and together with these 9.9 s
  // they must stay below it. Steps added above may therefore take less than 0.1 s, which is under
  // six frames.
  now_ += 9.9;
  Frame();
  EXPECT_FALSE(relay_->Drained());
  // Now at least 10.1 s have passed since Drain. Drained reads the clock itself, so no further
  // pass is needed for it to turn true, even with two players still in a room.
  now_ += 0.2;
  EXPECT_TRUE(relay_->Drained());
  EXPECT_TRUE(otherGuest.Of<wire::RoomLeft>().empty() && !otherGuest.disconnected && !host.disconnected)
      << "draining itself ends no match";
}

}  // namespace
}  // namespace relay

// ---------------------------------------------------------------- the program

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace relay {
namespace {

TEST(RelayProgram, PrintsWhereItListensAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The program's standard output becomes the writing end of the pipe, and its copy of the reading
  // end is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = RELAY_PROGRAM;
  std::vector<char*> argv{program.data(), const_cast<char*>("--listen"), const_cast<char*>("127.0.0.1:0"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own writing end: as long as it is open, the read below would wait
  // forever instead of seeing the end of the pipe if the program ended without printing.
  close(out[1]);

  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  ASSERT_TRUE(line.starts_with("listening 127.0.0.1:")) << line;
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  EXPECT_GT(port, 0);

  // It answers a connection on that port.
  RawPeer peer(static_cast<std::uint16_t>(port));
  for (int i = 0; i < 2000 && !peer.connected; ++i) {
    peer.Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(peer.connected);

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // False if the signal itself had ended the process, so the program has to catch SIGTERM and
  // return 0 of its own accord.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace relay

// ---------------------------------------------------------------- tickets

namespace relay {
namespace {

TEST(Ticket, OnlyTheRegionsUntouchedTicketOpens) {
  TicketGrant grant;
  grant.node = "node-2";
  grant.label = "v1";
  grant.operation = realtime::wire::TicketOperation::JoinRoom;
  grant.room = "room-1";
  // Twelve seconds into 1970, long expired, and the ticket still opens below. OpenTicket checks
  // the signature only; the expiry is compared by RedeemTicket.
  grant.expiresMs = 12345;
  grant.nonce = 7;
  const std::string secret = "sixteen-bytes-or-more";
  const SignedTicket ticket = SignTicket(grant, secret);

  const auto opened = OpenTicket(ticket.bytes, ticket.mac, secret);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->node, "node-2");
  EXPECT_EQ(opened->room, "room-1");
  EXPECT_EQ(opened->expiresMs, 12345u);

  SignedTicket tampered = ticket;
  // A single bit in the middle is enough: the signature covers all the bytes.
  tampered.bytes[tampered.bytes.size() / 2] ^= 1;
  SignedTicket cut = ticket;
  cut.mac.pop_back();
  EXPECT_FALSE(OpenTicket(tampered.bytes, tampered.mac, secret)) << "changed bytes";
  EXPECT_FALSE(OpenTicket(cut.bytes, cut.mac, secret)) << "a shortened signature";
  EXPECT_FALSE(OpenTicket(ticket.bytes, ticket.mac, "another-region-secret")) << "another region's secret";
}

// ---------------------------------------------------------------- coming back into a match

Bytes Rejoin(const Bytes& token, int playerId, const char* label = "v1") {
  // Takes the place of the introduction as the first message of a new connection, which is why it
  // carries the label itself. An empty token is sent as it is, for the refusal test.
  return Message([&](auto& fbb) { return wire::CreateRejoinDirect(fbb, label, playerId, &token); });
}

// The newest token counts, since a new one is handed out whenever the seat is taken. Empty when
// none has come yet, so that tests can wait on it.
Bytes TokenOf(const RawPeer& peer) {
  const auto tokens = peer.Of<wire::SeatToken>();
  if (tokens.empty() || tokens.back()->token() == nullptr) return {};
  return {tokens.back()->token()->begin(), tokens.back()->token()->end()};
}

// Needs a Welcome to have arrived already; after a rejoin, the one on the new connection is read.
int IdOf(const RawPeer& peer) { return peer.Of<wire::Welcome>().back()->player_id(); }

// The master's link dies mid-match; a new connection with its seat token
// takes the same seat back (id, place, master role) before the relay has even
// noticed, and the other player sees nothing of it but a silence.
TEST_F(RelayTest, APlayerWhoseLinkDiedTakesItsSeatBackWithItsToken) {
  RawPeer& host = Introduced("v1", "match", true);
  RawPeer& guest = Introduced("v1", "match");
  ASSERT_TRUE(RunUntil([&] { return !TokenOf(host).empty() && !TokenOf(guest).empty(); }));
  const Bytes token = TokenOf(host);
  EXPECT_EQ(token.size(), 16u);
  EXPECT_NE(token, TokenOf(guest));
  EXPECT_EQ(host.Of<wire::SeatToken>().back()->window_ms(), 10000u);
  const int hostId = IdOf(host);

  // Nothing tells the relay of this, so it still holds the old connection when the new one asks
  // for the seat.
  host.Drop();
  RawPeer& back = Connect();
  back.Send(Rejoin(token, hostId));
  ASSERT_TRUE(RunUntil([&] { return !back.Of<wire::RoomJoined>().empty() && !TokenOf(back).empty(); }));
  EXPECT_EQ(IdOf(back), hostId);
  const auto* joined = back.Of<wire::RoomJoined>().back();
  EXPECT_FALSE(joined->created());
  EXPECT_EQ(joined->name()->str(), "match");
  EXPECT_EQ(joined->master_id(), hostId) << "the master role came back with the seat";
  // The same serial as the guest's shows that it is the room that was there before, not a new one
  // of the same name.
  EXPECT_EQ(joined->serial(), guest.Of<wire::RoomJoined>()[0]->serial());
  ASSERT_EQ(joined->players()->size(), 2u);
  EXPECT_NE(TokenOf(back), token) << "each seat taken gets a fresh token";

  back.Send(Event(3, {1}));
  guest.Send(Event(4, {2}));
  ASSERT_TRUE(RunUntil([&] { return !guest.Of<wire::Event>().empty() && !back.Of<wire::Event>().empty(); }));
  EXPECT_EQ(guest.Of<wire::Event>()[0]->sender(), hostId);
  EXPECT_TRUE(guest.Of<wire::PlayerLeft>().empty());
  EXPECT_TRUE(guest.Of<wire::PlayerEntered>().empty());
  EXPECT_TRUE(guest.Of<wire::MasterSwitched>().empty());
  EXPECT_EQ(relay_->Counters().rejoins, 1u);
  // The new connection replaces the old one in the count; were the dead one still counted, this
  // would be 3.
  EXPECT_EQ(relay_->PlayersOnLabel("v1"), 2);
  for (const std::string& line : log_)
    EXPECT_EQ(line.find(std::string(token.begin(), token.end())), std::string::npos) << "the token is never logged";
}

// Only the right token, under its own label and for its own seat, brings a
// player back; every other attempt is refused and leaves the seat's player alone.
TEST_F(RelayTest, AForgedOrAnotherPlayersTokenIsRefused) {
  RawPeer& host = Introduced("v1", "match", true);
  RawPeer& guest = Introduced("v1", "match");
  RawPeer& stranger = Introduced("v1", "elsewhere", true);
  ASSERT_TRUE(
      RunUntil([&] { return !TokenOf(host).empty() && !TokenOf(guest).empty() && !TokenOf(stranger).empty(); }));
  const int hostId = IdOf(host), guestId = IdOf(guest);
  host.Drop();
  // The real token with one bit changed, so that its length is right and only its value is wrong.
  Bytes forged = TokenOf(host);
  forged[0] ^= 1;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Most entries spoil one part of a good request: the token, the seat's id or the label. The
  // tokens of the guest and the stranger are genuine, which shows that a valid token is bound to
  // its own seat.
  const std::vector<Case> cases = {
      {"a made-up token", Rejoin(forged, hostId)},
      {"a short token", Rejoin(Bytes(3, 1), hostId)},
      {"no token", Rejoin({}, hostId)},
      {"the other player's token for this seat", Rejoin(TokenOf(guest), hostId)},
      {"another room's token for this seat", Rejoin(TokenOf(stranger), hostId)},
      {"the right token for another seat", Rejoin(TokenOf(host), guestId)},
      {"the right token under another label", Rejoin(TokenOf(host), hostId, "v2")},
  };
  std::uint64_t refused = 0;
  for (const Case& c : cases) {
    RawPeer& bad = Connect();
    bad.Send(c.bytes);
    ASSERT_TRUE(RunUntil([&] { return bad.disconnected; })) << c.what;
    EXPECT_EQ(bad.reason, proto::DisconnectReason::RejoinRefused) << c.what;
    // A refusal is told twice, as a failed operation and as the reason of the disconnect. No
    // Welcome may come before it, since the peer was never let in.
    ASSERT_EQ(bad.Of<wire::OperationFailed>().size(), 1u) << c.what;
    EXPECT_EQ(bad.Of<wire::OperationFailed>()[0]->operation(), wire::Operation::Rejoin);
    EXPECT_EQ(bad.Of<wire::OperationFailed>()[0]->code(), static_cast<std::int16_t>(proto::ErrorCode::NoSeatKept));
    EXPECT_TRUE(bad.Of<wire::Welcome>().empty()) << c.what;
    EXPECT_EQ(relay_->Counters().rejoinsRefused, ++refused) << c.what;
  }
  EXPECT_FALSE(guest.disconnected);
  EXPECT_FALSE(stranger.disconnected);
  // The seat is still there for its own player.
  RawPeer& back = Connect();
  // Seven refused attempts, two of them with this very token, must not have used it up.
  back.Send(Rejoin(TokenOf(host), hostId));
  ASSERT_TRUE(RunUntil([&] { return !back.Of<wire::RoomJoined>().empty(); }));
}

// A seat is kept for the window from when its player was last heard; then it
// is given up: the others learn the player left (and who is master now), and
// its token no longer brings anyone back. A player alone in its room, or one
// that says goodbye, keeps no seat at all.
TEST_F(RelayTest, ASeatIsGivenUpOnceTheRejoinWindowIsOver) {
  RelayOptions options;
  options.rejoinSeconds = 1.5;  // well past ENet's pings, which a live player answers
  StartRelay(options);
  RawPeer& host = Introduced("v1", "match", true);
  RawPeer& guest = Introduced("v1", "match");
  ASSERT_TRUE(RunUntil([&] { return !TokenOf(host).empty(); }));
  const Bytes token = TokenOf(host);
  const int hostId = IdOf(host);
  host.Drop();
  // ENet's own time-out is far off; the relay lets the silent player go by itself.
  ASSERT_TRUE(RunUntil([&] { return !guest.Of<wire::PlayerLeft>().empty(); }, 20000, true));
  EXPECT_EQ(guest.Of<wire::PlayerLeft>()[0]->id(), hostId);
  ASSERT_TRUE(RunUntil([&] { return !guest.Of<wire::MasterSwitched>().empty(); }));
  EXPECT_EQ(guest.Of<wire::MasterSwitched>()[0]->master_id(), IdOf(guest));
  // Counted for the host, whose seat was held while the guest stayed in the room. The count must
  // remain 1 through the rest of the test.
  EXPECT_EQ(relay_->Counters().seatsKept, 1u);
  RawPeer& late = Connect();
  late.Send(Rejoin(token, hostId));
  ASSERT_TRUE(RunUntil([&] { return late.disconnected; }));
  EXPECT_EQ(late.reason, proto::DisconnectReason::RejoinRefused);

  // Saying goodbye is leaving: the other player hears of it at once.
  RawPeer& third = Introduced("v1", "match");
  // With its token in hand the third player has a seat that could be kept, so the unchanged count
  // below is due to its goodbye and not to a seat it never had.
  ASSERT_TRUE(RunUntil([&] { return !TokenOf(third).empty(); }));
  third.Disconnect(proto::DisconnectReason::ClientLeaving);
  // The first of the two was the host, given up when its window ended; the second is the player
  // that has just said goodbye.
  ASSERT_TRUE(RunUntil([&] { return guest.Of<wire::PlayerLeft>().size() == 2; }));
  EXPECT_EQ(relay_->Counters().seatsKept, 1u);
  // Alone in its room, a dropped player's room goes with it.
  guest.Drop();
  ASSERT_TRUE(RunUntil([&] { return relay_->RoomsOnLabel("v1") == 0; }, 20000, true));
  EXPECT_EQ(relay_->Counters().seatsKept, 1u);
}

}  // namespace
}  // namespace relay
