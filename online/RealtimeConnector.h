#pragma once
// RealtimeConnector: drives the engine's RealtimeClient for online play. It
// connects (and reconnects after every disconnection), answers the client's
// notifications, turns the lobby's room list into match listings, and reports
// every outcome through its thirteen events, which RealtimeMultiplayerAPI
// relays to the framework. The client is the engine service
// `realtime::RealtimeClient`; without one every operation does nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "framework/netcode/MultiplayerBackend.h"
#include "realtime/RealtimeCallbacks.h"
#include "realtime/RealtimeClient.h"

namespace online {

// The one custom event online play uses: match messages, unreliable, to the
// other players of the room.
inline constexpr std::uint8_t kMatchMessageCode = 0;
bool RaiseMatchMessage(realtime::RealtimeClient& client, const framework::MessageBytes& bytes);

// A player of the realtime service as the framework's peer handle.
class RealtimePeer final : public framework::PeerHandle {
 public:
  explicit RealtimePeer(realtime::PlayerHandle player) : player_(std::move(player)) {}
  std::string Text() const override { return player_ ? player_->ToString() : std::string("none"); }
  std::string NickName() const override { return player_ ? player_->NickName() : std::string(); }
  const realtime::PlayerHandle& player() const { return player_; }

 private:
  realtime::PlayerHandle player_;
};
framework::PeerRecord MakePeerRecord(realtime::PlayerHandle player);

class RealtimeConnector : public engine::Component, public realtime::RealtimeCallbacks {
 public:
  RealtimeConnector();
  ~RealtimeConnector() override;

  engine::Event<> OnInitializeError;
  engine::Event<> OnInitializeSuccessful;
  engine::Event<const framework::MessageBytes&> OnMessageReceived;
  engine::Event<> OnDisconnection;
  engine::Event<const framework::JoinedMatchRecord&> OnJoined;
  engine::Event<> OnJoinError;
  engine::Event<const std::vector<framework::MatchListing>&> OnMatchesDiscovered;
  engine::Event<> OnMatchDiscoveryError;
  engine::Event<const framework::CreatedMatchRecord&> OnMatchCreated;
  engine::Event<> OnMatchCreationError;
  engine::Event<> OnMatchDestroyed;
  engine::Event<const framework::PeerRecord&> OnPlayerConnectedToMatch;
  engine::Event<const framework::PeerRecord&> OnPlayerDisconnectedFromMatch;

  bool debugInfo;

  // ---- notification handlers ----
  void OnConnectedToRealtime() override;
  void OnLeftRoom() override;
  void OnMasterClientSwitched(const realtime::PlayerHandle& newMasterClient) override;
  void OnRealtimeCreateRoomFailed(std::int16_t code, std::string_view message) override;
  void OnRealtimeJoinRoomFailed(std::int16_t code, std::string_view message) override;
  void OnCreatedRoom() override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnFailedToConnectToRealtime(realtime::DisconnectCause cause) override;
  void OnDisconnectedFromRealtime() override;
  void OnConnectionFail(realtime::DisconnectCause cause) override;
  void OnNetworkInstantiate() override;
  void OnReceivedRoomListUpdate() override;
  void OnJoinedRoom() override;
  void OnRealtimePlayerConnected(const realtime::PlayerHandle& player) override;
  void OnRealtimePlayerDisconnected(const realtime::PlayerHandle& player) override;
  void OnRealtimeRandomJoinFailed(std::int16_t code, std::string_view message) override;
  void OnConnectedToMaster() override;
  void OnRealtimeMaxUsersReached() override;
  void OnRealtimeCustomRoomPropertiesChanged(const realtime::PropertyTable& changed) override;
  void OnRealtimePlayerPropertiesChanged(const realtime::PlayerHandle& player,
                                         const realtime::PropertyTable& changed) override;
  void OnUpdatedFriendList() override;
  void OnCustomAuthenticationFailed(std::string_view message) override;
  void OnCustomAuthenticationResponse() override;
  void OnWebCallResponse() override;
  void OnOwnershipRequest() override;
  void OnLobbyStatisticsUpdate() override;

  // ---- operations ----
  virtual std::int32_t Connections() const;
  virtual framework::PeerRecord Player() const;
  virtual float SendRate() const;
  virtual void SetSendRate(float rate);
  virtual void CreateMatch(const framework::MatchRequest& request);
  virtual void DestroyMatch();
  virtual void DisconnectFromMatch();
  virtual framework::LinkRole GetConnectionState() const;
  virtual std::int32_t GetLastPing() const;
  virtual void Initialize(const std::string& uuid);
  virtual void JoinMatch(const framework::MatchListing& match, const std::string& password);
  virtual void JoinRandomMatch();
  virtual void StartSearchingMatches(int startPage, int pageSize, const std::optional<std::string>& filter);
  virtual void StopSearchingMatches();
  virtual bool SendNetworkMessage(const framework::MessageBytes& bytes);
  virtual framework::MatchListing GetMatchInformation(const realtime::RoomInfo& room) const;

  virtual void RaiseOnInitializationError();
  virtual void RaiseOnInitializationSuccessful();
  virtual void RaiseOnMessageReceived(const framework::MessageBytes& bytes);
  virtual void RaiseOnDisconnection();
  virtual void RaiseOnJoined(const framework::JoinedMatchRecord& match);
  virtual void RaiseOnJoinError();
  virtual void RaiseOnMatchesDiscovered(const std::vector<framework::MatchListing>& matches);
  virtual void RaiseOnMatchDiscoveryError();
  virtual void RaiseOnMatchCreated(const framework::CreatedMatchRecord& match);
  virtual void RaiseOnMatchCreationError();
  virtual void RaiseOnMatchDestroyed();
  virtual void RaiseOnPlayerConnectedToMatch(const framework::PeerRecord& player);
  virtual void RaiseOnPlayerDisconnectedFromMatch(const framework::PeerRecord& player);

  // The receiver of match messages while the local player is in a room.
  void OnEvent(std::uint8_t eventCode, std::optional<std::span<const std::uint8_t>> content, int senderId);

  bool isMasterClient() const { return _isMasterClient; }
  const std::optional<std::string>& uuid() const { return _uuid; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  // The client calls a receiver interface; OnEvent itself stays a plain member.
  class MessageReceiver final : public realtime::RealtimeEventReceiver {
   public:
    explicit MessageReceiver(RealtimeConnector& owner) : owner_(owner) {}
    void OnEvent(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, int sender) override {
      owner_.OnEvent(code, content, sender);
    }

   private:
    RealtimeConnector& owner_;
  };

  realtime::RealtimeClient* client() const;
  // Registers for the client's notifications once a client is there.
  realtime::RealtimeClient* Attach();
  void Detach();
  void Trace(std::string_view line) const;
  int HostingService() const;

  bool _isMasterClient = false;
  std::optional<std::string> _uuid;

  MessageReceiver receiver_{*this};
  realtime::RealtimeClient* attachedTo_ = nullptr;  // not owned: the engine's service
  bool receiving_ = false;
};

}  // namespace online
