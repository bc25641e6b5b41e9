#pragma once
// The framework's abstract multiplayer interface: the records that cross it,
// the operations FightFramework and NetcodeSession call, and the thirteen
// events with their overridable raise operations.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"

namespace framework {

enum class LinkRole { Disconnected = 0, Client = 1, Server = 2 };
std::string_view EnumName(LinkRole role);

struct MatchRequest {
  std::optional<std::string> matchName;
  std::int32_t maxPlayers = 2;
  std::string password;
  std::int32_t port = 0;
  bool isPublic = true;
};

// One discoverable match.
struct MatchListing {
  std::vector<std::string> directConnections;  // left empty by the hosted service
  std::int32_t averageRating = 0;
  std::int32_t currentPlayers = 0;
  bool isPublic = true;
  std::string matchName;
  std::int32_t maxPlayers = 0;
  // Identifiers of the engine's own networking; empty for the hosted service.
  std::string networkId;
  std::string nodeId;
};

struct CreatedMatchRecord {
  std::string matchName;
  std::string networkId;
  std::string nodeId;
};

struct JoinedMatchRecord {
  std::string matchName;
  std::string networkId;
  std::string nodeId;
};

// What a backend knows of one player: its text form for the log and the
// nickname the selection screen shows.
class PeerHandle {
 public:
  virtual ~PeerHandle() = default;
  virtual std::string Text() const = 0;
  virtual std::string NickName() const = 0;
};

// One opaque reference to a player handle of the backend.
struct PeerRecord {
  std::shared_ptr<const PeerHandle> handle;
  std::string ToString() const { return handle ? handle->Text() : std::string("none"); }
  std::string NickName() const { return handle ? handle->NickName() : std::string(); }
};

using MessageBytes = std::vector<std::uint8_t>;

class MultiplayerBackend : public engine::Component {
 public:
  // Operations, in slot order.
  virtual std::int32_t Connections() const = 0;
  virtual PeerRecord Player() const = 0;
  virtual float SendRate() const = 0;
  virtual void SetSendRate(float rate) = 0;
  virtual void Initialize(std::optional<std::string> uuid) = 0;
  virtual void DisconnectFromMatch() = 0;
  virtual void JoinMatch(const MatchListing& match, const std::string& password) = 0;
  virtual void JoinRandomMatch() = 0;
  virtual void StartSearchingMatches(int startPage, int pageSize, std::optional<std::string> filter) = 0;
  virtual void StopSearchingMatches() = 0;
  virtual LinkRole GetConnectionState() const = 0;
  virtual std::int32_t GetLastPing() const = 0;
  virtual void CreateMatch(const MatchRequest& request) = 0;
  virtual void DestroyMatch() = 0;
  // The bytes reach the other player's message-received event unchanged or not at all.
  virtual bool SendNetworkMessage(const MessageBytes& bytes) = 0;

  // The players of the match other than the local one (the selection screen
  // shows the first one's nickname). Backends without that knowledge answer none.
  virtual std::vector<PeerRecord> OtherPlayers() const { return {}; }

  // Coming back into a match. How long the service keeps the seat of a
  // player whose connection drops (0: it keeps none, and a dropped player is
  // gone), and whether the local player's own link is down and on its way
  // back into the match just now.
  virtual double RejoinWindowSeconds() const { return 0; }
  virtual bool Reconnecting() const { return false; }
  // Spectators: the local side's part of the match being played, told to the
  // service so that it can show the match to whoever watches. match counts
  // the matches of the network game; a match's frames count from 0. The same
  // goes out however many watch. Backends without spectators ignore them.
  virtual void BeginMatchForSpectators(int /*side*/, std::uint32_t /*match*/, const MessageBytes& /*setup*/) {}
  virtual void SendInputsForSpectators(int /*side*/, std::uint32_t /*match*/, std::uint32_t /*firstFrame*/,
                                       std::span<const std::uint16_t> /*buttons*/) {}

  // Raise operations: each calls its event's subscribers in subscription order.
  virtual void RaiseOnInitializationError() { OnInitializationError.Raise(); }
  virtual void RaiseOnInitializationSuccessful() { OnInitializationSuccessful.Raise(); }
  virtual void RaiseOnMessageReceived(const MessageBytes& bytes) { OnMessageReceived.Raise(bytes); }
  virtual void RaiseOnDisconnection() { OnDisconnection.Raise(); }
  virtual void RaiseOnMatchesDiscovered(const std::vector<MatchListing>& matches) {
    OnMatchesDiscovered.Raise(matches);
  }
  virtual void RaiseOnMatchDiscoveryError() { OnMatchDiscoveryError.Raise(); }
  virtual void RaiseOnJoined(const JoinedMatchRecord& match) { OnJoined.Raise(match); }
  virtual void RaiseOnJoinError() { OnJoinError.Raise(); }
  virtual void RaiseOnMatchCreated(const CreatedMatchRecord& match) { OnMatchCreated.Raise(match); }
  virtual void RaiseOnMatchCreationError() { OnMatchCreationError.Raise(); }
  virtual void RaiseOnMatchDestroyed() { OnMatchDestroyed.Raise(); }
  virtual void RaiseOnPlayerConnectedToMatch(const PeerRecord& player) { OnPlayerConnectedToMatch.Raise(player); }
  // Goes straight to the framework's player-left handling when one is set, so
  // that it runs exactly once per departed opponent; to the subscribers otherwise.
  virtual void RaiseOnPlayerDisconnectedFromMatch(const PeerRecord& player);

  engine::Event<> OnInitializationError;
  engine::Event<> OnInitializationSuccessful;
  engine::Event<const MessageBytes&> OnMessageReceived;
  engine::Event<> OnDisconnection;
  engine::Event<const std::vector<MatchListing>&> OnMatchesDiscovered;
  engine::Event<> OnMatchDiscoveryError;
  engine::Event<const JoinedMatchRecord&> OnJoined;
  engine::Event<> OnJoinError;
  engine::Event<const CreatedMatchRecord&> OnMatchCreated;
  engine::Event<> OnMatchCreationError;
  engine::Event<> OnMatchDestroyed;
  engine::Event<const PeerRecord&> OnPlayerConnectedToMatch;
  engine::Event<const PeerRecord&> OnPlayerDisconnectedFromMatch;

  std::function<void(const PeerRecord&)> playerLeftHandler;

  // Tests on the connection state.
  bool IsConnected() const { return GetConnectionState() != LinkRole::Disconnected; }
  bool IsClient() const { return GetConnectionState() == LinkRole::Client; }
  bool IsServer() const { return GetConnectionState() == LinkRole::Server; }

  const std::optional<std::string>& uuid() const { return uuid_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void SetUuid(std::optional<std::string> uuid) { uuid_ = std::move(uuid); }

 private:
  std::optional<std::string> uuid_;
};

}  // namespace framework
