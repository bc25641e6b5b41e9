/*
 * Translates between the match framework and the engine's RealtimeClient service: requests to
 * connect, create, join, search or send become client calls, and the client's callbacks become the
 * framework's events. Most requests only start something; the outcome arrives later through a
 * callback such as OnJoinedRoom or one of the failure handlers. OnJoinedRoom settles whether this
 * side is the master, and that flag then steers how the match is closed, which event reports its
 * end and which role is shown. Messages are passed on only between OnJoinedRoom and OnLeftRoom or
 * Detach, while receiving_ is set. The client is looked up anew for each operation, because the
 * service may be absent or replaced.
 */
#include "online/RealtimeConnector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"

namespace online {

using framework::LinkRole;
using framework::MessageBytes;
using realtime::ClientState;
using realtime::PlayerHandle;
using realtime::RealtimeClient;

namespace {
std::string_view BoolText(bool value) { return value ? "True" : "False"; }

// The code and the message go on separate lines: prefix "OnRealtimeJoinRoomFailed: ", code 5 and
// message "full" give "OnRealtimeJoinRoomFailed: 5", a line break, then "full".
std::string FailureLine(std::string_view prefix, std::int16_t code, std::string_view message) {
  std::string line(prefix);
  line += std::to_string(code);
  line += '\n';
  line += message;
  return line;
}
}  // namespace

// Sends under the same event code that OnEvent filters on; changing it on one side alone would
// make the peers ignore each other's messages. The span only views the caller's bytes, and the
// result is the client's own answer.
bool RaiseMatchMessage(RealtimeClient& client, const MessageBytes& bytes) {
  return client.RaiseEvent(kMatchMessageCode, std::span<const std::uint8_t>(bytes.data(), bytes.size()), false, {});
}

framework::PeerRecord MakePeerRecord(PlayerHandle player) {
  return framework::PeerRecord{std::make_shared<RealtimePeer>(std::move(player))};
}

RealtimeConnector::RealtimeConnector() : debugInfo(true) {}

RealtimeConnector::~RealtimeConnector() = default;

// ---------------------------------------------------------------- plumbing

RealtimeClient* RealtimeConnector::client() const { return engine().Service<RealtimeClient>(); }

// May be called repeatedly: the callbacks are registered once per client, and a replaced service
// makes it drop the old registration first. Returns null when the engine has no client, leaving
// the earlier attachment as it was.
RealtimeClient* RealtimeConnector::Attach() {
  RealtimeClient* c = client();
  if (c != nullptr && c != attachedTo_) {
    Detach();
    c->AddCallbackTarget(*this);
    attachedTo_ = c;
  }
  return c;
}

void RealtimeConnector::Detach() {
  // Only a client that is still the engine's service is known to be alive.
  if (attachedTo_ != nullptr && attachedTo_ == client()) {
    attachedTo_->RemoveCallbackTarget(*this);
    attachedTo_->RemoveEventReceiver(receiver_);
  }
  // Cleared even when nothing could be unregistered, so that the next Attach registers afresh and
  // no old pointer is kept.
  attachedTo_ = nullptr;
  receiving_ = false;
}

void RealtimeConnector::Awake() { Attach(); }

void RealtimeConnector::OnDestroy() { Detach(); }

void RealtimeConnector::Trace(std::string_view line) const {
  if (debugInfo) log().Info(line);
}

// Without a framework in the scene the default configuration decides, so Initialize still has a
// service to choose.
int RealtimeConnector::HostingService() const {
  if (const auto* fw = framework::FightFramework::Find(scene())) return fw->config.hostingService;
  return framework::FightConfig{}.hostingService;
}

void RealtimeConnector::Inspect(engine::Inspector& in) const {
  in("debugInfo", debugInfo);
  in("_isMasterClient", _isMasterClient);
  in("_uuid", _uuid.value_or(""));
  in("connectionState", GetConnectionState());
  in("connections", Connections());
}

// ---------------------------------------------------------------- connecting

void RealtimeConnector::Initialize(const std::string& uuid) {
  // Attaching again here covers a client that became a service only after Awake.
  RealtimeClient* c = Attach();
  if (c == nullptr) return;
  // An open connection counts as success at once; the stored uuid and the role are left alone on
  // this path.
  if (c->IsConnected()) {
    RaiseOnInitializationSuccessful();
    return;
  }
  c->SetAutoJoinLobby(true);
  // Kept for OnDisconnectedFromRealtime, which connects again with the same uuid.
  _uuid = uuid;
  _isMasterClient = false;
  switch (HostingService()) {
    case 1: c->ConnectToBestCloudServer(uuid); break;
    case 0: c->ConnectUsingSettings(uuid); break;
    default: break;  // no service of that kind: stay unconnected
  }
}

void RealtimeConnector::OnConnectedToRealtime() {
  Trace("OnConnectedToRealtime");
  RaiseOnInitializationSuccessful();
}

void RealtimeConnector::OnFailedToConnectToRealtime(realtime::DisconnectCause) {
  Trace("OnFailedToConnectToRealtime");
  RaiseOnInitializationError();
}

void RealtimeConnector::OnDisconnectedFromRealtime() {
  Trace("OnDisconnectedFromRealtime");
  // The client paces its attempts, so reconnecting at once cannot flood a service that is down.
  if (_uuid) Initialize(*_uuid);
}

void RealtimeConnector::OnConnectionFail(realtime::DisconnectCause) { Trace("OnConnectionFail"); }
void RealtimeConnector::OnConnectedToMaster() { Trace("OnConnectedToMaster"); }

void RealtimeConnector::OnJoinedLobby() {
  Trace("OnJoinedLobby");
  // The lobby lies outside any room, so a role from an earlier match must not linger.
  _isMasterClient = false;
}

void RealtimeConnector::OnLeftLobby() { Trace("OnLeftLobby"); }
void RealtimeConnector::OnRealtimeMaxUsersReached() { Trace("OnRealtimeMaxUsersReached"); }

void RealtimeConnector::OnMasterClientSwitched(const PlayerHandle&) {
  // The local role stays what it was when the match was entered.
  Trace("OnMasterClientSwitched");
}

void RealtimeConnector::OnNetworkInstantiate() { Trace("OnNetworkInstantiate"); }

void RealtimeConnector::OnRealtimePlayerPropertiesChanged(const PlayerHandle&, const realtime::PropertyTable&) {
  Trace("OnRealtimePlayerPropertiesChanged");
}

void RealtimeConnector::OnUpdatedFriendList() { Trace("OnUpdatedFriendList"); }

void RealtimeConnector::OnCustomAuthenticationFailed(std::string_view message) {
  Trace("OnCustomAuthenticationFailed: " + std::string(message));
}

void RealtimeConnector::OnCustomAuthenticationResponse() { Trace("OnCustomAuthenticationResponse"); }
void RealtimeConnector::OnWebCallResponse() { Trace("OnWebCallResponse"); }
void RealtimeConnector::OnOwnershipRequest() { Trace("OnOwnershipRequest"); }
void RealtimeConnector::OnLobbyStatisticsUpdate() { Trace("OnLobbyStatisticsUpdate"); }

// ---------------------------------------------------------------- matches

void RealtimeConnector::CreateMatch(const framework::MatchRequest& request) {
  // The role stays false until OnJoinedRoom compares the ids, so a failed or pending request never
  // looks like hosting.
  _isMasterClient = false;
  RealtimeClient* c = client();
  if (c == nullptr) return;
  realtime::RoomOptions options;
  // Keeps the low eight bits, going through unsigned so that negative numbers are well defined: 2
  // stays 2, 258 becomes 2, 256 becomes 0 and -1 becomes 255.
  options.maxPlayers = static_cast<std::uint8_t>(static_cast<std::uint32_t>(request.maxPlayers) & 0xFFu);
  options.isOpen = true;
  options.isVisible = request.isPublic;
  c->CreateRoom(request.matchName, options);
}

void RealtimeConnector::JoinMatch(const framework::MatchListing& match, const std::string&) {
  _isMasterClient = false;
  if (RealtimeClient* c = client()) c->JoinRoom(match.matchName);
}

void RealtimeConnector::JoinRandomMatch() {
  _isMasterClient = false;
  if (RealtimeClient* c = client()) c->JoinRandomRoom();
}

void RealtimeConnector::DestroyMatch() {
  RealtimeClient* c = client();
  // A match ended twice (the other player left, then this one quits) is left once.
  if (c == nullptr || !c->InRoom() || c->LeavingRoom()) return;
  // Only the master changes the room's flags, and it does so before leaving, while it is still in
  // the room.
  if (_isMasterClient) {
    // Nobody may find or enter the room while it empties.
    c->SetRoomOpen(false);
    c->SetRoomVisible(false);
  }
  c->LeaveRoom(true);
}

void RealtimeConnector::DisconnectFromMatch() {
  // Unlike DestroyMatch this leaves the room's flags as they are. OnLeftRoom still goes by the
  // role, so a master leaving this way is also reported as a destroyed match.
  if (RealtimeClient* c = client()) c->LeaveRoom(true);
}

void RealtimeConnector::StartSearchingMatches(int startPage, int pageSize, const std::optional<std::string>&) {
  RealtimeClient* c = client();
  // The search reads the room list the client already holds, so it is answered before this call
  // returns, either with matches or with the error.
  if (c == nullptr || c->State() != ClientState::Connected) {
    RaiseOnMatchDiscoveryError();
    return;
  }
  const auto& rooms = c->RoomList();
  const auto size = static_cast<std::int64_t>(rooms.size());
  // A negative page would index before the list: it simply starts at the list's front.
  const std::int64_t first = std::max<std::int64_t>(0, static_cast<std::int64_t>(startPage) * pageSize);
  // Pages count from 0 and the end is exclusive. With 25 rooms and a page size of 10, page 1
  // covers 10 to 19, page 2 covers 20 to 24, and page 3 starts at 30, past the end, so an empty
  // list is raised. The 64-bit arithmetic keeps large page numbers from overflowing int.
  const std::int64_t end = std::min(size, (static_cast<std::int64_t>(startPage) + 1) * pageSize);
  std::vector<framework::MatchListing> matches;
  for (std::int64_t i = first; i < end; ++i) matches.push_back(GetMatchInformation(rooms[static_cast<std::size_t>(i)]));
  RaiseOnMatchesDiscovered(matches);
}

void RealtimeConnector::StopSearchingMatches() {}

framework::MatchListing RealtimeConnector::GetMatchInformation(const realtime::RoomInfo& room) const {
  framework::MatchListing listing;
  listing.currentPlayers = room.playerCount;
  // Listed as public only while it can really be entered: a closed, hidden or already removed room
  // gives false.
  listing.isPublic = room.open && room.visible && !room.removed;
  listing.matchName = room.name;
  listing.maxPlayers = room.maxPlayers;
  return listing;
}

void RealtimeConnector::OnCreatedRoom() { Trace("OnCreatedRoom"); }

void RealtimeConnector::OnJoinedRoom() {
  RealtimeClient* c = client();
  const auto& room = c->CurrentRoom();
  const PlayerHandle local = c->LocalPlayer();
  // Runs for creator and joiner alike; the room's master id, not the request that led here,
  // decides the role. If the room or the local player is missing, the role is false.
  _isMasterClient = room && local && room->masterClientId == local->Id();
  Trace("OnJoinedRoom | Players = " + std::to_string(room ? room->playerCount : 0) +
        " | Master Client = " + std::string(BoolText(_isMasterClient)));
  // Receiving is switched on before the events below are raised, so a handler that starts the
  // exchange at once does not lose the replies.
  c->AddEventReceiver(receiver_);
  receiving_ = true;
  if (!room) return;
  if (_isMasterClient) {
    RaiseOnMatchCreated(framework::CreatedMatchRecord{room->name, {}, {}});
  } else {
    RaiseOnJoined(framework::JoinedMatchRecord{room->name, {}, {}});
  }
}

void RealtimeConnector::OnLeftRoom() {
  Trace("OnLeftRoom");
  if (RealtimeClient* c = client()) c->RemoveEventReceiver(receiver_);
  receiving_ = false;
  // The flag is cleared before the event is raised, so a handler that asks for the role sees the
  // match as over, and one that starts a new match does not have its state overwritten afterwards.
  if (_isMasterClient) {
    _isMasterClient = false;
    RaiseOnMatchDestroyed();
  } else {
    RaiseOnDisconnection();
  }
}

void RealtimeConnector::OnRealtimeCreateRoomFailed(std::int16_t code, std::string_view message) {
  Trace(FailureLine("OnRealtimeCreateRoomFailed: ", code, message));
  _isMasterClient = false;
  RaiseOnMatchCreationError();
}

void RealtimeConnector::OnRealtimeJoinRoomFailed(std::int16_t code, std::string_view message) {
  Trace(FailureLine("OnRealtimeJoinRoomFailed: ", code, message));
  _isMasterClient = false;
  RaiseOnJoinError();
}

void RealtimeConnector::OnRealtimeRandomJoinFailed(std::int16_t code, std::string_view message) {
  Trace(FailureLine("OnRealtimeRandomJoinFailed: ", code, message));
  // A failed random join ends in the same event as a failed join by name, so listeners need only
  // one handler for both.
  _isMasterClient = false;
  RaiseOnJoinError();
}

void RealtimeConnector::OnRealtimePlayerConnected(const PlayerHandle& player) {
  Trace("OnRealtimePlayerConnected");
  // Only the side that OnJoinedRoom made master touches the room; a plain member just passes the
  // new peer on.
  if (_isMasterClient) {
    // The match is full: no search may list it as joinable and nobody else may enter.
    RealtimeClient* c = client();
    c->SetRoomOpen(false);
    c->SetRoomVisible(false);
  }
  RaiseOnPlayerConnectedToMatch(MakePeerRecord(player));
}

void RealtimeConnector::OnRealtimePlayerDisconnected(const PlayerHandle& player) {
  Trace("OnRealtimePlayerDisconnected");
  RaiseOnPlayerDisconnectedFromMatch(MakePeerRecord(player));
}

void RealtimeConnector::OnReceivedRoomListUpdate() { Trace("OnReceivedRoomListUpdate"); }

void RealtimeConnector::OnRealtimeCustomRoomPropertiesChanged(const realtime::PropertyTable& changed) {
  // Trace would drop the line anyway; leaving early saves building it. Two entries a=1 and b=2 are
  // written as {a = 1, b = 2}, in the table's own order.
  if (!debugInfo) return;
  std::string line = "OnRealtimeCustomRoomPropertiesChanged: {";
  bool first = true;
  for (const auto& [key, value] : changed) {
    if (!first) line += ", ";
    first = false;
    line += key + " = " + value;
  }
  line += "}";
  Trace(line);
}

// ---------------------------------------------------------------- messages and link figures

bool RealtimeConnector::SendNetworkMessage(const MessageBytes& bytes) {
  RealtimeClient* c = client();
  // False means there was no client or the client refused the message; nothing is queued here for
  // a later try.
  return c != nullptr && RaiseMatchMessage(*c, bytes);
}

void RealtimeConnector::OnEvent(std::uint8_t eventCode, std::optional<std::span<const std::uint8_t>> content, int) {
  // Events that arrive outside a joined room, or that carry another code, are not match messages
  // and are dropped.
  if (!receiving_ || eventCode != kMatchMessageCode) return;
  // An event raised without content arrives as an empty message.
  MessageBytes bytes;
  // Handlers get a copy, since the span only views memory that belongs to the caller.
  if (content) bytes.assign(content->begin(), content->end());
  RaiseOnMessageReceived(bytes);
}

LinkRole RealtimeConnector::GetConnectionState() const {
  const RealtimeClient* c = client();
  // The role flag means something only inside a room on a live connection, so both are checked
  // before it is read.
  if (c == nullptr || c->State() != ClientState::Connected || !c->InRoom()) return LinkRole::Disconnected;
  return _isMasterClient ? LinkRole::Server : LinkRole::Client;
}

std::int32_t RealtimeConnector::Connections() const {
  const RealtimeClient* c = client();
  if (c == nullptr || !c->CurrentRoom()) return 0;
  // The player count includes the local player: two in the room make one connection.
  return c->CurrentRoom()->playerCount - 1;
}

framework::PeerRecord RealtimeConnector::Player() const {
  const RealtimeClient* c = client();
  // Without a client the record still holds a peer, one built around a null player handle.
  return MakePeerRecord(c != nullptr ? c->LocalPlayer() : nullptr);
}

std::int32_t RealtimeConnector::GetLastPing() const {
  const RealtimeClient* c = client();
  return c != nullptr ? c->RoundTripTime() : 0;
}

float RealtimeConnector::SendRate() const {
  const RealtimeClient* c = client();
  return c != nullptr ? static_cast<float>(c->SendRate()) : 0.0f;
}

void RealtimeConnector::SetSendRate(float rate) {
  RealtimeClient* c = client();
  if (c == nullptr) return;
  // Whole sends per second; the client keeps its rates positive, and the
  // clamp keeps the conversion defined for any float.
  const double whole = std::ceil(static_cast<double>(rate));
  // Fractions round up: 14.2 gives 15 and 0.5 gives 1. NaN has to be caught first, because clamp
  // would hand it through and converting it to int is undefined; infinity ends at 1000000.
  const int perSecond = std::isnan(whole) ? 1 : static_cast<int>(std::clamp(whole, -1e6, 1e6));
  c->SetSendRate(perSecond);
  // Reads the rate back instead of reusing perSecond, so both rates agree even when the client
  // adjusted the value.
  c->SetSerializationRate(c->SendRate());
}

// ---------------------------------------------------------------- raise operations

void RealtimeConnector::RaiseOnInitializationError() { OnInitializeError.Raise(); }
void RealtimeConnector::RaiseOnInitializationSuccessful() { OnInitializeSuccessful.Raise(); }
void RealtimeConnector::RaiseOnMessageReceived(const MessageBytes& bytes) { OnMessageReceived.Raise(bytes); }
void RealtimeConnector::RaiseOnDisconnection() { OnDisconnection.Raise(); }
void RealtimeConnector::RaiseOnJoined(const framework::JoinedMatchRecord& match) { OnJoined.Raise(match); }
void RealtimeConnector::RaiseOnJoinError() { OnJoinError.Raise(); }
void RealtimeConnector::RaiseOnMatchesDiscovered(const std::vector<framework::MatchListing>& matches) {
  OnMatchesDiscovered.Raise(matches);
}
void RealtimeConnector::RaiseOnMatchDiscoveryError() { OnMatchDiscoveryError.Raise(); }
void RealtimeConnector::RaiseOnMatchCreated(const framework::CreatedMatchRecord& match) { OnMatchCreated.Raise(match); }
void RealtimeConnector::RaiseOnMatchCreationError() { OnMatchCreationError.Raise(); }
void RealtimeConnector::RaiseOnMatchDestroyed() { OnMatchDestroyed.Raise(); }
void RealtimeConnector::RaiseOnPlayerConnectedToMatch(const framework::PeerRecord& player) {
  OnPlayerConnectedToMatch.Raise(player);
}
void RealtimeConnector::RaiseOnPlayerDisconnectedFromMatch(const framework::PeerRecord& player) {
  OnPlayerDisconnectedFromMatch.Raise(player);
}

}  // namespace online
