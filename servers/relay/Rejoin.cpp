#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/Assert.h"
#include "relay/Relay.h"

// Coming back into a match. Every player that takes a seat in a room gets a
// seat token, a random secret of its own. When its connection is lost while
// another player is in the room, the relay keeps the seat (its player id,
// its nickname, its place and the master role) for rejoinSeconds after it
// was last heard from, and tells the others nothing: for them the player is
// only silent. A new connection that opens with Rejoin and the token takes
// the seat back, and the match goes on where the players' own netcode left
// it (each side repeats what the other has not acknowledged). Once the time
// is up the seat is given up, and the others learn that the player left, as
// when a connection ends today.
//
// The relay keeps only a hash of each token, never logs one, and hands a
// fresh token out with every seat taken, a taken back one included.
namespace relay {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;

namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr double kSeatCheckInterval = 0.25;  // seconds between looks at the kept seats

enet_uint32 Reason(proto::DisconnectReason reason) { return static_cast<enet_uint32>(reason); }

// The key a token is kept under: its SHA-256, as raw bytes.
std::optional<std::string> SeatKey(const std::uint8_t* token, std::size_t size) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(token, size, digest.data(), &length, EVP_sha256(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

}  // namespace

double Relay::SilentSeconds(const ENetPeer& enet) const {
  // ENet's milliseconds wrap; a receive stamped after the pass began counts as now.
  const enet_uint32 since = host_->serviceTime - enet.lastReceiveTime;
  return since >= 86400000U ? 0.0 : since / 1000.0;
}

void Relay::GiveSeatToken(Peer& peer, Room& room) {
  if (options_.rejoinSeconds <= 0) return;
  ForgetSeat(peer);
  std::array<std::uint8_t, kTokenBytes> token{};
  std::optional<std::string> key;
  if (RAND_bytes(token.data(), static_cast<int>(token.size())) == 1) key = SeatKey(token.data(), token.size());
  if (!key) {
    Log("no random bytes for a seat token: player " + std::to_string(peer.id) + " cannot take its seat back");
    return;
  }
  Seat seat;
  seat.label = peer.label->name;
  seat.room = room.serial;
  seat.playerId = peer.id;
  seat.enet = peer.enet;
  seats_[*key] = std::move(seat);
  peer.seatKey = *key;
  fbb_.Clear();
  const auto bytes = fbb_.CreateVector(token.data(), token.size());
  const auto windowMs = static_cast<std::uint32_t>(std::lround(std::min(options_.rejoinSeconds, 3600.0) * 1000));
  // A node's entry hands a new connection to any of its relays: the player
  // comes back at this relay's own address instead.
  const auto address = entry_ && options_.region ? fbb_.CreateString(options_.region->directory.publicAddress) : 0;
  proto::Finish(fbb_, wire::CreateSeatToken(fbb_, bytes, windowMs, address));
  Deliver(peer.enet, true);
}

void Relay::ForgetSeat(Peer& peer) {
  if (peer.seatKey.empty()) return;
  seats_.erase(peer.seatKey);
  peer.seatKey.clear();
}

bool Relay::KeepSeat(Peer& peer) {
  if (peer.seatKey.empty() || peer.room == nullptr) return false;
  auto it = seats_.find(peer.seatKey);
  Room& room = *peer.room;
  // Alone in its room, a player has no match to come back to: the room goes, as it always did.
  if (it == seats_.end() || room.members.size() < 2) return false;
  Seat& seat = it->second;
  seat.enet = nullptr;
  seat.nickname = peer.nickname;
  seat.master = room.master == &peer;
  // The window runs from the moment the player was last heard from, however
  // late ENet noticed the loss.
  seat.keptUntil = Now() + std::max(0.0, options_.rejoinSeconds - SilentSeconds(*peer.enet));
  std::erase(room.members, &peer);
  ++room.kept;
  if (seat.master) room.master = nullptr;
  peer.room = nullptr;
  peer.seatKey.clear();
  ++counters_.seatsKept;
  Log("keeping the seat of player " + std::to_string(peer.id) + " in room " + room.name + " for its return");
  return true;
}

void Relay::ReleaseSeat(const std::string& key) {
  auto it = seats_.find(key);
  if (it == seats_.end()) return;
  const Seat seat = std::move(it->second);
  seats_.erase(it);
  if (seat.enet != nullptr) return;  // its player is in the room: leaving takes it out
  auto label = labels_.find(seat.label);
  if (label == labels_.end()) return;
  auto found = label->second->rooms.find(seat.room);
  if (found == label->second->rooms.end()) return;  // the room went with its last player
  Room& room = found->second;
  FG_ASSERT(room.kept > 0, "a seat that waits is counted in its room");
  --room.kept;
  // Its side of the match for the spectators is nobody's now, as when a player leaves.
  for (int& owner : room.sideOwner) {
    if (owner == seat.playerId) owner = 0;
  }
  Log("player " + std::to_string(seat.playerId) + " did not come back into room " + room.name +
      "; its seat is given up");
  recipients_.clear();
  for (Peer* member : room.members) recipients_.push_back(member->enet);
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreatePlayerLeft(fbb_, seat.playerId));
  Deliver(recipients_, proto::MakePacket(fbb_, true), true);
  if (room.master == nullptr && !room.members.empty()) {
    room.master = room.members.front();
    fbb_.Clear();
    proto::Finish(fbb_, wire::CreateMasterSwitched(fbb_, room.master->id));
    Deliver(recipients_, proto::MakePacket(fbb_, true), true);
  }
  MarkChanged(*label->second, room);
}

void Relay::ExpireSeats(double now) {
  if (seats_.empty() || now < nextSeatCheckAt_) return;
  nextSeatCheckAt_ = now + kSeatCheckInterval;
  // A player in a match whose connection ENet still counts as open, but
  // which has brought nothing, not even an acknowledgement, for the whole
  // window, is gone: its seat is given up with the others.
  std::vector<ENetPeer*> silent;
  for (const auto& [key, seat] : seats_) {
    const Peer* peer = seat.enet != nullptr ? PeerOf(seat.enet) : nullptr;
    if (peer != nullptr && peer->room != nullptr && peer->room->members.size() >= 2 &&
        SilentSeconds(*seat.enet) > options_.rejoinSeconds)
      silent.push_back(seat.enet);
  }
  for (ENetPeer* enet : silent) {
    if (const Peer* peer = PeerOf(enet))
      Log("letting player " + std::to_string(peer->id) + " go: nothing heard from it for the rejoin window");
    RemovePeer(enet);
    enet_peer_disconnect_now(enet, Reason(proto::DisconnectReason::Silent));
  }
  std::vector<std::string> ended;
  for (const auto& [key, seat] : seats_) {
    if (seat.enet == nullptr && now >= seat.keptUntil) ended.push_back(key);
  }
  for (const std::string& key : ended) ReleaseSeat(key);
}

void Relay::RefuseRejoin(Peer& peer) {
  ++counters_.rejoinsRefused;
  Log("refusing a rejoin from " + proto::FormatAddress(peer.enet->address) + ": no seat is kept for its token");
  const proto::ErrorCode code = proto::ErrorCode::NoSeatKept;
  const std::string_view message = proto::ErrorMessage(code);
  fbb_.Clear();
  const auto text = fbb_.CreateString(message.data(), message.size());
  proto::Finish(fbb_,
                wire::CreateOperationFailed(fbb_, wire::Operation::Rejoin, static_cast<std::int16_t>(code), text));
  Deliver(peer.enet, true);
  enet_peer_disconnect_later(peer.enet, Reason(proto::DisconnectReason::RejoinRefused));
}

void Relay::OnRejoin(Peer& peer, const wire::Rejoin& rejoin) {
  const std::string_view labelName = rejoin.label() ? rejoin.label()->string_view() : std::string_view();
  if (!proto::IsValidName(labelName)) {
    Violation(peer, "unusable label");
    return;
  }
  const auto* token = rejoin.token();
  const std::optional<std::string> key =
      token != nullptr && token->size() == kTokenBytes ? SeatKey(token->data(), token->size()) : std::nullopt;
  auto it = key ? seats_.find(*key) : seats_.end();
  // A token of another label or another player's seat is as unknown as a made-up one.
  if (it == seats_.end() || it->second.label != labelName || it->second.playerId != rejoin.player_id())
    return RefuseRejoin(peer);
  if (it->second.enet != nullptr) {
    // The relay has not noticed the loss yet, but the token says who this
    // is: the old connection gives its seat up to the new one.
    ENetPeer* old = it->second.enet;
    if (old == peer.enet) return RefuseRejoin(peer);
    Log("player " + std::to_string(it->second.playerId) + " takes its seat back on a new connection");
    RemovePeer(old);
    enet_peer_disconnect_now(old, Reason(proto::DisconnectReason::SeatTakenBack));
    it = seats_.find(*key);  // kept, or given up when nobody else was in the room
    if (it == seats_.end()) return RefuseRejoin(peer);
  }
  Seat& seat = it->second;
  auto labelIt = labels_.find(seat.label);
  Room* room = nullptr;
  if (labelIt != labels_.end()) {
    auto found = labelIt->second->rooms.find(seat.room);
    if (found != labelIt->second->rooms.end()) room = &found->second;
  }
  if (room == nullptr || Now() >= seat.keptUntil) {
    ReleaseSeat(*key);
    return RefuseRejoin(peer);
  }
  Label& label = *labelIt->second;
  peer.introduced = true;
  peer.id = seat.playerId;
  peer.label = &label;
  peer.nickname = seat.nickname;
  ++label.players;
  QueueLabel(label);
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreateWelcome(fbb_, peer.id));
  Deliver(peer.enet, true);

  FG_ASSERT(room->kept > 0, "a seat that waits is counted in its room");
  --room->kept;
  room->members.push_back(&peer);
  if (room->master == nullptr) room->master = seat.master ? &peer : room->members.front();
  peer.room = room;
  seats_.erase(it);  // the fresh token below takes its place
  ++counters_.rejoins;
  Log("player " + std::to_string(peer.id) + " is back in room " + room->name);

  fbb_.Clear();
  std::vector<flatbuffers::Offset<wire::PlayerEntry>> players;
  for (const Peer* member : room->members)
    players.push_back(wire::CreatePlayerEntryDirect(fbb_, member->id, member->nickname.c_str()));
  proto::Finish(fbb_, wire::CreateRoomJoinedDirect(fbb_, false, room->serial, room->name.c_str(), room->maxPlayers,
                                                   room->open, room->visible, room->master->id, &players));
  Deliver(peer.enet, true);
  GiveSeatToken(peer, *room);
}

}  // namespace relay
