#pragma once
// The wire protocol shared by RealtimeClient and the relay: limits, codes,
// the verifier and the helpers that frame one message per ENet packet.
// Servers link this part only (target realtime_protocol).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <enet/enet.h>

#include "realtime/RealtimeProtocol_generated.h"

namespace realtime::protocol {

// Control messages and reliable events share channel 0 so that an event
// sent before a leave request is relayed before the leave takes effect.
inline constexpr std::uint8_t kReliableChannel = 0;
inline constexpr std::uint8_t kUnreliableChannel = 1;
inline constexpr std::size_t kChannelCount = 2;

inline constexpr std::size_t kMaxNameBytes = 64;  // labels, nicknames, room names
// An unreliable event must fit one datagram: ENet would otherwise send its
// fragments reliably. 1200 leaves room for the envelope under ENet's MTU.
inline constexpr std::size_t kMaxUnreliableContent = 1200;
inline constexpr std::size_t kMaxReliableContent = 64 * 1024;
inline constexpr std::size_t kMaxUnreliablePacket = kMaxUnreliableContent + 128;
inline constexpr std::size_t kMaxClientPacket = kMaxReliableContent + 1024;
// A full room list is the largest thing the relay sends.
inline constexpr std::size_t kMaxListedRooms = 1000;
inline constexpr std::size_t kMaxServerPacket = 1024 * 1024;
inline constexpr std::uint8_t kFirstReservedEventCode = 200;  // 0..199 belong to the game

// Sent as the ENet disconnect data so that the other side can say why.
enum class DisconnectReason : std::uint32_t {
  None = 0,
  ProtocolViolation = 1,  // malformed, oversized or out-of-order message
  Shutdown = 2,           // the relay is stopping
  HelloTimeout = 3,       // connected but never introduced itself
  ClientLeaving = 4,      // the client disconnects on purpose
  SendBacklog = 5,        // it took in too little of what the relay sent it
  RejoinRefused = 6,      // no seat is kept for that token (unknown, expired, or its room is gone)
  SeatTakenBack = 7,      // a newer connection took this one's seat with its token
  Silent = 8,             // a player in a match sent nothing for the whole rejoin window
};

// Codes of refused room operations, carried in OperationFailed.
enum class ErrorCode : std::int16_t {
  RoomNameTaken = 1,
  RoomNotFound = 2,
  RoomClosed = 3,
  RoomFull = 4,
  NoRoomAvailable = 5,
  AlreadyInRoom = 6,
  InvalidRoomName = 7,
  DirectoryUnavailable = 8,  // a region's relay could not claim a chosen room name
  NoSeatKept = 9,            // a rejoin whose token names no seat kept on this node
  TooManySpectators = 10,     // the match has as many spectators as it takes
};

// Spectators of one room's match at most, and the frames a room's match log
// keeps at most: 256 KiB of words, more than the longest match the rules
// allow (nine rounds of 99 s), over 20 minutes at 50 frames a second.
inline constexpr std::size_t kMaxSpectators = 16;
inline constexpr std::size_t kMaxLoggedFrames = 1u << 16;
inline constexpr std::size_t kMaxMatchSetupBytes = 4096;

std::string_view ErrorMessage(ErrorCode code);

// True for a name of 1..kMaxNameBytes bytes without control characters.
bool IsValidName(std::string_view name);

// Runs the FlatBuffers verifier over a received buffer; null unless the
// buffer is a well-formed Envelope with a known body. The result points
// into bytes and lives as long as they do.
const wire::Envelope* Verify(std::span<const std::uint8_t> bytes);

template <class T>
void Finish(flatbuffers::FlatBufferBuilder& fbb, flatbuffers::Offset<T> body) {
  fbb.Finish(wire::CreateEnvelope(fbb, wire::BodyTraits<T>::enum_value, body.Union()));
}

// Copies the finished buffer into a new ENet packet and queues it for peer.
// ENet owns the packet once queued; on failure it is freed here.
bool Send(ENetPeer* peer, const flatbuffers::FlatBufferBuilder& fbb, bool reliable);

// Queues an already-made packet for several peers; the packet is freed when
// no peer took it.
void Broadcast(std::span<ENetPeer* const> peers, ENetPacket* packet, bool reliable);

ENetPacket* MakePacket(const flatbuffers::FlatBufferBuilder& fbb, bool reliable);

// "host:port" with a numeric or resolvable host; nullopt when unusable.
std::optional<ENetAddress> ParseAddress(std::string_view text);
std::string FormatAddress(const ENetAddress& address);

// enet_initialize / enet_deinitialize for the lifetime of an owner.
class EnetLibrary {
 public:
  EnetLibrary();
  ~EnetLibrary();
  EnetLibrary(const EnetLibrary&) = delete;
  EnetLibrary& operator=(const EnetLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// ENet pings a connection it has heard no acknowledgement on for a ping
// interval. Connections made together (a relay's players coming back after a
// restart, say) would otherwise ping in step for ever: the acknowledgements of
// one burst come back in one pass and start every next interval at the same
// moment, and each burst of pings delays the events beside it. Each
// connection takes its own interval instead, from its connection id, spread
// over 400-600 ms around ENet's 500 so that the pings cost what they did.
// Called on both ends once the peer exists (after enet_host_connect, or on
// the connect event).
void SpreadPings(ENetPeer& peer);

struct HostDeleter {
  void operator()(ENetHost* host) const { enet_host_destroy(host); }
};

}  // namespace realtime::protocol
