/*
 * Checks the protocol helpers from outside: the verifier on good, damaged and bit-flipped buffers,
 * the name and address rules at their limits, and the ping spreading over real ENet connections.
 * The buffers are built with the same Finish helper that frames real messages, except where a case
 * needs an envelope that Finish cannot make. The ping test runs a client and a server host in one
 * thread, so it has to service both in turn for the handshakes to complete.
 */
#include "realtime/Protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace realtime::protocol {
namespace {

// Copies the finished buffer out, so the bytes outlive the builder and can be damaged freely.
std::vector<std::uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& fbb) {
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

std::vector<std::uint8_t> HelloBytes() {
  flatbuffers::FlatBufferBuilder fbb;
  Finish(fbb, wire::CreateHelloDirect(fbb, "label", "nick"));
  return Bytes(fbb);
}

TEST(ProtocolVerify, AcceptsAWellFormedEnvelopeAndReadsIt) {
  const auto bytes = HelloBytes();
  const wire::Envelope* envelope = Verify(bytes);
  ASSERT_NE(envelope, nullptr);
  ASSERT_EQ(envelope->body_type(), wire::Body::Hello);
  EXPECT_EQ(envelope->body_as_Hello()->label()->str(), "label");
}

TEST(ProtocolVerify, RefusesDamagedBuffers) {
  const auto good = HelloBytes();
  std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {1, 2, 3},
      std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),  // truncated
      std::vector<std::uint8_t>(64, 0xff),                                      // offsets out of range
  };
  // Root offset pointing past the end.
  auto pastEnd = good;
  // The root offset is stored in little-endian order, so changing its first byte makes it at least
  // 240, more than this short message holds.
  pastEnd[0] = 0xf0;
  bad.push_back(pastEnd);
  // An envelope without a body, and one with a body type the schema does not know.
  {
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(wire::CreateEnvelope(fbb));
    bad.push_back(Bytes(fbb));
  }
  {
    flatbuffers::FlatBufferBuilder fbb;
    const auto hello = wire::CreateHelloDirect(fbb, "l", "n");
    // Finish takes the type from the body's C++ type, so an unknown value has to be cast in by
    // hand.
    fbb.Finish(wire::CreateEnvelope(fbb, static_cast<wire::Body>(200), hello.Union()));
    bad.push_back(Bytes(fbb));
  }
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(Verify(bad[i]), nullptr) << "case " << i;
  }
}

TEST(ProtocolVerify, EveryFlippedByteOfAMessageIsRefusedOrReadable) {
  // Whatever the verifier lets through must be safe to read.
  flatbuffers::FlatBufferBuilder fbb;
  std::vector<flatbuffers::Offset<wire::PlayerEntry>> players{wire::CreatePlayerEntryDirect(fbb, 1, "a"),
                                                              wire::CreatePlayerEntryDirect(fbb, 2, "b")};
  Finish(fbb, wire::CreateRoomJoinedDirect(fbb, true, 7, "room", 2, true, true, 1, &players));
  const auto good = Bytes(fbb);
  for (std::size_t i = 0; i < good.size(); ++i) {
    // The three masks flip the lowest bit, the highest bit and the whole byte, which moves offsets
    // and sizes by a little and by a lot.
    for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
      auto bytes = good;
      bytes[i] ^= flip;
      const wire::Envelope* envelope = Verify(bytes);
      // A flip may hit the type field and leave a readable envelope of another kind; only
      // RoomJoined is read further.
      if (envelope == nullptr || envelope->body_type() != wire::Body::RoomJoined) continue;
      const auto* joined = envelope->body_as_RoomJoined();
      // Optional fields can vanish when a flip changes the table's layout, hence the null checks.
      // Adding up the sizes makes the test follow each string, and their sum must stay below the
      // buffer's size.
      std::size_t total = joined->name() ? joined->name()->size() : 0;
      if (joined->players()) {
        for (const auto* p : *joined->players()) total += p->nickname() ? p->nickname()->size() : 0;
      }
      EXPECT_LT(total, bytes.size());
    }
  }
}

TEST(ProtocolNames, BoundsAndCharacters) {
  EXPECT_TRUE(IsValidName("room-1"));
  EXPECT_TRUE(IsValidName(std::string(kMaxNameBytes, 'x')));
  EXPECT_FALSE(IsValidName(""));
  EXPECT_FALSE(IsValidName(std::string(kMaxNameBytes + 1, 'x')));
  EXPECT_FALSE(IsValidName("tab\there"));
  // The explicit length of 5 keeps the embedded zero byte; built from the plain literal, the
  // string would end at "nul" and be a valid name.
  EXPECT_FALSE(IsValidName(std::string("nul\0x", 5)));
}

TEST(ProtocolAddress, ParsesHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:5070", true, 5070}, {"127.0.0.1:0", true, 0},    {"localhost:9", true, 9},
      {"127.0.0.1", false, 0},        {":80", false, 0},           {"127.0.0.1:", false, 0},
      {"127.0.0.1:65536", false, 0},  {"127.0.0.1:12x", false, 0}, {"127.0.0.1:-1", false, 0},
  };
  // The refused cases cover a missing port, an empty host, an empty port, one past 65535, trailing
  // text and a sign.
  for (const Case& c : cases) {
    const auto address = ParseAddress(c.text);
    EXPECT_EQ(address.has_value(), c.ok) << c.text;
    if (address && c.ok) {
      EXPECT_EQ(address->port, c.port) << c.text;
    }
  }
  EXPECT_EQ(FormatAddress(*ParseAddress("127.0.0.1:5070")), "127.0.0.1:5070");
}

// Connections a host makes together get consecutive ids; their ping intervals
// must still differ (else they ping in step), stay near ENet's 500 ms, and be
// the same on the connecting and the accepting end.
TEST(ProtocolPings, ConnectionsMadeTogetherPingOnIntervalsOfTheirOwn) {
  // Declared before the hosts, so it is destroyed after them: ENet must stay initialized until
  // both hosts are gone.
  EnetLibrary enet;
  ASSERT_TRUE(enet.ok());
  ENetAddress any{};
  enet_address_set_host(&any, "127.0.0.1");
  // The port is left at 0, so the system picks a free one and ENet stores it in server->address,
  // which the client then connects to. Both hosts have 64 peer slots for the 40 connections.
  std::unique_ptr<ENetHost, HostDeleter> server(enet_host_create(&any, 64, 2, 0, 0));
  std::unique_ptr<ENetHost, HostDeleter> client(enet_host_create(nullptr, 64, 2, 0, 0));
  ASSERT_TRUE(server && client);
  std::vector<ENetPeer*> outgoing;
  for (int i = 0; i < 40; ++i) {
    ENetPeer* peer = enet_host_connect(client.get(), &server->address, 2, 0);
    ASSERT_NE(peer, nullptr);
    SpreadPings(*peer);
    outgoing.push_back(peer);
  }
  std::set<enet_uint32> intervals;
  for (const ENetPeer* peer : outgoing) {
    EXPECT_GE(peer->pingInterval, 400u);
    EXPECT_LT(peer->pingInterval, 600u);
    intervals.insert(peer->pingInterval);
  }
  // 40 connections share 200 possible intervals, so a few may coincide; up to ten repeats are
  // tolerated.
  EXPECT_GE(intervals.size(), 30u);

  std::set<enet_uint32> accepted;
  std::size_t connects = 0;
  ENetEvent event;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline turns a handshake that never completes into a failed count below instead of a
  // hang.
  while (connects < outgoing.size() && std::chrono::steady_clock::now() < until) {
    while (enet_host_service(client.get(), &event, 0) > 0) {
    }
    // Only the server waits, 1 ms at a time, which keeps the loop from spinning while the client
    // is polled without waiting.
    while (enet_host_service(server.get(), &event, 1) > 0) {
      if (event.type != ENET_EVENT_TYPE_CONNECT) continue;
      SpreadPings(*event.peer);
      ++connects;
      accepted.insert(event.peer->pingInterval);
    }
  }
  EXPECT_EQ(connects, outgoing.size());
  // The connection id travels in ENet's connect request, so both ends hash the same number and the
  // two sets must match exactly.
  EXPECT_EQ(accepted, intervals);
}

}  // namespace
}  // namespace realtime::protocol
