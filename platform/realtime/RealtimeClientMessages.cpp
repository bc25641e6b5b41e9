/*
 * Turns each packet from the relay into a change of the client's own picture of lobby, room and
 * players, then into notifications. HandlePacket verifies the bytes and lets the phase decide who
 * gets them: the rejoin code, the welcome handler, or the switch over message kinds. OnWelcome
 * opens the session and sets the local id against which later messages tell the local player from
 * the others. Handlers update the stored state before they notify about it, because a callback may
 * query the client or call back into it. The room's serial, set on joining, later filters events.
 */
#include <algorithm>

#include <enet/enet.h>

#include "realtime/Protocol.h"
#include "realtime/RealtimeClient.h"

// What the relay sends the client: one handler per message kind, as the
// relay has one per request.
namespace realtime {

namespace proto = realtime::protocol;

namespace {

// Strings are optional in a FlatBuffers table, so an absent name arrives as null and becomes an
// empty string here.
RoomInfo ToRoomInfo(const wire::RoomEntry& entry) {
  RoomInfo info;
  info.name = entry.name() ? entry.name()->str() : std::string();
  info.playerCount = entry.player_count();
  info.maxPlayers = entry.max_players();
  info.open = entry.open();
  info.visible = entry.visible();
  info.removed = entry.removed();
  info.spectators = entry.spectators();
  info.watchOnly = entry.watch_only();
  return info;
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// Covers the local player as well as others_, and returns the shared object itself, so an edit
// shows through handles already given out. An unknown id gives null, which callers must check.
std::shared_ptr<RealtimePlayer> RealtimeClient::MutablePlayer(int id) const {
  if (id == local_->id_) return local_;
  for (const auto& player : others_) {
    if (player->id_ == id) return player;
  }
  return nullptr;
}

// Packets from a peer other than the current one, or in a phase such as Probing or Closing, are
// dropped before they are parsed.
void RealtimeClient::HandlePacket(ENetPeer* peer, ENetPacket* packet, double now) {
  if (peer != peer_ || (phase_ != Phase::Introducing && phase_ != Phase::Session && phase_ != Phase::Redirecting &&
                        phase_ != Phase::Rejoining))
    return;
  const wire::Envelope* envelope = proto::Verify({packet->data, packet->dataLength});
  if (envelope == nullptr) {
    Log(LogLevel::Error, "Dropping a malformed message from the relay");
    return;
  }
  // Set only after the message has passed verification, so malformed data does not count as
  // hearing from the relay. The rejoin window is measured from this time.
  lastHeardAt_ = now;
  if (phase_ == Phase::Rejoining) return HandleRejoinPacket(*envelope, now);
  // Until the welcome, nothing else counts.
  if (phase_ == Phase::Redirecting || phase_ == Phase::Introducing) {
    if (const auto* welcome = envelope->body_as_Welcome()) OnWelcome(*welcome, now);
    return;
  }
  switch (envelope->body_type()) {
    case wire::Body::LobbyJoined: OnLobbyJoined(); break;
    case wire::Body::LobbyLeft: OnLobbyLeft(); break;
    case wire::Body::RoomList: OnRoomList(*envelope->body_as_RoomList()); break;
    case wire::Body::RoomJoined: OnRoomJoined(*envelope->body_as_RoomJoined()); break;
    case wire::Body::RoomLeft: OnRoomLeft(); break;
    case wire::Body::SeatToken: OnSeatToken(*envelope->body_as_SeatToken()); break;
    case wire::Body::PlayerEntered: OnPlayerEntered(*envelope->body_as_PlayerEntered()); break;
    case wire::Body::PlayerLeft: OnPlayerLeft(*envelope->body_as_PlayerLeft()); break;
    case wire::Body::MasterSwitched: OnMasterSwitched(*envelope->body_as_MasterSwitched()); break;
    case wire::Body::RoomFlagsChanged: OnRoomFlagsChanged(*envelope->body_as_RoomFlagsChanged()); break;
    case wire::Body::NicknameChanged: OnNicknameChanged(*envelope->body_as_NicknameChanged()); break;
    case wire::Body::OperationFailed: OnOperationFailed(*envelope->body_as_OperationFailed()); break;
    case wire::Body::Event: OnEvent(*envelope->body_as_Event()); break;
    case wire::Body::Redirect: OnRedirect(*envelope->body_as_Redirect()); break;
    case wire::Body::Stats: OnStats(*envelope->body_as_Stats()); break;
    case wire::Body::WatchStarted: OnWatchStarted(*envelope->body_as_WatchStarted()); break;
    case wire::Body::MatchBegun: OnMatchBegun(*envelope->body_as_MatchBegun()); break;
    case wire::Body::MatchFrames: OnMatchFrames(*envelope->body_as_MatchFrames()); break;
    case wire::Body::WatchEnded: OnWatchEnded(); break;
    default: Log(LogLevel::Warning, "Ignoring an unexpected message from the relay"); break;
  }
}

// Serves both a first connection and the arrival on another node after a redirect. The id is
// replaced in both cases, since the welcoming node assigns it.
void RealtimeClient::OnWelcome(const wire::Welcome& welcome, double now) {
  local_->id_ = welcome.player_id();
  if (phase_ == Phase::Redirecting) {
    // The new node answers the ticket's request right after the welcome.
    phase_ = Phase::Session;
    // State stays Connected and no callback fires, which is what hides the move from the caller.
    // Address and round trip are taken again because the session now runs over a different peer.
    connectedAddress_ = proto::FormatAddress(peer_->address);
    lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
    nextStatsAt_ = now;
    nextSendAt_ = now;
    ticket_.clear();
    ticketMac_.clear();
    return;
  }
  // Phase and state change before JoinLobby and the callbacks, so IsConnected() is already true
  // when handlers run. Clearing the failure count ends the growing retry delay.
  phase_ = Phase::Session;
  state_ = ClientState::Connected;
  consecutiveFailures_ = 0;
  nextStatsAt_ = now;
  nextSendAt_ = now;
  if (autoJoinLobby_) JoinLobby();
  Notify([](RealtimeCallbacks& c) { c.OnConnectedToRealtime(); });
  // A handler of the first notification may have disconnected, so the phase is checked again
  // before the second one goes out.
  if (phase_ == Phase::Session) Notify([](RealtimeCallbacks& c) { c.OnConnectedToMaster(); });
}

void RealtimeClient::OnLobbyJoined() {
  inLobby_ = true;
  Notify([](RealtimeCallbacks& c) { c.OnJoinedLobby(); });
}

void RealtimeClient::OnLobbyLeft() {
  inLobby_ = false;
  roomList_.clear();
  watchOnlyRooms_.clear();
  Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
}

// A full list replaces everything, while a partial one is merged by name. For example, an update
// that marks room A removed leaves A in roomList_ with its flag set, and the next update erases it
// before merging.
void RealtimeClient::OnRoomList(const wire::RoomList& list) {
  if (list.full()) {
    roomList_.clear();
    watchOnlyRooms_.clear();
  } else {
    // Entries marked removed by the previous update have been seen: drop them now.
    std::erase_if(roomList_, [](const RoomInfo& r) { return r.removed; });
  }
  if (list.rooms() != nullptr) {
    for (const wire::RoomEntry* entry : *list.rooms()) {
      RoomInfo info = ToRoomInfo(*entry);
      // A room is in one of the two lists at most; one to watch only is never one to join.
      auto named = [&info](const RoomInfo& r) { return r.name == info.name; };
      // Erased whatever the entry says: a room that can be joined again moves to roomList_, and a
      // changed watch-only room is added afresh below.
      std::erase_if(watchOnlyRooms_, named);
      if (info.watchOnly) {
        // Must come before the move on the next line, because named compares against info.name by
        // reference.
        std::erase_if(roomList_, named);
        watchOnlyRooms_.push_back(std::move(info));
        continue;
      }
      // A known room is overwritten in place and so keeps its position. A removed entry for a room
      // not listed here is skipped, as there is nothing to show as gone.
      auto it =
          std::find_if(roomList_.begin(), roomList_.end(), [&](const RoomInfo& r) { return r.name == info.name; });
      if (it != roomList_.end()) {
        *it = std::move(info);
      } else if (!info.removed) {
        roomList_.push_back(std::move(info));
      }
    }
  }
  Notify([](RealtimeCallbacks& c) { c.OnReceivedRoomListUpdate(); });
}

// Rebuilds the room from scratch, so nothing of an earlier room's players or seat survives. All
// fields are filled before OnCreatedRoom and OnJoinedRoom, in that order; a room that was joined
// rather than created gets only the second.
void RealtimeClient::OnRoomJoined(const wire::RoomJoined& joined) {
  roomRequestPending_ = false;
  lobbyBeforeRedirect_ = false;
  leavingRoom_ = false;
  // The lobby ends by joining a room, without a separate LobbyLeft being needed. OnLeftLobby fires
  // before room_ takes the new room.
  if (inLobby_) {
    inLobby_ = false;
    roomList_.clear();
    watchOnlyRooms_.clear();
    Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
  }
  others_.clear();
  seatToken_.clear();  // the room's own follows
  seatAddress_.clear();
  RoomState room;
  room.name = joined.name() ? joined.name()->str() : std::string();
  room.maxPlayers = joined.max_players();
  room.open = joined.open();
  room.visible = joined.visible();
  room.masterClientId = joined.master_id();
  if (joined.players() != nullptr) {
    for (const wire::PlayerEntry* entry : *joined.players()) {
      // The relay's list may include the local player, who lives in local_ and not in others_.
      // With players 3, 5 and 7 and local id 5, others_ holds 3 and 7, and playerCount becomes 2 +
      // 1 = 3.
      if (entry->id() == local_->id_) continue;
      auto player =
          std::make_shared<RealtimePlayer>(entry->id(), entry->nickname() ? entry->nickname()->str() : "", false);
      player->isMasterClient_ = entry->id() == room.masterClientId;
      others_.push_back(std::move(player));
    }
  }
  local_->isMasterClient_ = local_->id_ == room.masterClientId;
  room.playerCount = static_cast<int>(others_.size()) + 1;
  room_ = std::move(room);
  // Kept for OnEvent, which compares it with the serial each event carries.
  roomSerial_ = joined.serial();
  if (joined.created()) Notify([](RealtimeCallbacks& c) { c.OnCreatedRoom(); });
  Notify([](RealtimeCallbacks& c) { c.OnJoinedRoom(); });
}

void RealtimeClient::OnRoomLeft() {
  seatToken_.clear();
  seatAddress_.clear();
  room_.reset();
  others_.clear();
  leavingRoom_ = false;
  // Events still queued were meant for the room just left, so they are discarded and not sent
  // later.
  outgoing_.clear();
  local_->isMasterClient_ = false;
  if (autoJoinLobby_) JoinLobby();
  Notify([](RealtimeCallbacks& c) { c.OnLeftRoom(); });
}

void RealtimeClient::OnPlayerEntered(const wire::PlayerEntered& entered) {
  if (!room_ || entered.player() == nullptr) return;
  const auto* entry = entered.player();
  auto player = std::make_shared<RealtimePlayer>(entry->id(), entry->nickname() ? entry->nickname()->str() : "", false);
  // others_ and the callback share one player object, so a later nickname or master change is
  // visible through a handle the callback kept.
  others_.push_back(player);
  room_->playerCount = static_cast<int>(others_.size()) + 1;
  Notify([&player](RealtimeCallbacks& c) { c.OnRealtimePlayerConnected(player); });
}

// An id that is not in others_ is ignored without a notification. Master status is not touched
// here; OnMasterSwitched handles it.
void RealtimeClient::OnPlayerLeft(const wire::PlayerLeft& left) {
  const int id = left.id();
  auto it = std::find_if(others_.begin(), others_.end(), [id](const auto& p) { return p->id_ == id; });
  if (!room_ || it == others_.end()) return;
  // Copied before the erase, which would invalidate the iterator, so that callbacks can still be
  // told who left.
  PlayerHandle player = *it;
  others_.erase(it);
  room_->playerCount = static_cast<int>(others_.size()) + 1;
  Notify([&player](RealtimeCallbacks& c) { c.OnRealtimePlayerDisconnected(player); });
}

void RealtimeClient::OnMasterSwitched(const wire::MasterSwitched& switched) {
  if (!room_) return;
  room_->masterClientId = switched.master_id();
  // Every flag is recomputed from the new id, which clears the former master without having to
  // know who it was. If the id matches nobody, all flags end up false and no notification follows.
  local_->isMasterClient_ = local_->id_ == room_->masterClientId;
  for (auto& player : others_) player->isMasterClient_ = player->id_ == room_->masterClientId;
  PlayerHandle master = MutablePlayer(room_->masterClientId);
  if (master) Notify([&master](RealtimeCallbacks& c) { c.OnMasterClientSwitched(master); });
}

void RealtimeClient::OnRoomFlagsChanged(const wire::RoomFlagsChanged& flags) {
  if (!room_) return;
  // An absent flag means unchanged and stays out of the table. A message carrying only open =
  // false yields the single pair "open", "False".
  PropertyTable changed;
  if (flags.open().has_value()) {
    room_->open = *flags.open();
    changed.emplace_back("open", BoolText(room_->open));
  }
  if (flags.visible().has_value()) {
    room_->visible = *flags.visible();
    changed.emplace_back("visible", BoolText(room_->visible));
  }
  Notify([&changed](RealtimeCallbacks& c) { c.OnRealtimeCustomRoomPropertiesChanged(changed); });
}

void RealtimeClient::OnNicknameChanged(const wire::NicknameChanged& change) {
  auto player = MutablePlayer(change.id());
  // The local nickname is not overwritten by the relay's message, and no notification is made for
  // it.
  if (!player || player == local_) return;
  player->nickname_ = change.nickname() ? change.nickname()->str() : std::string();
  const PropertyTable changed{{"nickname", player->nickname_}};
  PlayerHandle handle = player;
  Notify([&](RealtimeCallbacks& c) { c.OnRealtimePlayerPropertiesChanged(handle, changed); });
}

void RealtimeClient::OnOperationFailed(const wire::OperationFailed& failed) {
  // Cleared before any callback runs, so the finished request no longer counts as pending when a
  // failure handler tries another room.
  roomRequestPending_ = false;
  // A request that failed on the node it was sent to: that node's lobby
  // takes the place of the one left behind.
  if (lobbyBeforeRedirect_) {
    lobbyBeforeRedirect_ = false;
    JoinLobby();
  }
  const std::int16_t code = failed.code();
  const std::string message = failed.message() ? failed.message()->str() : std::string();
  switch (failed.operation()) {
    case wire::Operation::CreateRoom:
      Notify([&](RealtimeCallbacks& c) { c.OnRealtimeCreateRoomFailed(code, message); });
      break;
    case wire::Operation::JoinRoom:
      Notify([&](RealtimeCallbacks& c) { c.OnRealtimeJoinRoomFailed(code, message); });
      break;
    case wire::Operation::JoinRandomRoom:
      Notify([&](RealtimeCallbacks& c) { c.OnRealtimeRandomJoinFailed(code, message); });
      break;
    case wire::Operation::Rejoin: break;  // answered only while rejoining
    case wire::Operation::WatchRoom:
      Log(LogLevel::Warning, "The match cannot be watched: " + message);
      Notify([&](RealtimeCallbacks& c) { c.OnWatchFailed(code, message); });
      break;
  }
}

void RealtimeClient::OnEvent(const wire::Event& event) {
  // An event still in flight when we left its room is not delivered.
  if (!room_ || event.room_serial() != roomSerial_) return;
  // No content and empty content stay distinct: the first is an empty optional, the second a span
  // of size 0. The span points into the received message without a copy, so a receiver that needs
  // the bytes later must copy them.
  std::optional<std::span<const std::uint8_t>> content;
  if (event.content() != nullptr) content.emplace(event.content()->data(), event.content()->size());
  // Follows the same rule as Notify: receivers may be added or removed during delivery, one
  // removed is skipped, and one added first hears the next event.
  const auto snapshot = eventReceivers_;
  for (RealtimeEventReceiver* receiver : snapshot) {
    if (std::find(eventReceivers_.begin(), eventReceivers_.end(), receiver) == eventReceivers_.end()) continue;
    receiver->OnEvent(event.code(), content, event.sender());
  }
}

void RealtimeClient::OnRedirect(const wire::Redirect& redirect) {
  // The address, ticket and its mac are only useful together, so a redirect lacking one is dropped
  // and the session stays where it is.
  if (redirect.address() == nullptr || redirect.ticket() == nullptr || redirect.ticket_mac() == nullptr) {
    Log(LogLevel::Warning, "Ignoring an incomplete redirect from the relay");
    return;
  }
  // The address and both byte vectors are copied out of the message, so FollowRedirect does not
  // depend on the packet's memory.
  FollowRedirect(redirect.address()->str(), {redirect.ticket()->begin(), redirect.ticket()->end()},
                 {redirect.ticket_mac()->begin(), redirect.ticket_mac()->end()});
}

// No callback announces new figures; callers read them through PlayersOnService() and
// RoomsOnService().
void RealtimeClient::OnStats(const wire::Stats& stats) {
  playersOnService_ = stats.players_on_label();
  roomsOnService_ = stats.rooms_on_label();
}

}  // namespace realtime
