/*
 * Ties the framework's multiplayer backends to its settings and screens. Start may build and
 * register the online backend, switches to the local network, then listens for screen changes.
 * Choosing a mode just flips enabled flags over the shared map, while leaving a match goes through
 * the whole map, whatever the mode.
 */
#include "framework/matchmaking/NetworkBackends.h"

#include "engine/Inspector.h"
#include "engine/Scene.h"
#include "engine/Transform.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetworkGame.h"

namespace framework {

std::string_view EnumName(NetworkMode mode) {
  switch (mode) {
    case NetworkMode::LocalNetwork: return "LocalNetwork";
    case NetworkMode::Online: return "Online";
    case NetworkMode::Bluetooth: return "Bluetooth";
  }
  return "LocalNetwork";
}

// A framework on the same object wins over one found elsewhere in the scene.
FightFramework* NetworkBackends::framework() const {
  if (auto* own = gameObject().GetComponent<FightFramework>()) return own;
  return FightFramework::Find(scene());
}

void NetworkBackends::Start() {
  FightFramework* fw = framework();
  if (fw == nullptr) return;
  if (fw->config.networkService == 1 && onlineBackendFactory) {
    auto& holder = scene().CreateObject(kHolderName, &fw->transform());
    MultiplayerBackend& online = onlineBackendFactory(holder);
    // Registered before ChooseMode below, so that call also switches the online backend off until
    // its mode is chosen.
    backends_[NetworkMode::Online] = online;
    online.Initialize(fw->config.gameName.empty() ? std::string(kDefaultGameName) : fw->config.gameName);
  }
  // The starting mode is the local network; only its backend gets the
  // framework's frame rate as send rate, so the online client keeps its own.
  ChooseMode(NetworkMode::LocalNetwork);
  if (auto* local = Backend(NetworkMode::LocalNetwork); local && fw->config.fps > 0) {
    // At 60 frames per second this is about 0.0167; the check above keeps zero out of the
    // division.
    local->SetSendRate(1.0f / static_cast<float>(fw->config.fps));
  }
  subscribedTo_ = *fw;
  screenSubscription_ = fw->OnScreenChanging.Subscribe([this](ScreenId id) {
    if (EndsOnlinePlay(id)) LeaveCurrentMatch();
  });
}

void NetworkBackends::OnDestroy() {
  // The reference reads as null if the framework went first, and then there is nothing to
  // unsubscribe from.
  if (auto* fw = subscribedTo_.get(); fw && screenSubscription_) fw->OnScreenChanging.Unsubscribe(screenSubscription_);
  screenSubscription_ = 0;
  LeaveCurrentMatch();
}

void NetworkBackends::SetBackend(NetworkMode mode, MultiplayerBackend& backend) {
  backends_[mode] = backend;
  // A backend registered after the mode was chosen still gets the right state.
  backend.SetEnabled(mode == mode_);
}

MultiplayerBackend* NetworkBackends::Backend(NetworkMode mode) const {
  auto it = backends_.find(mode);
  return it == backends_.end() ? nullptr : it->second.get();
}

void NetworkBackends::ChooseMode(NetworkMode mode) {
  mode_ = mode;
  // Only the adapter is switched; whatever it drives keeps running.
  for (auto& [m, backend] : backends_) {
    if (auto* b = backend.get()) b->SetEnabled(m == mode);
  }
}

bool NetworkBackends::EndsOnlinePlay(ScreenId id) {
  return id == ScreenId::MainMenu || id == ScreenId::NetworkGame || id == ScreenId::ConnectionLost;
}

void NetworkBackends::LeaveCurrentMatch() {
  for (auto& [m, backend] : backends_) {
    if (auto* b = backend.get()) LeaveMatch(*b);
  }
}

void NetworkBackends::Inspect(engine::Inspector& in) const { in("mode", mode_); }

}  // namespace framework
