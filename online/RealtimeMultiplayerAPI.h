#pragma once
// RealtimeMultiplayerAPI: the framework's multiplayer backend over the
// realtime service. It holds no match logic of its own: it forwards every
// operation to the RealtimeConnector on its object, relays every connector
// event as the backend event of the same meaning, and sends match messages
// straight through the RealtimeClient.
#include <optional>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "framework/netcode/MultiplayerBackend.h"
#include "online/RealtimeConnector.h"

namespace online {

class RealtimeMultiplayerAPI : public framework::MultiplayerBackend {
 public:
  std::int32_t Connections() const override;
  framework::PeerRecord Player() const override;
  float SendRate() const override;
  void SetSendRate(float rate) override;
  void Initialize(std::optional<std::string> uuid) override;
  void DisconnectFromMatch() override;
  void JoinMatch(const framework::MatchListing& match, const std::string& password) override;
  void JoinRandomMatch() override;
  void StartSearchingMatches(int startPage, int pageSize, std::optional<std::string> filter) override;
  void StopSearchingMatches() override;
  framework::LinkRole GetConnectionState() const override;
  std::int32_t GetLastPing() const override;
  void CreateMatch(const framework::MatchRequest& request) override;
  void DestroyMatch() override;
  bool SendNetworkMessage(const framework::MessageBytes& bytes) override;
  // The other players of the current room, for the selection screen's nickname texts.
  std::vector<framework::PeerRecord> OtherPlayers() const override;
  // The relay keeps a dropped player's seat for the window its seat token names.
  double RejoinWindowSeconds() const override;
  bool Reconnecting() const override;
  // The relay keeps the match for its spectators.
  void BeginMatchForSpectators(int side, std::uint32_t match, const framework::MessageBytes& setup) override;
  void SendInputsForSpectators(int side, std::uint32_t match, std::uint32_t firstFrame,
                               std::span<const std::uint16_t> buttons) override;

  void RaiseOnPlayerDisconnectedFromMatch(const framework::PeerRecord& player) override;

  RealtimeConnector* realtimeConnector() const { return _realtimeConnector.get(); }

 protected:
  void OnDestroy() override;

 private:
  void Subscribe(RealtimeConnector& connector);
  void Unsubscribe();

  engine::Ref<RealtimeConnector> _realtimeConnector;
  std::vector<std::function<void()>> unsubscribe_;
};

}  // namespace online
