/*
 * Turns wire messages and addresses into checked values and back, and frames one message as one
 * ENet packet. Outgoing data goes from a finished FlatBuffer through MakePacket to Send or
 * Broadcast, which pick the channel from the reliable flag and settle who frees the packet.
 * Incoming bytes must pass Verify before a field is read. The functions keep no state between
 * calls; only EnetLibrary holds some, and it must outlive the ENet hosts made under it.
 */
#include "realtime/Protocol.h"

#include <charconv>

namespace realtime::protocol {

std::string_view ErrorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::RoomNameTaken: return "A room with this name already exists";
    case ErrorCode::RoomNotFound: return "No room with this name exists";
    case ErrorCode::RoomClosed: return "The room is closed";
    case ErrorCode::RoomFull: return "The room is full";
    case ErrorCode::NoRoomAvailable: return "No open room with space was found";
    case ErrorCode::AlreadyInRoom: return "Already in a room";
    case ErrorCode::InvalidRoomName: return "The room name is not valid";
    case ErrorCode::DirectoryUnavailable:
      return "The room name cannot be claimed now: the region's directory is out of reach (a room without a name can "
             "be created)";
    case ErrorCode::NoSeatKept: return "No seat is kept for this player: the match is over or the token is not valid";
    case ErrorCode::TooManySpectators: return "The match has as many spectators as it takes";
  }
  return "Unknown error";
}

bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would compare below
  // 0x20 and be refused.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

const wire::Envelope* Verify(std::span<const std::uint8_t> bytes) {
  // The lower bound leaves room for the root offset, which is the first thing read from the
  // buffer.
  if (bytes.size() < sizeof(flatbuffers::uoffset_t) || bytes.size() > kMaxServerPacket) return nullptr;
  // Depth and table bounds keep the verifier's own work small on hostile input.
  flatbuffers::Verifier verifier(bytes.data(), bytes.size(), /*max_depth=*/16, /*max_tables=*/4 * kMaxListedRooms);
  if (!wire::VerifyEnvelopeBuffer(verifier)) return nullptr;
  const auto* envelope = wire::GetEnvelope(bytes.data());
  const auto type = envelope->body_type();
  // The generated verifier accepts a union type it does not know, so the body type is checked
  // again here.
  if (type == wire::Body::NONE || type > wire::Body::MAX || envelope->body() == nullptr) return nullptr;
  return envelope;
}

ENetPacket* MakePacket(const flatbuffers::FlatBufferBuilder& fbb, bool reliable) {
  return enet_packet_create(fbb.GetBufferPointer(), fbb.GetSize(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
}

bool Send(ENetPeer* peer, const flatbuffers::FlatBufferBuilder& fbb, bool reliable) {
  ENetPacket* packet = MakePacket(fbb, reliable);
  if (packet == nullptr) return false;
  // ENet takes ownership only when the call returns 0; after a refusal the packet still belongs to
  // this function.
  if (enet_peer_send(peer, reliable ? kReliableChannel : kUnreliableChannel, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

void Broadcast(std::span<ENetPeer* const> peers, ENetPacket* packet, bool reliable) {
  if (packet == nullptr) return;
  for (ENetPeer* peer : peers) {
    // The result can be ignored because a refused send adds no reference, which the count below
    // then shows.
    enet_peer_send(peer, reliable ? kReliableChannel : kUnreliableChannel, packet);
  }
  // ENet counts references per queued send; a packet nobody took is ours.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

std::optional<ENetAddress> ParseAddress(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string host(text.substr(0, colon));
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // Comparing end refuses trailing text: "12x" parses as 12 but stops at the x. "-1" fails because
  // an unsigned parse takes no sign.
  if (ec != std::errc{} || end != portText.data() + portText.size() || portText.empty() || port > 65535) {
    return std::nullopt;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, host.c_str()) != 0) return std::nullopt;
  address.port = static_cast<enet_uint16>(port);
  return address;
}

std::string FormatAddress(const ENetAddress& address) {
  char host[64] = {};
  if (enet_address_get_host_ip(&address, host, sizeof host) != 0) return "?:" + std::to_string(address.port);
  return std::string(host) + ":" + std::to_string(address.port);
}

void SpreadPings(ENetPeer& peer) {
  constexpr enet_uint32 kShortestMs = 400;
  constexpr enet_uint32 kSpreadMs = 200;
  // Ids from one host are consecutive: a multiplicative hash scatters them.
  const enet_uint32 mixed = peer.connectID * 2654435761u;
  // The shifted value modulo 200 is 0 to 199, so intervals run from 400 to 599 ms. Id 1 gives
  // 40503, hence 503 ms; id 2 gives 15470, hence 470 ms.
  enet_peer_ping_interval(&peer, kShortestMs + (mixed >> 16) % kSpreadMs);
}

EnetLibrary::EnetLibrary() : ok_(enet_initialize() == 0) {}
EnetLibrary::~EnetLibrary() {
  if (ok_) enet_deinitialize();
}

}  // namespace realtime::protocol
