#include "framework/netcode/NetworkGame.h"

#include <memory>

#include "engine/GameObject.h"
#include "engine/Log.h"

namespace framework {

MultiplayerBackend* ActiveBackend(const engine::Scene& scene) {
  for (engine::GameObject* root : scene.roots())
    for (auto* b : root->GetComponentsInChildren<MultiplayerBackend>())
      if (b->enabled()) return b;
  return nullptr;
}

NetcodeSession* FindNetcodeSession(const engine::Scene& scene) { return scene.FindComponent<NetcodeSession>(); }

bool IsNetworkGame(const engine::Scene& scene) {
  const MultiplayerBackend* b = ActiveBackend(scene);
  return b && b->IsConnected() && b->Connections() > 0;
}

int LocalPlayer(const engine::Scene& scene) {
  if (const NetcodeSession* s = FindNetcodeSession(scene); s && s->running()) return s->localPlayer();
  const MultiplayerBackend* b = ActiveBackend(scene);
  if (!b || !b->IsConnected()) return 0;
  return b->IsServer() ? 1 : 2;
}

void LeaveMatch(MultiplayerBackend& backend) {
  // The session tells the other player where the game ends while it still can.
  if (NetcodeSession* session = FindNetcodeSession(backend.scene())) session->SettleEnd();
  if (backend.IsServer())
    backend.DestroyMatch();
  else if (backend.IsClient())
    backend.DisconnectFromMatch();
}

void StartNetworkGame(FightFramework& framework, MultiplayerBackend& backend, NetcodeSession& session) {
  framework.gameMode = GameMode::NetworkGame;
  session.Begin(backend, framework, backend.IsServer() ? 1 : 2);
  engine::Ref<FightFramework> fw(framework);
  engine::Ref<MultiplayerBackend> link(backend);
  engine::Ref<NetcodeSession> netcode(session);
  // The game ends on this device once a screen outside it is shown (both
  // players backed out together, or this one left): the session stops and the
  // other player's leave that follows is expected.
  auto screenSubscription = std::make_shared<int>(0);
  *screenSubscription = framework.OnScreenChanging.Subscribe([fw, link, netcode, screenSubscription](ScreenId id) {
    if (id != ScreenId::MainMenu && id != ScreenId::NetworkGame && id != ScreenId::ConnectionLost) return;
    if (auto* f = fw.get()) f->OnScreenChanging.Unsubscribe(*screenSubscription);
    auto* s = netcode.get();
    if (!s || !s->running()) return;  // the game has already ended
    s->Reset();
    if (auto* b = link.get()) {
      b->playerLeftHandler = nullptr;
      LeaveMatch(*b);
    }
    if (auto* f = fw.get()) f->gameMode = GameMode::None;
  });
  backend.playerLeftHandler = [fw, link, netcode](const PeerRecord& player) {
    auto* s = netcode.get();
    const bool agreed = s && s->running() && s->leaveAgreed();
    if (s) s->Reset();
    auto* b = link.get();
    if (b) b->playerLeftHandler = nullptr;
    // While the framework is closing there is no game left to end; it leaves
    // the match itself on its way out.
    auto* f = fw.get();
    if (!f) return;
    if (b) LeaveMatch(*b);
    if (agreed) {
      // Both agreed to leave and the other device got there first: the screen
      // goes on to where both are going, on the framework's own clock now.
      f->log().Info("FightFramework: " + player.ToString() + " left the match as both agreed");
      f->gameMode = GameMode::None;
      return;
    }
    f->log().Info("FightFramework: " + player.ToString() + " left the match");
    f->gameMode = GameMode::None;
    if (f->HasScreen(ScreenId::ConnectionLost))
      f->ShowScreen(ScreenId::ConnectionLost);
    else if (f->HasScreen(ScreenId::MainMenu))
      f->ShowScreen(ScreenId::MainMenu);
  };
  framework.ShowScreen(ScreenId::CharacterSelection);
}

}  // namespace framework
