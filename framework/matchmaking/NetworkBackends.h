#pragma once
// FightFramework's multiplayer backends: one per network mode. With the
// hosted realtime service selected (FightConfig::networkService == 1) it makes
// the holder object "Network Manager" under the FightFramework object, puts the
// online backend there through a factory that the game's content supplies
// (the framework cannot know the game's backend), and initializes it with the
// game name. Choosing a mode enables that mode's backend only. Whenever a
// screen that ends online play is shown, and when the framework goes away,
// the local player leaves its match.
#include <functional>
#include <map>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "framework/Types.h"
#include "framework/netcode/MultiplayerBackend.h"

namespace framework {

class FightFramework;

enum class NetworkMode { LocalNetwork = 0, Online = 1, Bluetooth = 2 };
std::string_view EnumName(NetworkMode mode);

using BackendFactory = std::function<MultiplayerBackend&(engine::GameObject& holder)>;

class NetworkBackends : public engine::Component {
 public:
  static constexpr const char* kHolderName = "Network Manager";
  // The word Initialize gets when the configuration names no game.
  static constexpr const char* kDefaultGameName = "fightgame";

  // Set before the component starts (the content's scene builder does).
  BackendFactory onlineBackendFactory;

  // Registers a backend of another mode (local network, Bluetooth).
  void SetBackend(NetworkMode mode, MultiplayerBackend& backend);
  MultiplayerBackend* Backend(NetworkMode mode) const;
  // Enables that mode's backend and disables the others.
  void ChooseMode(NetworkMode mode);
  NetworkMode mode() const { return mode_; }

  // Screens whose showing leaves the current match.
  static bool EndsOnlinePlay(ScreenId id);

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  FightFramework* framework() const;
  void LeaveCurrentMatch();

  std::map<NetworkMode, engine::Ref<MultiplayerBackend>> backends_;
  NetworkMode mode_ = NetworkMode::LocalNetwork;
  int screenSubscription_ = 0;
  engine::Ref<FightFramework> subscribedTo_;
};

}  // namespace framework
