/*
 * Checks each request of the caller against what the client knows locally, then turns it into a
 * message for the relay; a refused one returns false and sends nothing. Requests go out at once
 * through SendReliable, while raised events are built here and wait in outgoing_, which is why
 * LeaveRoom flushes that queue before its own message. Ways into a room are guarded by room_ and
 * roomRequestPending_, and what is done inside one by room_ and leavingRoom_. A true result says
 * only that nothing stood against the request here, not that the relay granted it.
 */
#include <algorithm>

#include "realtime/Protocol.h"
#include "realtime/RealtimeClient.h"
#include "realtime/RealtimeClientWire.h"

// What the client asks of the relay once connected: the lobby, rooms, the
// nickname and the game's events.
namespace realtime {

namespace proto = realtime::protocol;
using detail::Bytes;
using detail::Message;

namespace {

constexpr std::string_view kNotInRoomWarning = "RaiseEvent refused: the client is not in a room, the event is not sent";

// A nickname may be empty where a room name may not: JoinRoom hands its name straight to
// proto::IsValidName, which turns "" down.
bool IsValidNickname(std::string_view name) { return name.empty() || proto::IsValidName(name); }

}  // namespace

// ---------------------------------------------------------------- lobby and rooms

bool RealtimeClient::JoinLobby() {
  // Refuses without a log line, unlike the room requests, so OnWatchEnded can call it and ignore
  // the result.
  if (state_ != ClientState::Connected || room_ || roomRequestPending_ || inLobby_) return false;
  SendReliable(Message<wire::JoinLobby>([](auto& fbb) { return wire::CreateJoinLobby(fbb); }));
  return true;
}

bool RealtimeClient::CreateRoom(const std::optional<std::string>& name, const RoomOptions& options) {
  if (state_ != ClientState::Connected) {
    Log(LogLevel::Warning, "CreateRoom refused: the client is not connected");
    return false;
  }
  if (room_ || roomRequestPending_) {
    Log(LogLevel::Warning, "CreateRoom refused: the client is in a room or on its way into one");
    return false;
  }
  if (name && !proto::IsValidName(*name)) {
    Log(LogLevel::Warning, "CreateRoom refused: a room name must be 1 to 64 printable bytes");
    return false;
  }
  SendReliable(Message<wire::CreateRoom>([&](auto& fbb) {
    // A null name leaves the field out of the table, which is how an unnamed room is asked for;
    // the relay then chooses the name.
    return wire::CreateCreateRoomDirect(fbb, name ? name->c_str() : nullptr, options.maxPlayers, options.isOpen,
                                        options.isVisible);
  }));
  // Stays set until the answer is handled (OnWatchStarted clears it, for one), and until then
  // JoinLobby, WatchRoom and the other ways into a room refuse.
  roomRequestPending_ = true;
  return true;
}

bool RealtimeClient::JoinRoom(std::string_view name) {
  if (state_ != ClientState::Connected) {
    Log(LogLevel::Warning, "JoinRoom refused: the client is not connected");
    return false;
  }
  if (room_ || roomRequestPending_) {
    Log(LogLevel::Warning, "JoinRoom refused: the client is in a room or on its way into one");
    return false;
  }
  if (!proto::IsValidName(name)) {
    Log(LogLevel::Warning, "JoinRoom refused: a room name must be 1 to 64 printable bytes");
    return false;
  }
  // CreateJoinRoomDirect reads a C string, and a string_view need not end in a zero byte, so the
  // name is copied first.
  const std::string roomName(name);
  SendReliable(Message<wire::JoinRoom>([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, roomName.c_str()); }));
  roomRequestPending_ = true;
  return true;
}

bool RealtimeClient::JoinRandomRoom() {
  if (state_ != ClientState::Connected) {
    Log(LogLevel::Warning, "JoinRandomRoom refused: the client is not connected");
    return false;
  }
  if (room_ || roomRequestPending_) {
    Log(LogLevel::Warning, "JoinRandomRoom refused: the client is in a room or on its way into one");
    return false;
  }
  SendReliable(Message<wire::JoinRandomRoom>([](auto& fbb) { return wire::CreateJoinRandomRoom(fbb); }));
  roomRequestPending_ = true;
  return true;
}

// Only asks to leave: room_ stays set in both branches, and leavingRoom_ is what makes later
// events, flag changes and a second LeaveRoom refuse meanwhile.
bool RealtimeClient::LeaveRoom(bool /*becomeInactive*/) {
  if (state_ != ClientState::Connected || !room_ || leavingRoom_) {
    Log(LogLevel::Warning, "LeaveRoom refused: the client is not in a room");
    return false;
  }
  if (phase_ == Phase::Rejoining) {
    // Nobody to tell on a dead link: the way back is given up, and with it
    // the connection (the relay gives the seat up when its time is over).
    leavingRoom_ = true;
    // Puts the deadline in the past, so the next RejoinStep takes its first branch and calls
    // LoseConnection instead of trying again; leavingRoom_ chooses the log line there.
    rejoinUntil_ = 0;
    return true;
  }
  // What was raised before leaving goes out before the leave request.
  FlushEvents(clock_(), true);
  SendReliable(Message<wire::LeaveRoom>([](auto& fbb) { return wire::CreateLeaveRoom(fbb); }));
  leavingRoom_ = true;
  return true;
}

bool RealtimeClient::SetRoomFlag(bool isOpen, bool value) {
  const char* what = isOpen ? "SetRoomOpen" : "SetRoomVisible";
  if (state_ != ClientState::Connected || !room_ || leavingRoom_) {
    Log(LogLevel::Warning, std::string(what) + " refused: the client is not in a room");
    return false;
  }
  if (room_->masterClientId != local_->id_) {
    Log(LogLevel::Warning, std::string(what) + " refused: only the master client may change the room's flags");
    return false;
  }
  bool& flag = isOpen ? room_->open : room_->visible;
  // Setting a flag to the value it has succeeds without a message, so callers may repeat
  // themselves freely.
  if (flag == value) return true;
  // The master's own copy changes before the relay has heard of it, so CurrentRoom() shows the new
  // value as soon as this returns.
  flag = value;
  SendReliable(Message<wire::SetRoomFlags>([&](auto& fbb) {
    // Only the flag being changed is added, so the message says nothing about the other one.
    wire::SetRoomFlagsBuilder builder(fbb);
    if (isOpen) {
      builder.add_open(value);
    } else {
      builder.add_visible(value);
    }
    return builder.Finish();
  }));
  return true;
}

bool RealtimeClient::SetRoomOpen(bool open) { return SetRoomFlag(true, open); }
bool RealtimeClient::SetRoomVisible(bool visible) { return SetRoomFlag(false, visible); }

// ---------------------------------------------------------------- players

std::vector<PlayerHandle> RealtimeClient::OtherPlayers() const { return {others_.begin(), others_.end()}; }

PlayerHandle RealtimeClient::MasterClient() const { return room_ ? MutablePlayer(room_->masterClientId) : nullptr; }

PlayerHandle RealtimeClient::FindPlayer(int id) const { return MutablePlayer(id); }

bool RealtimeClient::SetNickname(std::string_view nickname) {
  if (!IsValidNickname(nickname)) {
    Log(LogLevel::Warning, "SetNickname refused: a nickname must be at most 64 printable bytes");
    return false;
  }
  local_->nickname_ = std::string(nickname);
  // In other phases, Rejoining among them, only the local copy changes. That is also how a
  // nickname can be set before connecting.
  if (phase_ == Phase::Introducing || phase_ == Phase::Session) {
    const std::string name = local_->nickname_;
    SendReliable(
        Message<wire::SetNickname>([&](auto& fbb) { return wire::CreateSetNicknameDirect(fbb, name.c_str()); }));
  }
  return true;
}

// ---------------------------------------------------------------- events

bool RealtimeClient::RaiseEvent(std::uint8_t eventCode, std::span<const std::uint8_t> content, bool reliable,
                                const RaiseEventOptions& options) {
  return RaiseEventImpl(eventCode, content, reliable, options);
}

bool RealtimeClient::RaiseEvent(std::uint8_t eventCode, std::nullopt_t, bool reliable,
                                const RaiseEventOptions& options) {
  // Absent content stays distinct from empty content all the way to the receiver, which is why
  // this overload exists beside the span one.
  return RaiseEventImpl(eventCode, std::nullopt, reliable, options);
}

bool RealtimeClient::RaiseEventImpl(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content,
                                    bool reliable, const RaiseEventOptions& options) {
  // A client that is rejoining passes this check, as its state_ stays Connected and room_ stays
  // set while the link is down.
  if (state_ != ClientState::Connected || !room_ || leavingRoom_) {
    Log(LogLevel::Warning, kNotInRoomWarning);
    return false;
  }
  if (code >= proto::kFirstReservedEventCode) {
    Log(LogLevel::Warning, "RaiseEvent refused: event codes 200 and up are reserved");
    return false;
  }
  const std::size_t size = content ? content->size() : 0;
  const std::size_t limit = reliable ? proto::kMaxReliableContent : proto::kMaxUnreliableContent;
  if (size > limit) {
    Log(LogLevel::Warning, "RaiseEvent refused: " + std::to_string(size) + " bytes of content are over the bound of " +
                               std::to_string(limit) + " bytes for " + (reliable ? "reliable" : "unreliable") +
                               " events");
    return false;
  }
  // The content is copied into the message here, so the caller may reuse its buffer on return. The
  // size given is only a starting capacity; the builder grows when it needs more.
  flatbuffers::FlatBufferBuilder fbb(size + 64);
  flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> bytes;
  // Without content the offset stays null and the field is left out; an empty span still makes a
  // vector, of length 0.
  if (content) bytes = fbb.CreateVector(content->data(), content->size());
  const auto receivers = options.receivers == ReceiverGroup::All ? wire::Receivers::All : wire::Receivers::Others;
  proto::Finish(fbb, wire::CreateRaiseEvent(fbb, code, bytes, receivers));

  // Comes after the checks above, so an event that breaks a rule is refused whether or not the
  // link is up.
  if (phase_ == Phase::Rejoining && !reliable) return true;  // lost on the dead link
  const double now = clock_();
  OutgoingEvent event{Bytes(fbb), reliable, now};
  const LossyLink& link = settings_.lossyLink;
  if (!reliable && (link.dropShare > 0 || link.delayShare > 0)) {
    // One roll decides both fates. With dropShare 0.2 and delayShare 0.3, a roll of 0.1 drops the
    // event, 0.4 delays it and 0.7 lets it go as usual.
    const double roll = Random01();
    if (roll < link.dropShare) return true;  // lost on the way, as the setting asks
    if (roll < link.dropShare + link.delayShare) event.dueAt = now + link.delaySeconds;
  }
  outgoing_.push_back(std::move(event));
  return true;
}

void RealtimeClient::AddEventReceiver(RealtimeEventReceiver& receiver) {
  // The address is kept, not a copy, so a receiver must be removed before it is destroyed. Adding
  // it twice has no further effect.
  if (std::find(eventReceivers_.begin(), eventReceivers_.end(), &receiver) == eventReceivers_.end()) {
    eventReceivers_.push_back(&receiver);
  }
}

void RealtimeClient::RemoveEventReceiver(RealtimeEventReceiver& receiver) { std::erase(eventReceivers_, &receiver); }

void RealtimeClient::AddCallbackTarget(RealtimeCallbacks& target) {
  if (std::find(callbacks_.begin(), callbacks_.end(), &target) == callbacks_.end()) callbacks_.push_back(&target);
}

void RealtimeClient::RemoveCallbackTarget(RealtimeCallbacks& target) { std::erase(callbacks_, &target); }

}  // namespace realtime
