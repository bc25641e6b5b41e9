/*
 * Passes the framework's multiplayer calls on to a RealtimeConnector and brings the connector's
 * events back as the backend's own. Initialize has to come first: it finds or adds the connector,
 * subscribes to it and then starts it. From then on match and lobby operations go through the
 * connector, while messages, spectator data, rejoin figures and the list of other players go to
 * the RealtimeClient service, looked up anew on each call. OnDestroy ends the event path by
 * running the stored undo functions.
 */
#include "online/RealtimeMultiplayerAPI.h"

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "realtime/RealtimeClient.h"

namespace online {

using framework::LinkRole;

namespace {
// Subscribes handler to event and returns how to take it back.
template <class... Args, class Handler>
std::function<void()> Bind(engine::Event<Args...>& event, engine::Ref<RealtimeConnector> owner, Handler handler) {
  const int id = event.Subscribe(std::move(handler));
  // The returned function holds event by reference, and event is a member of the connector, so
  // owner is tested first: once the connector is gone there is nothing to unsubscribe from.
  return [&event, owner, id] {
    if (owner) event.Unsubscribe(id);
  };
}
}  // namespace

void RealtimeMultiplayerAPI::Initialize(std::optional<std::string> uuid) {
  // Without a uuid the error event is raised at once, and neither the stored uuid nor the
  // connector is touched.
  if (!uuid) {
    RaiseOnInitializationError();
    return;
  }
  log().Info("Realtime Initialize");
  SetUuid(uuid);
  // A later Initialize keeps the connector and its subscriptions and only hands over the new uuid,
  // so each event is still relayed once.
  if (!_realtimeConnector) {
    RealtimeConnector* connector = gameObject().GetComponent<RealtimeConnector>();
    if (connector == nullptr) connector = &gameObject().AddComponent<RealtimeConnector>();
    _realtimeConnector = *connector;
    // Subscribing comes before the connector's Initialize below, so an event raised during that
    // call already has its handler.
    Subscribe(*connector);
  }
  _realtimeConnector->Initialize(*uuid);
}

// Each subscription calls the overridable raise operation, so an override is what runs.
void RealtimeMultiplayerAPI::Subscribe(RealtimeConnector& c) {
  // Old subscriptions go first; otherwise a second Subscribe to the same connector would relay
  // each event twice.
  Unsubscribe();
  engine::Ref<RealtimeConnector> ref(c);
  auto& u = unsubscribe_;
  u.push_back(Bind(c.OnInitializeError, ref, [this] { RaiseOnInitializationError(); }));
  u.push_back(Bind(c.OnInitializeSuccessful, ref, [this] { RaiseOnInitializationSuccessful(); }));
  u.push_back(Bind(c.OnMessageReceived, ref, [this](const framework::MessageBytes& b) { RaiseOnMessageReceived(b); }));
  u.push_back(Bind(c.OnDisconnection, ref, [this] { RaiseOnDisconnection(); }));
  u.push_back(Bind(c.OnJoined, ref, [this](const framework::JoinedMatchRecord& m) { RaiseOnJoined(m); }));
  u.push_back(Bind(c.OnJoinError, ref, [this] { RaiseOnJoinError(); }));
  u.push_back(Bind(c.OnMatchesDiscovered, ref,
                   [this](const std::vector<framework::MatchListing>& m) { RaiseOnMatchesDiscovered(m); }));
  u.push_back(Bind(c.OnMatchDiscoveryError, ref, [this] { RaiseOnMatchDiscoveryError(); }));
  u.push_back(Bind(c.OnMatchCreated, ref, [this](const framework::CreatedMatchRecord& m) { RaiseOnMatchCreated(m); }));
  u.push_back(Bind(c.OnMatchCreationError, ref, [this] { RaiseOnMatchCreationError(); }));
  u.push_back(Bind(c.OnMatchDestroyed, ref, [this] { RaiseOnMatchDestroyed(); }));
  u.push_back(Bind(c.OnPlayerConnectedToMatch, ref,
                   [this](const framework::PeerRecord& p) { RaiseOnPlayerConnectedToMatch(p); }));
  u.push_back(Bind(c.OnPlayerDisconnectedFromMatch, ref,
                   [this](const framework::PeerRecord& p) { RaiseOnPlayerDisconnectedFromMatch(p); }));
}

void RealtimeMultiplayerAPI::Unsubscribe() {
  // Clearing the list after the undo calls means a repeated call finds nothing to undo, and so
  // does OnDestroy when Initialize never ran.
  for (auto& undo : unsubscribe_) undo();
  unsubscribe_.clear();
}

// The connector may outlive the adapter on their shared object; it must not call a destroyed one.
void RealtimeMultiplayerAPI::OnDestroy() { Unsubscribe(); }

void RealtimeMultiplayerAPI::RaiseOnPlayerDisconnectedFromMatch(const framework::PeerRecord& player) {
  // The qualified name calls the base version; an unqualified call would be dispatched back to
  // this override and recurse without end.
  MultiplayerBackend::RaiseOnPlayerDisconnectedFromMatch(player);
}

// ---------------------------------------------------------------- forwarding
// Before the first Initialize there is no connector: operations do nothing and
// figures read as "not in a match".

std::int32_t RealtimeMultiplayerAPI::Connections() const {
  return _realtimeConnector ? _realtimeConnector->Connections() : 0;
}

framework::PeerRecord RealtimeMultiplayerAPI::Player() const {
  return _realtimeConnector ? _realtimeConnector->Player() : framework::PeerRecord{};
}

float RealtimeMultiplayerAPI::SendRate() const { return _realtimeConnector ? _realtimeConnector->SendRate() : 0.0f; }

void RealtimeMultiplayerAPI::SetSendRate(float rate) {
  if (_realtimeConnector) _realtimeConnector->SetSendRate(rate);
}

void RealtimeMultiplayerAPI::DisconnectFromMatch() {
  if (_realtimeConnector) _realtimeConnector->DisconnectFromMatch();
}

void RealtimeMultiplayerAPI::JoinMatch(const framework::MatchListing& match, const std::string& password) {
  if (_realtimeConnector) _realtimeConnector->JoinMatch(match, password);
}

void RealtimeMultiplayerAPI::JoinRandomMatch() {
  if (_realtimeConnector) _realtimeConnector->JoinRandomMatch();
}

void RealtimeMultiplayerAPI::StartSearchingMatches(int startPage, int pageSize, std::optional<std::string> filter) {
  if (_realtimeConnector) {
    _realtimeConnector->StartSearchingMatches(startPage, pageSize, filter);
  } else {
    RaiseOnMatchDiscoveryError();  // the caller waits for one of the two search events
  }
}

void RealtimeMultiplayerAPI::StopSearchingMatches() {
  if (_realtimeConnector) _realtimeConnector->StopSearchingMatches();
}

LinkRole RealtimeMultiplayerAPI::GetConnectionState() const {
  return _realtimeConnector ? _realtimeConnector->GetConnectionState() : LinkRole::Disconnected;
}

std::int32_t RealtimeMultiplayerAPI::GetLastPing() const {
  return _realtimeConnector ? _realtimeConnector->GetLastPing() : 0;
}

void RealtimeMultiplayerAPI::CreateMatch(const framework::MatchRequest& request) {
  if (_realtimeConnector) _realtimeConnector->CreateMatch(request);
}

void RealtimeMultiplayerAPI::DestroyMatch() {
  if (_realtimeConnector) _realtimeConnector->DestroyMatch();
}

bool RealtimeMultiplayerAPI::SendNetworkMessage(const framework::MessageBytes& bytes) {
  // Match messages need no connector, only the client service. The result is false when there is
  // no client, and otherwise whatever RaiseMatchMessage reports.
  auto* client = engine().Service<realtime::RealtimeClient>();
  return client != nullptr && RaiseMatchMessage(*client, bytes);
}

double RealtimeMultiplayerAPI::RejoinWindowSeconds() const {
  const auto* client = engine().Service<realtime::RealtimeClient>();
  // The && binds before the ?, so InRoom is not called on a null client, and outside a room the
  // window is 0 seconds.
  return client != nullptr && client->InRoom() ? client->SeatWindowSeconds() : 0;
}

bool RealtimeMultiplayerAPI::Reconnecting() const {
  const auto* client = engine().Service<realtime::RealtimeClient>();
  // InRoom is not asked here, so a rejoin counts even while the client reports no room.
  return client != nullptr && client->Rejoining();
}

void RealtimeMultiplayerAPI::BeginMatchForSpectators(int side, std::uint32_t match,
                                                     const framework::MessageBytes& setup) {
  // With no client or no room the call is dropped without any report; SendInputsForSpectators does
  // the same and keeps nothing for later.
  if (auto* client = engine().Service<realtime::RealtimeClient>(); client != nullptr && client->InRoom())
    client->BeginMatch(side, match, setup);
}

void RealtimeMultiplayerAPI::SendInputsForSpectators(int side, std::uint32_t match, std::uint32_t firstFrame,
                                                     std::span<const std::uint16_t> buttons) {
  if (auto* client = engine().Service<realtime::RealtimeClient>(); client != nullptr && client->InRoom())
    client->SendMatchInputs(side, match, firstFrame, buttons);
}

std::vector<framework::PeerRecord> RealtimeMultiplayerAPI::OtherPlayers() const {
  std::vector<framework::PeerRecord> out;
  const auto* client = engine().Service<realtime::RealtimeClient>();
  // No client or no room gives an empty list; otherwise the records follow the client's order.
  if (client == nullptr || !client->InRoom()) return out;
  for (const auto& player : client->OtherPlayers()) out.push_back(MakePeerRecord(player));
  return out;
}

}  // namespace online
